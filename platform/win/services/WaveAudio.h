#pragma once
// The waveform-audio services are winmm's; the end of input and the loss
// report are ours.

#include "services/WaveInEnd.h"
