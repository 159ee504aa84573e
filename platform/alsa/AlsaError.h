#pragma once
// What an ALSA error from opening a device (a PCM or a mixer) means to the
// callers of the wave and mixer services.

#include "types/WaveTypes.h"

MMRESULT openError(int error);
