#pragma once
// The waveform-audio services are winmm's; the end of input and the loss
// report are ours. Linux's twin: linux/services/WaveAudio.h.

#include "services/WaveInEnd.h"
