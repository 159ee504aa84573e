#pragma once
// Waveform-audio services under their Windows names and contracts. Each call
// dispatches to the installed WaveDriver (see driver/WaveDriver.h). Windows'
// twin: win/services/WaveAudio.h, winmm's own.
//
// Threads: the main thread makes every call on a device, from its open to
// its close, and alone closes devices; the services count on that when they
// use a device outside their handle table's lock. A device's notifications
// come on its own thread (CALLBACK_FUNCTION), which calls no service, or as
// messages posted to a window (CALLBACK_WINDOW). The counts and the error
// texts may be asked for from any thread.

#include "services/WaveInEnd.h"

UINT waveInGetNumDevs();
// The device's name alone (WAVE_MAPPER's is device 0's), cut to fit
// szPname; the other fields are 0.
MMRESULT waveInGetDevCapsA(UINT_PTR uDeviceID, WAVEINCAPSA* pwic, UINT cbwic);
MMRESULT waveInOpen(HWAVEIN* phwi, UINT uDeviceID, const WAVEFORMATEX* pwfx, DWORD_PTR dwCallback,
                    DWORD_PTR dwInstance, DWORD fdwOpen);
MMRESULT waveInPrepareHeader(HWAVEIN hwi, WAVEHDR* pwh, UINT cbwh);
MMRESULT waveInAddBuffer(HWAVEIN hwi, WAVEHDR* pwh, UINT cbwh);
MMRESULT waveInStart(HWAVEIN hwi);
MMRESULT waveInReset(HWAVEIN hwi);
MMRESULT waveInUnprepareHeader(HWAVEIN hwi, WAVEHDR* pwh, UINT cbwh);
MMRESULT waveInClose(HWAVEIN hwi);
MMRESULT waveInGetErrorText(MMRESULT mmrError, char* pszText, UINT cchText);

UINT waveOutGetNumDevs();
// Only window notification (CALLBACK_WINDOW, dwCallback the HWND) or none:
// WOM_OPEN, one WOM_DONE per block in the order written, WOM_CLOSE, each
// posted with the device handle and, for WOM_DONE, the header.
MMRESULT waveOutOpen(HWAVEOUT* phwo, UINT uDeviceID, const WAVEFORMATEX* pwfx, DWORD_PTR dwCallback,
                     DWORD_PTR dwInstance, DWORD fdwOpen);
MMRESULT waveOutPrepareHeader(HWAVEOUT hwo, WAVEHDR* pwh, UINT cbwh);
MMRESULT waveOutWrite(HWAVEOUT hwo, WAVEHDR* pwh, UINT cbwh);
// Ends output at once and gives back every block still queued.
MMRESULT waveOutReset(HWAVEOUT hwo);
MMRESULT waveOutUnprepareHeader(HWAVEOUT hwo, WAVEHDR* pwh, UINT cbwh);
// Refused with WAVERR_STILLPLAYING while blocks are queued.
MMRESULT waveOutClose(HWAVEOUT hwo);
MMRESULT waveOutGetErrorTextA(MMRESULT mmrError, char* pszText, UINT cchText);
