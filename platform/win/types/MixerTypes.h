#pragma once
// The mixer services' records, constants and notification numbers: winmm's
// own. Linux's twin: linux/types/MixerTypes.h.

#include "types/WaveTypes.h"
#include "types/WindowTypes.h"
