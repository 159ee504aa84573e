#pragma once
// The mixer services are winmm's.

#include "types/MixerTypes.h"
