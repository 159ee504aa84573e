#pragma once
// Waveform-audio services under their Windows names and contracts. Each call
// dispatches to the installed WaveDriver (see WaveDriver.h).

#include <cstdint>

using UINT = std::uint32_t;
using DWORD = std::uint32_t;
using WORD = std::uint16_t;
using DWORD_PTR = std::uintptr_t;
using MMRESULT = UINT;

struct HWAVEIN__;
using HWAVEIN = HWAVEIN__*;
struct HWAVEOUT__;
using HWAVEOUT = HWAVEOUT__*;

constexpr MMRESULT MMSYSERR_NOERROR = 0;
constexpr MMRESULT MMSYSERR_ERROR = 1;
constexpr MMRESULT MMSYSERR_BADDEVICEID = 2;
constexpr MMRESULT MMSYSERR_NOTENABLED = 3;
constexpr MMRESULT MMSYSERR_ALLOCATED = 4;
constexpr MMRESULT MMSYSERR_INVALHANDLE = 5;
constexpr MMRESULT MMSYSERR_NODRIVER = 6;
constexpr MMRESULT MMSYSERR_NOMEM = 7;
constexpr MMRESULT MMSYSERR_NOTSUPPORTED = 8;
constexpr MMRESULT MMSYSERR_BADERRNUM = 9;
constexpr MMRESULT MMSYSERR_INVALFLAG = 10;
constexpr MMRESULT MMSYSERR_INVALPARAM = 11;
constexpr MMRESULT MMSYSERR_HANDLEBUSY = 12;
constexpr MMRESULT WAVERR_BADFORMAT = 32;
constexpr MMRESULT WAVERR_STILLPLAYING = 33;
constexpr MMRESULT WAVERR_UNPREPARED = 34;
constexpr MMRESULT WAVERR_SYNC = 35;

constexpr UINT WAVE_MAPPER = UINT(-1);
constexpr WORD WAVE_FORMAT_PCM = 1;

constexpr DWORD CALLBACK_TYPEMASK = 0x70000;
constexpr DWORD CALLBACK_NULL = 0x00000;
constexpr DWORD CALLBACK_WINDOW = 0x10000;
constexpr DWORD CALLBACK_FUNCTION = 0x30000;
constexpr DWORD WAVE_ALLOWSYNC = 0x0002;

constexpr UINT MM_WOM_OPEN = 955;
constexpr UINT MM_WOM_CLOSE = 956;
constexpr UINT MM_WOM_DONE = 957;
constexpr UINT MM_WIM_OPEN = 958;
constexpr UINT MM_WIM_CLOSE = 959;
constexpr UINT MM_WIM_DATA = 960;
constexpr UINT WIM_OPEN = MM_WIM_OPEN;
constexpr UINT WIM_CLOSE = MM_WIM_CLOSE;
constexpr UINT WIM_DATA = MM_WIM_DATA;
constexpr UINT WOM_OPEN = MM_WOM_OPEN;
constexpr UINT WOM_CLOSE = MM_WOM_CLOSE;
constexpr UINT WOM_DONE = MM_WOM_DONE;

constexpr DWORD WHDR_DONE = 0x01;
constexpr DWORD WHDR_PREPARED = 0x02;
constexpr DWORD WHDR_INQUEUE = 0x10;

constexpr UINT MAXERRORLENGTH = 256;

#pragma pack(push, 1)
struct WAVEFORMATEX {
    WORD wFormatTag;
    WORD nChannels;
    DWORD nSamplesPerSec;
    DWORD nAvgBytesPerSec;
    WORD nBlockAlign;
    WORD wBitsPerSample;
    WORD cbSize;
};
#pragma pack(pop)
static_assert(sizeof(WAVEFORMATEX) == 18);

// Native layout: on 64-bit Linux the pointers make it 48 bytes, and callers
// pass sizeof(WAVEHDR) as on 64-bit Windows.
struct WAVEHDR {
    char* lpData;
    DWORD dwBufferLength;
    DWORD dwBytesRecorded;
    DWORD_PTR dwUser;
    DWORD dwFlags;
    DWORD dwLoops;
    WAVEHDR* lpNext;
    DWORD_PTR reserved;
};

// Device callback: handle, notification, the instance value given at open,
// two parameters (for WIM_DATA the first is the returned header).
using WaveInProc = void (*)(HWAVEIN, UINT, DWORD_PTR, DWORD_PTR, DWORD_PTR);

UINT waveInGetNumDevs();
MMRESULT waveInOpen(HWAVEIN* phwi, UINT uDeviceID, const WAVEFORMATEX* pwfx, DWORD_PTR dwCallback,
                    DWORD_PTR dwInstance, DWORD fdwOpen);
MMRESULT waveInPrepareHeader(HWAVEIN hwi, WAVEHDR* pwh, UINT cbwh);
MMRESULT waveInAddBuffer(HWAVEIN hwi, WAVEHDR* pwh, UINT cbwh);
MMRESULT waveInStart(HWAVEIN hwi);
MMRESULT waveInReset(HWAVEIN hwi);
MMRESULT waveInUnprepareHeader(HWAVEIN hwi, WAVEHDR* pwh, UINT cbwh);
MMRESULT waveInClose(HWAVEIN hwi);
MMRESULT waveInGetErrorText(MMRESULT mmrError, char* pszText, UINT cchText);

// Not Windows services: a stop that keeps all input up to its moment, and the
// input lost on the way.
//
// waveInEndInput: input ends now. What reached the device before this moment
// still goes into the queued blocks, full ones back with WIM_DATA as usual;
// nothing later is taken; a reset gives back the partly filled block.
// waveInWaitEnded waits up to `milliseconds` for everything before the end to
// be in the blocks (MMSYSERR_NOERROR); WAVERR_STILLPLAYING when a block came
// back or the time is up first: hand blocks over for the rest.
MMRESULT waveInEndInput(HWAVEIN hwi);
MMRESULT waveInWaitEnded(HWAVEIN hwi, DWORD milliseconds);
// waveInGetLoss: input that never reached a block although the device took
// it in, or should have by the stream's own clock, since the device was
// opened. Complete once a reset has ended the input.
constexpr DWORD WAVEIN_LOSS_OVERRUN = 0x1;  // the device's buffer overflowed
constexpr DWORD WAVEIN_LOSS_DROPPED = 0x2;  // missing against the stream's clock
constexpr DWORD WAVEIN_LOSS_NO_INPUT = 0x4; // the device was lost before delivering anything
struct WAVEINLOSS {
    std::uint64_t frames;
    DWORD causes;
};
MMRESULT waveInGetLoss(HWAVEIN hwi, WAVEINLOSS* loss);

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
