#pragma once
// The wave services' types, result codes and notification numbers: winmm's
// own, and the record of input lost (ours). Linux's twin:
// linux/types/WaveTypes.h.

#include "types/BasicTypes.h"
#include "types/WaveLoss.h"

#include <mmsystem.h>
