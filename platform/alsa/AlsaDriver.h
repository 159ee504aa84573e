#pragma once
// The real driver: wave input and output, and mixers, over ALSA. Device -1
// (WAVE_MAPPER) and 0 are ALSA's "default" PCM; 1.. are the hardware devices
// ("plughw:C,D").

#include "driver/WaveDriver.h"

#include <atomic>
#include <cstdint>

class AlsaDriver : public WaveDriver
{
public:
    // Routes alsa-lib's own messages (routeAlsaMessages): a failing call
    // answers its code, and takeAlsaMessage() tells why. Opening a device
    // or reading a mixer's capabilities forgets what ALSA said before, so an
    // earlier call's complaint is never given as its reason.
    AlsaDriver();

    UINT inputDeviceCount() override;
    UINT outputDeviceCount() override;
    MMRESULT inputDeviceName(UINT deviceId, std::string& name) override;
    MMRESULT openInput(UINT deviceId, const WAVEFORMATEX& format,
                       std::unique_ptr<WaveInDevice>& device) override;
    MMRESULT openOutput(UINT deviceId, const WAVEFORMATEX& format,
                        std::unique_ptr<WaveOutDevice>& device) override;
    // Mixer 0 is ALSA's "default" control, 1.. the sound cards (see AlsaMixer.h).
    UINT mixerDeviceCount() override;
    MMRESULT mixerCaps(UINT deviceId, std::string& productName, DWORD& destinations) override;
    MMRESULT openMixer(UINT deviceId, std::unique_ptr<MixerDevice>& device) override;

    // Overruns recovered from since this driver was made (input lost to a
    // reader that fell behind the device).
    std::uint64_t overruns() const { return m_overruns.load(); }

private:
    std::atomic<std::uint64_t> m_overruns{0};
};
