#include "driver/WaveDriver.h"

#include <cassert>
#include <mutex>
#include <time.h>

namespace
{

std::mutex driverMutex;
std::shared_ptr<WaveDriver> currentDriver;

} // namespace

std::shared_ptr<WaveDriver> installWaveDriver(std::shared_ptr<WaveDriver> driver)
{
    // A device or mixer of the driver that goes would outlive it.
    assert(OpenDevice::count() == 0);
    std::lock_guard lock(driverMutex);
    std::swap(currentDriver, driver);
    return driver;
}

std::shared_ptr<WaveDriver> installedWaveDriver()
{
    std::lock_guard lock(driverMutex);
    return currentDriver;
}

std::chrono::nanoseconds WaveDriver::systemTimeAsleep()
{
    const auto read = [](clockid_t clock) {
        timespec now{};
        ::clock_gettime(clock, &now);
        return std::chrono::seconds(now.tv_sec) + std::chrono::nanoseconds(now.tv_nsec);
    };
    // The monotonic clock first: the difference never comes out negative.
    const auto awake = read(CLOCK_MONOTONIC);
    return read(CLOCK_BOOTTIME) - awake;
}
