#pragma once
// The mixer services are winmm's. Linux's twin: linux/services/Mixer.h.

#include "types/MixerTypes.h"
