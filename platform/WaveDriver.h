#pragma once
// The one abstract driver behind the wave services. The program installs
// AlsaDriver; tests and benchmarks install a SimDriver.

#include "WaveAudio.h"

#include <memory>

class WaveInDevice;
class WaveOutDevice;

class WaveDriver
{
public:
    virtual ~WaveDriver() = default;

    virtual UINT inputDeviceCount() = 0;
    virtual UINT outputDeviceCount() = 0;
    // Opens input device `deviceId` (WAVE_MAPPER or 0..count-1) on a format
    // already checked to be valid PCM.
    virtual MMRESULT openInput(UINT deviceId, const WAVEFORMATEX& format,
                               std::unique_ptr<WaveInDevice>& device) = 0;
    // Opens output device `deviceId` (WAVE_MAPPER or 0..count-1) on a format
    // already checked to be valid PCM.
    virtual MMRESULT openOutput(UINT deviceId, const WAVEFORMATEX& format,
                                std::unique_ptr<WaveOutDevice>& device) = 0;
    // Runs before every service call with the service's name; an answer
    // other than MMSYSERR_NOERROR becomes the call's result.
    virtual MMRESULT intercept(const char* service)
    {
        (void)service;
        return MMSYSERR_NOERROR;
    }
};

// Installs the driver the services dispatch to, returning the previous one.
// Done on the main thread while no device is open.
std::shared_ptr<WaveDriver> installWaveDriver(std::shared_ptr<WaveDriver> driver);
