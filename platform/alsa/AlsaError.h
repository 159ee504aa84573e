#pragma once
// What an ALSA error from opening a device (a PCM or a mixer) means to the
// callers of the wave and mixer services.

#include "services/WaveAudio.h"

MMRESULT openError(int error);
