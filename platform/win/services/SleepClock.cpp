#include "services/SleepClock.h"

#include <windows.h>

#include <algorithm>

std::chrono::nanoseconds timeAsleep()
{
    // The tick count is the interrupt time, which runs through a sleep, in
    // milliseconds; the unbiased interrupt time leaves the sleeps out.
    // (QueryInterruptTime, its finer form, needs Windows 10 and Wine 8 has
    // none.)
    ULONGLONG unbiased = 0;
    QueryUnbiasedInterruptTime(&unbiased);
    const ULONGLONG ticks = GetTickCount64();
    const auto asleep = std::chrono::milliseconds(ticks) - std::chrono::nanoseconds(unbiased * 100);
    return std::max(asleep, std::chrono::nanoseconds(0));
}
