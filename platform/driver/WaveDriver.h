#pragma once
// The one abstract driver behind the wave services. The program installs
// AlsaDriver; tests and benchmarks install a SimDriver.

#include "types/WaveTypes.h"

#include <atomic>
#include <chrono>
#include <memory>
#include <string>

class MixerDevice;
class WaveInDevice;
class WaveOutDevice;

class WaveDriver
{
public:
    virtual ~WaveDriver() = default;

    virtual UINT inputDeviceCount() = 0;
    virtual UINT outputDeviceCount() = 0;
    // The name of input device `deviceId` (0..count-1).
    virtual MMRESULT inputDeviceName(UINT deviceId, std::string& name) = 0;
    // Opens input device `deviceId` (WAVE_MAPPER or 0..count-1) on a format
    // already checked to be valid PCM.
    virtual MMRESULT openInput(UINT deviceId, const WAVEFORMATEX& format,
                               std::unique_ptr<WaveInDevice>& device) = 0;
    // Opens output device `deviceId` (WAVE_MAPPER or 0..count-1) on a format
    // already checked to be valid PCM.
    virtual MMRESULT openOutput(UINT deviceId, const WAVEFORMATEX& format,
                                std::unique_ptr<WaveOutDevice>& device) = 0;
    // Mixers: none unless the driver has them.
    virtual UINT mixerDeviceCount() { return 0; }
    virtual MMRESULT mixerCaps(UINT deviceId, std::string& productName, DWORD& destinations)
    {
        (void)deviceId, (void)productName, (void)destinations;
        return MMSYSERR_BADDEVICEID;
    }
    virtual MMRESULT openMixer(UINT deviceId, std::unique_ptr<MixerDevice>& device)
    {
        (void)deviceId, (void)device;
        return MMSYSERR_BADDEVICEID;
    }

    // How long the machine has slept since it started, by the clocks the
    // devices run on: the system's unless the driver has clocks of its own.
    virtual std::chrono::nanoseconds timeAsleep() { return systemTimeAsleep(); }
    // What a clock that runs through a sleep (CLOCK_BOOTTIME) counts beyond
    // one that does not (CLOCK_MONOTONIC, which the devices and their
    // clocks of input run on).
    static std::chrono::nanoseconds systemTimeAsleep();
};

// Held by every open device and mixer, whichever driver opened it, for as
// long as it lives: a driver is replaced only while none is open.
class OpenDevice
{
public:
    OpenDevice() { ++s_count; }
    ~OpenDevice() { --s_count; }
    OpenDevice(const OpenDevice&) = delete;
    OpenDevice& operator=(const OpenDevice&) = delete;
    static int count() { return s_count; }

private:
    static inline std::atomic<int> s_count{0};
};

// Installs the driver the services dispatch to, returning the previous one.
// Done on the main thread while no device or mixer is open (asserted).
std::shared_ptr<WaveDriver> installWaveDriver(std::shared_ptr<WaveDriver> driver);
// The driver installed now, or none. Any thread.
std::shared_ptr<WaveDriver> installedWaveDriver();
