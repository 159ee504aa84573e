#pragma once
// How long the machine has slept since it started: what a clock that runs
// through a sleep counts beyond one that does not. Linux asks the installed
// driver (linux/services/SleepClock.cpp: CLOCK_BOOTTIME against
// CLOCK_MONOTONIC, or the simulated driver's clocks); Windows the system
// (win/services/SleepClock.cpp). Any thread.

#include <chrono>

std::chrono::nanoseconds timeAsleep();
