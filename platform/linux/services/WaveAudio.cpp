#include "services/WaveAudio.h"

#include "driver/WaveDriver.h"
#include "driver/WaveInDevice.h"
#include "driver/WaveOutDevice.h"
#include "services/HandleTable.h"
#include "services/MessageWindow.h"

#include <algorithm>
#include <cstring>

namespace
{

HandleTable<HWAVEIN, std::unique_ptr<WaveInDevice>> inputs;
HandleTable<HWAVEOUT, std::unique_ptr<WaveOutDevice>> outputs;

bool isValidPcm(const WAVEFORMATEX& f)
{
    if (f.wFormatTag != WAVE_FORMAT_PCM || f.nChannels < 1 || f.nChannels > 2) return false;
    if (f.wBitsPerSample != 8 && f.wBitsPerSample != 16) return false;
    const unsigned align = f.nChannels * f.wBitsPerSample / 8;
    return f.nBlockAlign == align && f.nSamplesPerSec >= 1000 && f.nSamplesPerSec <= 192000 &&
           f.nAvgBytesPerSec == f.nSamplesPerSec * align;
}

// Looks up the driver and the device, and lets the driver intercept the call.
// The device is used outside the table's lock: only the main thread closes.
template <typename Handle, typename Device, typename Action>
MMRESULT onDevice(const char* service, HandleTable<Handle, std::unique_ptr<Device>>& devices,
                  Handle handle, Action action)
{
    auto d = installedWaveDriver();
    if (!d) return MMSYSERR_NODRIVER;
    if (MMRESULT result = d->intercept(service)) return result;
    std::unique_ptr<Device>* device = devices.find(handle);
    if (!device) return MMSYSERR_INVALHANDLE;
    return action(**device);
}

template <typename Action> MMRESULT onInput(const char* service, HWAVEIN handle, Action action)
{
    return onDevice(service, inputs, handle, action);
}

template <typename Action> MMRESULT onOutput(const char* service, HWAVEOUT handle, Action action)
{
    return onDevice(service, outputs, handle, action);
}

// The checks every open makes before the driver sees the call.
MMRESULT checkOpen(const void* handle, const WAVEFORMATEX* format, DWORD flags, DWORD callbackKind)
{
    if (!handle || !format) return MMSYSERR_INVALPARAM;
    const DWORD kind = flags & CALLBACK_TYPEMASK;
    if ((kind != callbackKind && kind != CALLBACK_NULL) ||
        (flags & ~(CALLBACK_TYPEMASK | WAVE_ALLOWSYNC)))
        return MMSYSERR_INVALFLAG;
    return isValidPcm(*format) ? MMSYSERR_NOERROR : WAVERR_BADFORMAT;
}

MMRESULT checkSize(UINT size)
{
    return size < sizeof(WAVEHDR) ? MMSYSERR_INVALPARAM : MMSYSERR_NOERROR;
}

struct ErrorText {
    MMRESULT code;
    const char* text;
};

constexpr ErrorText errorTexts[] = {
    {MMSYSERR_NOERROR, "The operation completed successfully."},
    {MMSYSERR_ERROR, "An unexpected error occurred in the sound system."},
    {MMSYSERR_BADDEVICEID, "There is no such sound device."},
    {MMSYSERR_NOTENABLED, "The sound device could not be started."},
    {MMSYSERR_ALLOCATED, "The sound device is busy: another program is using it."},
    {MMSYSERR_INVALHANDLE, "The sound device is not open."},
    {MMSYSERR_NODRIVER,
     "The sound device is not available: it was disconnected or its sound server stopped."},
    {MMSYSERR_NOMEM, "Not enough memory for the sound device."},
    {MMSYSERR_NOTSUPPORTED, "The sound device does not support this operation."},
    {MMSYSERR_BADERRNUM, "Unknown sound error number."},
    {MMSYSERR_INVALFLAG, "An invalid flag was passed to the sound device."},
    {MMSYSERR_INVALPARAM, "An invalid parameter was passed to the sound device."},
    {MMSYSERR_HANDLEBUSY, "The sound device is in use by another thread."},
    {WAVERR_BADFORMAT,
     "The sound device does not support this format (sample rate, channels or sample size)."},
    {WAVERR_STILLPLAYING, "The buffer is still with the sound device."},
    {WAVERR_UNPREPARED, "The buffer has not been prepared."},
    {WAVERR_SYNC, "The sound device is synchronous and was not opened for that."},
};

} // namespace

