#pragma once
// The mixer services' records, constants and notification numbers: winmm's own.

#include "types/WaveTypes.h"
#include "types/WindowTypes.h"
