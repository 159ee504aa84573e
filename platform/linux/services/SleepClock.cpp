/*
 * Time asleep comes from the installed driver, or the system without one.
 */
#include "services/SleepClock.h"

#include "driver/WaveDriver.h"

std::chrono::nanoseconds timeAsleep()
{
    const std::shared_ptr<WaveDriver> driver = installedWaveDriver();
    return driver ? driver->timeAsleep() : WaveDriver::systemTimeAsleep();
}
