#include "driver/WaveDriver.h"

#include <cassert>
#include <mutex>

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
