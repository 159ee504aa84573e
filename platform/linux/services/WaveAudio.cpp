/*
 * Carries out the waveIn and waveOut calls on the installed WaveDriver, keeping the open devices
 * in one handle table per direction. An open checks its arguments, has the driver make the device,
 * files it in the table and only then begins it, so that a notification can carry the handle.
 * Later calls on a handle go through onDevice, which turns a missing driver or an unknown handle
 * into an error code before a device is touched. A close takes the device out of its table only
 * once the device has agreed to close.
 */
#include "services/WaveAudio.h"

#include "driver/WaveDriver.h"
#include "driver/WaveInDevice.h"
#include "driver/WaveOutDevice.h"
#include "services/CopyName.h"
#include "services/HandleTable.h"
#include "services/MessageWindow.h"

#include <algorithm>
#include <cstring>
#include <string>
#include <type_traits>

namespace
{

// The tables own the open devices: a reference obtained through onDevice must not be kept past the
// close of its handle.
HandleTable<HWAVEIN, std::unique_ptr<WaveInDevice>> inputs;
HandleTable<HWAVEOUT, std::unique_ptr<WaveOutDevice>> outputs;

// Takes mono or stereo, 8 or 16 bits, 1000 to 192000 Hz, and only if the derived fields agree.
// 16-bit stereo at 44100 Hz needs nBlockAlign 2 * 16 / 8 = 4 and nAvgBytesPerSec 44100 * 4 =
// 176400.
bool isValidPcm(const WAVEFORMATEX& f)
{
    if (f.wFormatTag != WAVE_FORMAT_PCM || f.nChannels < 1 || f.nChannels > 2) return false;
    if (f.wBitsPerSample != 8 && f.wBitsPerSample != 16) return false;
    // The checks above leave 1, 2 or 4 here, and the rate is bounded before it is multiplied, so
    // the largest product is 192000 * 4 = 768000 and cannot overflow.
    const unsigned align = f.nChannels * f.wBitsPerSample / 8;
    return f.nBlockAlign == align && f.nSamplesPerSec >= 1000 && f.nSamplesPerSec <= 192000 &&
           f.nAvgBytesPerSec == f.nSamplesPerSec * align;
}

// Looks up the driver and the device. The device is used outside the
// table's lock: only the main thread closes.
template <typename Handle, typename Device, typename Action>
MMRESULT onDevice(HandleTable<Handle, std::unique_ptr<Device>>& devices, Handle handle,
                  Action action)
{
    // Tested before the handle: without a driver even an unknown handle answers MMSYSERR_NODRIVER.
    if (!installedWaveDriver()) return MMSYSERR_NODRIVER;
    std::unique_ptr<Device>* device = devices.find(handle);
    if (!device) return MMSYSERR_INVALHANDLE;
    return action(**device);
}

template <typename Action> MMRESULT onInput(HWAVEIN handle, Action action)
{
    return onDevice(inputs, handle, action);
}

template <typename Action> MMRESULT onOutput(HWAVEOUT handle, Action action)
{
    return onDevice(outputs, handle, action);
}

// A call that hands the device a header, whose size is checked first.
template <typename Handle, typename Device>
MMRESULT onHeader(HandleTable<Handle, std::unique_ptr<Device>>& devices, Handle handle,
                  WAVEHDR* header, UINT size,
                  MMRESULT (std::type_identity_t<Device>::*action)(WAVEHDR*))
{
    // The size is looked at only after the driver and handle have passed. In the signature,
    // type_identity_t keeps the method pointer out of deduction, so Device comes from the table
    // alone.
    return onDevice(devices, handle, [&](Device& device) {
        return size < sizeof(WAVEHDR) ? MMSYSERR_INVALPARAM : (device.*action)(header);
    });
}

// The checks every open makes before the driver sees the call.
MMRESULT checkOpen(const void* handle, const WAVEFORMATEX* format, DWORD flags, DWORD callbackKind)
{
    if (!handle || !format) return MMSYSERR_INVALPARAM;
    // The callback kind is a masked field compared as a whole, not bit by bit. Inputs take
    // CALLBACK_FUNCTION, outputs CALLBACK_WINDOW, and both CALLBACK_NULL. WAVE_ALLOWSYNC is
    // accepted but not handed to the driver; any other bit outside the mask fails.
    const DWORD kind = flags & CALLBACK_TYPEMASK;
    if ((kind != callbackKind && kind != CALLBACK_NULL) ||
        (flags & ~(CALLBACK_TYPEMASK | WAVE_ALLOWSYNC)))
        return MMSYSERR_INVALFLAG;
    return isValidPcm(*format) ? MMSYSERR_NOERROR : WAVERR_BADFORMAT;
}

// An open: the checks, the driver's open, the handle, and then the device's
// start, which may notify at once; `begin` learns whether the caller asked
// for notifications of `callbackKind`.
template <typename Handle, typename Device, typename Open, typename Begin>
MMRESULT openDevice(HandleTable<Handle, std::unique_ptr<Device>>& devices, Handle* handle,
                    const WAVEFORMATEX* format, DWORD flags, DWORD callbackKind, Open open,
                    Begin begin)
{
    // Holding the pointer keeps the driver alive until the open is over.
    auto d = installedWaveDriver();
    if (!d) return MMSYSERR_NODRIVER;
    // MMSYSERR_NOERROR is zero, so the return is taken on failure only, and *handle then keeps its
    // old value.
    if (MMRESULT result = checkOpen(handle, format, flags, callbackKind)) return result;
    std::unique_ptr<Device> device;
    if (MMRESULT result = open(*d, device)) return result;
    // Taken before the move below empties `device`; the object itself stays at the same address.
    Device& opened = *device;
    const Handle added = devices.add(std::move(device));
    *handle = added;
    // Comes after *handle is written, because a notification sent from here may reach code that
    // reads the caller's variable.
    begin(opened, added, (flags & CALLBACK_TYPEMASK) == callbackKind);
    return MMSYSERR_NOERROR;
}

// A close that succeeds forgets the handle.
template <typename Handle, typename Device>
MMRESULT closeDevice(HandleTable<Handle, std::unique_ptr<Device>>& devices, Handle handle)
{
    const MMRESULT result =
        onDevice(devices, handle, [](Device& device) { return device.close(); });
    // Removal waits until onDevice has returned, since the action works on the object the table
    // owns. A device that refuses to close stays under the same handle, and the close can be tried
    // again.
    if (result == MMSYSERR_NOERROR) devices.remove(handle);
    return result;
}

struct ErrorText {
    MMRESULT code;
    const char* text;
};

// Searched from the top by waveInGetErrorText. Success has a row too; a code without one is
// answered with MMSYSERR_BADERRNUM.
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

// Without a driver the count is 0, as this call has no way to return an error code.
UINT waveInGetNumDevs()
{
    auto d = installedWaveDriver();
    return d ? d->inputDeviceCount() : 0;
}

MMRESULT waveInGetDevCapsA(UINT_PTR uDeviceID, WAVEINCAPSA* pwic, UINT cbwic)
{
    auto d = installedWaveDriver();
    if (!d) return MMSYSERR_NODRIVER;
    if (!pwic || cbwic < sizeof(WAVEINCAPSA)) return MMSYSERR_INVALPARAM;
    std::string name;
    // WAVE_MAPPER is described by device 0. The range test below uses the full uDeviceID, not this
    // narrowed copy: with a 64-bit UINT_PTR, 0x100000000 would shrink to 0 and pass for the first
    // device.
    const UINT device = uDeviceID == WAVE_MAPPER ? 0 : static_cast<UINT>(uDeviceID);
    if (uDeviceID != WAVE_MAPPER && uDeviceID >= d->inputDeviceCount()) return MMSYSERR_BADDEVICEID;
    // With no devices at all, WAVE_MAPPER still gets this far and the driver's answer for device 0
    // decides. On failure *pwic is left untouched.
    if (MMRESULT result = d->inputDeviceName(device, name)) return result;
    *pwic = WAVEINCAPSA{};
    // Only the name is filled in; the other fields keep the values WAVEINCAPSA starts with.
    copyName(pwic->szPname, sizeof pwic->szPname, name);
    return MMSYSERR_NOERROR;
}

UINT waveOutGetNumDevs()
{
    auto d = installedWaveDriver();
    return d ? d->outputDeviceCount() : 0;
}

MMRESULT waveInOpen(HWAVEIN* phwi, UINT uDeviceID, const WAVEFORMATEX* pwfx, DWORD_PTR dwCallback,
                    DWORD_PTR dwInstance, DWORD fdwOpen)
{
    return openDevice(
        inputs, phwi, pwfx, fdwOpen, CALLBACK_FUNCTION,
        [&](WaveDriver& driver, std::unique_ptr<WaveInDevice>& device) {
            // pwfx can be dereferenced because checkOpen has already refused a null one.
            return driver.openInput(uDeviceID, *pwfx, device);
        },
        [&](WaveInDevice& device, HWAVEIN handle, bool notified) {
            // dwCallback is read as a function only when CALLBACK_FUNCTION was asked for; with
            // CALLBACK_NULL its value is ignored.
            device.begin(handle, notified ? reinterpret_cast<WaveInProc>(dwCallback) : nullptr,
                         dwInstance);
        });
}

MMRESULT waveInPrepareHeader(HWAVEIN hwi, WAVEHDR* pwh, UINT cbwh)
{
    return onHeader(inputs, hwi, pwh, cbwh, &WaveInDevice::prepare);
}

MMRESULT waveInAddBuffer(HWAVEIN hwi, WAVEHDR* pwh, UINT cbwh)
{
    return onHeader(inputs, hwi, pwh, cbwh, &WaveInDevice::add);
}

MMRESULT waveInStart(HWAVEIN hwi)
{
    return onInput(hwi, [](WaveInDevice& device) { return device.start(); });
}

MMRESULT waveInReset(HWAVEIN hwi)
{
    return onInput(hwi, [](WaveInDevice& device) { return device.reset(); });
}

MMRESULT waveInUnprepareHeader(HWAVEIN hwi, WAVEHDR* pwh, UINT cbwh)
{
    return onHeader(inputs, hwi, pwh, cbwh, &WaveInDevice::unprepare);
}

// Changes nothing on the device: it confirms the driver, the handle and a non-null format, whose
// contents are not examined.
MMRESULT beginWaveInput(HWAVEIN hwi, const WAVEFORMATEX* format)
{
    // The device core's own clock runs with the stream.
    return onInput(hwi,
                   [&](WaveInDevice&) { return format ? MMSYSERR_NOERROR : MMSYSERR_INVALPARAM; });
}

MMRESULT endWaveInput(HWAVEIN hwi)
{
    return onInput(hwi, [](WaveInDevice& device) { return device.endInput(); });
}

// Blocks the caller until the device reports its input ended or the time is up, which gives
// WAVERR_STILLPLAYING. 0xFFFFFFFF is passed on as a plain duration of about 49.7 days, not as an
// endless wait.
MMRESULT waitWaveInputEnded(HWAVEIN hwi, DWORD milliseconds)
{
    return onInput(hwi, [&](WaveInDevice& device) {
        return device.waitEnded(std::chrono::milliseconds(milliseconds)) ? MMSYSERR_NOERROR
                                                                         : WAVERR_STILLPLAYING;
    });
}

MMRESULT waveInputLoss(HWAVEIN hwi, InputLoss* loss)
{
    return onInput(hwi, [&](WaveInDevice& device) {
        // Checked inside the action, so a bad handle is reported ahead of a null pointer.
        if (!loss) return MMSYSERR_INVALPARAM;
        *loss = device.loss();
        return MMSYSERR_NOERROR;
    });
}

MMRESULT waveInClose(HWAVEIN hwi)
{
    return closeDevice(inputs, hwi);
}

MMRESULT waveOutOpen(HWAVEOUT* phwo, UINT uDeviceID, const WAVEFORMATEX* pwfx, DWORD_PTR dwCallback,
                     DWORD_PTR, DWORD fdwOpen)
{
    return openDevice(
        outputs, phwo, pwfx, fdwOpen, CALLBACK_WINDOW,
        [&](WaveDriver& driver, std::unique_ptr<WaveOutDevice>& device) {
            return driver.openOutput(uDeviceID, *pwfx, device);
        },
        [&](WaveOutDevice& device, HWAVEOUT handle, bool notified) {
            // Outputs notify a window, so dwCallback is an HWND here. Without notifications the
            // poster is still made, for a null window. The instance argument is unnamed and goes
            // unused.
            device.begin(handle, posterTo(notified ? reinterpret_cast<HWND>(dwCallback) : nullptr));
        });
}

MMRESULT waveOutPrepareHeader(HWAVEOUT hwo, WAVEHDR* pwh, UINT cbwh)
{
    return onHeader(outputs, hwo, pwh, cbwh, &WaveOutDevice::prepare);
}

MMRESULT waveOutWrite(HWAVEOUT hwo, WAVEHDR* pwh, UINT cbwh)
{
    return onHeader(outputs, hwo, pwh, cbwh, &WaveOutDevice::write);
}

MMRESULT waveOutReset(HWAVEOUT hwo)
{
    return onOutput(hwo, [](WaveOutDevice& device) { return device.reset(); });
}

MMRESULT waveOutUnprepareHeader(HWAVEOUT hwo, WAVEHDR* pwh, UINT cbwh)
{
    return onHeader(outputs, hwo, pwh, cbwh, &WaveOutDevice::unprepare);
}

MMRESULT waveOutClose(HWAVEOUT hwo)
{
    return closeDevice(outputs, hwo);
}

// Inputs and outputs share one set of error codes, hence one table of texts.
MMRESULT waveOutGetErrorTextA(MMRESULT mmrError, char* pszText, UINT cchText)
{
    return waveInGetErrorText(mmrError, pszText, cchText);
}

MMRESULT waveInGetErrorText(MMRESULT mmrError, char* pszText, UINT cchText)
{
    // A zero size must be refused here: cchText - 1 below would wrap to a huge length.
    if (!pszText || cchText == 0) return MMSYSERR_INVALPARAM;
    for (const ErrorText& entry : errorTexts) {
        if (entry.code == mmrError) {
            // Leaves room for the terminator and cuts longer texts: "The sound device is not
            // open." has 29 characters, so a buffer of 10 receives the 9 of "The sound" and a
            // zero. A cut text still counts as success.
            const std::size_t length = std::min<std::size_t>(std::strlen(entry.text), cchText - 1);
            std::memcpy(pszText, entry.text, length);
            pszText[length] = '\0';
            return MMSYSERR_NOERROR;
        }
    }
    // The buffer ends up as an empty string even for an unknown code, so a caller that ignores the
    // result does not show stale text.
    pszText[0] = '\0';
    return MMSYSERR_BADERRNUM;
}
