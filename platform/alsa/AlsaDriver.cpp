#include "alsa/AlsaDriver.h"

#include "alsa/AlsaError.h"
#include "alsa/AlsaInput.h"
#include "alsa/AlsaMixer.h"
#include "alsa/AlsaOutput.h"
#include "alsa/AlsaStream.h"
#include "driver/WaveInDevice.h"
#include "driver/WaveOutDevice.h"

#include <memory>
#include <utility>

namespace
{

// About 2 s of buffer rides out a main thread that is late to hand over
// blocks. Each period wakes the device thread (and, behind a sound server,
// costs a round of messages), while input still in the server when a take
// stops waits for the next fragment: 125 ms (what arecord asks for) weighs
// the two.
constexpr PcmTiming captureTiming{2'000'000, 125'000};
// A moderate buffer: a reset silences the sink at once, and a main thread
// that hands over the next block less than this late leaves no gap.
constexpr PcmTiming playbackTiming{500'000, 50'000};

} // namespace

AlsaDriver::AlsaDriver()
{
    routeAlsaMessages();
}

UINT AlsaDriver::inputDeviceCount()
{
    return AlsaStream::deviceCount(PcmDirection::Capture);
}

MMRESULT AlsaDriver::inputDeviceName(UINT deviceId, std::string& name)
{
    return AlsaStream::deviceName(PcmDirection::Capture, deviceId, name);
}

UINT AlsaDriver::outputDeviceCount()
{
    return AlsaStream::deviceCount(PcmDirection::Playback);
}

MMRESULT AlsaDriver::openInput(UINT deviceId, const WAVEFORMATEX& format,
                               std::unique_ptr<WaveInDevice>& device)
{
    takeAlsaMessage();
    std::unique_ptr<AlsaStream> stream;
    if (MMRESULT result =
            AlsaStream::open(PcmDirection::Capture, deviceId, format, captureTiming, stream))
        return result;
    device = std::make_unique<WaveInDevice>(
        format, std::make_unique<AlsaInput>(std::move(stream), m_overruns));
    return MMSYSERR_NOERROR;
}

MMRESULT AlsaDriver::openOutput(UINT deviceId, const WAVEFORMATEX& format,
                                std::unique_ptr<WaveOutDevice>& device)
{
    takeAlsaMessage();
    std::unique_ptr<AlsaStream> stream;
    if (MMRESULT result =
            AlsaStream::open(PcmDirection::Playback, deviceId, format, playbackTiming, stream))
        return result;
    device =
        std::make_unique<WaveOutDevice>(format, std::make_unique<AlsaOutput>(std::move(stream)));
    return MMSYSERR_NOERROR;
}

UINT AlsaDriver::mixerDeviceCount()
{
    return AlsaMixer::deviceCount();
}

MMRESULT AlsaDriver::mixerCaps(UINT deviceId, std::string& productName, DWORD& destinations)
{
    takeAlsaMessage();
    return AlsaMixer::caps(deviceId, productName, destinations);
}

MMRESULT AlsaDriver::openMixer(UINT deviceId, std::unique_ptr<MixerDevice>& device)
{
    takeAlsaMessage();
    return AlsaMixer::open(deviceId, device);
}