UINT waveInGetNumDevs()
{
    auto d = installedWaveDriver();
    return d && !d->intercept("waveInGetNumDevs") ? d->inputDeviceCount() : 0;
}

UINT waveOutGetNumDevs()
{
    auto d = installedWaveDriver();
    return d && !d->intercept("waveOutGetNumDevs") ? d->outputDeviceCount() : 0;
}

MMRESULT waveInOpen(HWAVEIN* phwi, UINT uDeviceID, const WAVEFORMATEX* pwfx, DWORD_PTR dwCallback,
                    DWORD_PTR dwInstance, DWORD fdwOpen)
{
    auto d = installedWaveDriver();
    if (!d) return MMSYSERR_NODRIVER;
    if (MMRESULT result = d->intercept("waveInOpen")) return result;
    if (MMRESULT result = checkOpen(phwi, pwfx, fdwOpen, CALLBACK_FUNCTION)) return result;
    std::unique_ptr<WaveInDevice> device;
    if (MMRESULT result = d->openInput(uDeviceID, *pwfx, device)) return result;
    WaveInDevice* opened = device.get();
    const HWAVEIN handle = inputs.add(std::move(device));
    *phwi = handle;
    const auto callback = (fdwOpen & CALLBACK_TYPEMASK) == CALLBACK_FUNCTION
                              ? reinterpret_cast<WaveInProc>(dwCallback)
                              : nullptr;
    opened->begin(handle, callback, dwInstance);
    return MMSYSERR_NOERROR;
}

MMRESULT waveInPrepareHeader(HWAVEIN hwi, WAVEHDR* pwh, UINT cbwh)
{
    return onInput("waveInPrepareHeader", hwi, [&](WaveInDevice& device) {
        MMRESULT result = checkSize(cbwh);
        return result ? result : device.prepare(pwh);
    });
}

MMRESULT waveInAddBuffer(HWAVEIN hwi, WAVEHDR* pwh, UINT cbwh)
{
    return onInput("waveInAddBuffer", hwi, [&](WaveInDevice& device) {
        MMRESULT result = checkSize(cbwh);
        return result ? result : device.add(pwh);
    });
}

MMRESULT waveInStart(HWAVEIN hwi)
{
    return onInput("waveInStart", hwi, [](WaveInDevice& device) { return device.start(); });
}

MMRESULT waveInReset(HWAVEIN hwi)
{
    return onInput("waveInReset", hwi, [](WaveInDevice& device) { return device.reset(); });
}

MMRESULT waveInUnprepareHeader(HWAVEIN hwi, WAVEHDR* pwh, UINT cbwh)
{
    return onInput("waveInUnprepareHeader", hwi, [&](WaveInDevice& device) {
        MMRESULT result = checkSize(cbwh);
        return result ? result : device.unprepare(pwh);
    });
}

MMRESULT waveInBeginInput(HWAVEIN hwi, const WAVEFORMATEX* format)
{
    // The device core's own clock runs with the stream.
    return onInput("waveInBeginInput", hwi,
                   [&](WaveInDevice&) { return format ? MMSYSERR_NOERROR : MMSYSERR_INVALPARAM; });
}

MMRESULT waveInEndInput(HWAVEIN hwi)
{
    return onInput("waveInEndInput", hwi, [](WaveInDevice& device) { return device.endInput(); });
}

MMRESULT waveInWaitEnded(HWAVEIN hwi, DWORD milliseconds)
{
    return onInput("waveInWaitEnded", hwi, [&](WaveInDevice& device) {
        return device.waitEnded(std::chrono::milliseconds(milliseconds)) ? MMSYSERR_NOERROR
                                                                         : WAVERR_STILLPLAYING;
    });
}

