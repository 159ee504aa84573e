#pragma once
// Ours, not Windows', beside the wave services on every platform: a stop that
// keeps all input up to its moment, and the input lost on the way. Defined
// for Linux beside the other wave services, in linux/services/WaveAudio.cpp,
// over the input device core; for Windows in win/services/WaveInEnd.cpp,
// over winmm.

#include "types/WaveTypes.h"

// beginWaveInput: capture has started (after waveInStart), in `format`:
// the clock that finds input missing runs from here where the platform does
// not keep one itself.
// endWaveInput: input ends now. What reached the device before this moment
// still goes into the queued blocks, full ones back with WIM_DATA as usual;
// nothing later is taken; a reset gives back the partly filled block.
// waitWaveInputEnded waits up to `milliseconds` for everything before the end to
// be in the blocks (MMSYSERR_NOERROR); WAVERR_STILLPLAYING when a block came
// back or the time is up first: hand blocks over for the rest.
MMRESULT beginWaveInput(HWAVEIN hwi, const WAVEFORMATEX* format);
MMRESULT endWaveInput(HWAVEIN hwi);
MMRESULT waitWaveInputEnded(HWAVEIN hwi, DWORD milliseconds);
// waveInputLoss: input that never reached a block although the device took
// it in, or should have by the stream's own clock, since the device was
// opened. Complete once a reset has ended the input.
MMRESULT waveInputLoss(HWAVEIN hwi, InputLoss* loss);