MMRESULT waveInGetLoss(HWAVEIN hwi, WAVEINLOSS* loss)
{
    return onInput("waveInGetLoss", hwi, [&](WaveInDevice& device) {
        if (!loss) return MMSYSERR_INVALPARAM;
        *loss = device.loss();
        return MMSYSERR_NOERROR;
    });
}

MMRESULT waveInClose(HWAVEIN hwi)
{
    MMRESULT result =
        onInput("waveInClose", hwi, [](WaveInDevice& device) { return device.close(); });
    if (result == MMSYSERR_NOERROR) inputs.remove(hwi);
    return result;
}

MMRESULT waveOutOpen(HWAVEOUT* phwo, UINT uDeviceID, const WAVEFORMATEX* pwfx, DWORD_PTR dwCallback,
                     DWORD_PTR, DWORD fdwOpen)
{
    auto d = installedWaveDriver();
    if (!d) return MMSYSERR_NODRIVER;
    if (MMRESULT result = d->intercept("waveOutOpen")) return result;
    if (MMRESULT result = checkOpen(phwo, pwfx, fdwOpen, CALLBACK_WINDOW)) return result;
    std::unique_ptr<WaveOutDevice> device;
    if (MMRESULT result = d->openOutput(uDeviceID, *pwfx, device)) return result;
    WaveOutDevice* opened = device.get();
    const HWAVEOUT handle = outputs.add(std::move(device));
    *phwo = handle;
    const auto window = (fdwOpen & CALLBACK_TYPEMASK) == CALLBACK_WINDOW
                            ? reinterpret_cast<HWND>(dwCallback)
                            : nullptr;
    opened->begin(handle, posterTo(window));
    return MMSYSERR_NOERROR;
}

MMRESULT waveOutPrepareHeader(HWAVEOUT hwo, WAVEHDR* pwh, UINT cbwh)
{
    return onOutput("waveOutPrepareHeader", hwo, [&](WaveOutDevice& device) {
        MMRESULT result = checkSize(cbwh);
        return result ? result : device.prepare(pwh);
    });
}

MMRESULT waveOutWrite(HWAVEOUT hwo, WAVEHDR* pwh, UINT cbwh)
{
    return onOutput("waveOutWrite", hwo, [&](WaveOutDevice& device) {
        MMRESULT result = checkSize(cbwh);
        return result ? result : device.write(pwh);
    });
}

MMRESULT waveOutReset(HWAVEOUT hwo)
{
    return onOutput("waveOutReset", hwo, [](WaveOutDevice& device) { return device.reset(); });
}

MMRESULT waveOutUnprepareHeader(HWAVEOUT hwo, WAVEHDR* pwh, UINT cbwh)
{
    return onOutput("waveOutUnprepareHeader", hwo, [&](WaveOutDevice& device) {
        MMRESULT result = checkSize(cbwh);
        return result ? result : device.unprepare(pwh);
    });
}

MMRESULT waveOutClose(HWAVEOUT hwo)
{
    MMRESULT result =
        onOutput("waveOutClose", hwo, [](WaveOutDevice& device) { return device.close(); });
    if (result == MMSYSERR_NOERROR) outputs.remove(hwo);
    return result;
}

MMRESULT waveOutGetErrorTextA(MMRESULT mmrError, char* pszText, UINT cchText)
{
    return waveInGetErrorText(mmrError, pszText, cchText);
}

MMRESULT waveInGetErrorText(MMRESULT mmrError, char* pszText, UINT cchText)
{
    if (!pszText || cchText == 0) return MMSYSERR_INVALPARAM;
    for (const ErrorText& entry : errorTexts) {
        if (entry.code == mmrError) {
            const std::size_t length = std::min<std::size_t>(std::strlen(entry.text), cchText - 1);
            std::memcpy(pszText, entry.text, length);
            pszText[length] = '\0';
            return MMSYSERR_NOERROR;
        }
    }
    pszText[0] = '\0';
    return MMSYSERR_BADERRNUM;
}
