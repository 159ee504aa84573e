#include "driver/InputClock.h"

#include <gtest/gtest.h>

namespace
{

using namespace std::chrono_literals;
using Time = InputClock::Time;

constexpr unsigned rate = 16000;
constexpr std::uint64_t period = 2000; // 125 ms

// A stream behind a sound server: after `lag`, fragments of a period arrive a
// period apart, every other one `late`; the stream's clock runs `drift`
// faster than the system's; `dropped` frames vanish at `dropAt`.
struct Stream {
    std::chrono::milliseconds lag{100};
    std::chrono::milliseconds late{0};
    double drift = 0;
    std::chrono::seconds dropAt{0};
    std::uint64_t dropped = 0;

    // Runs `length` and answers the frames delivered by its end.
    std::uint64_t run(InputClock& clock, Time start, std::chrono::milliseconds length) const
    {
        clock.start(start);
        std::uint64_t produced = 0, delivered = 0;
        bool odd = false;
        for (auto t = start + lag + 125ms; t <= start + length; t += 125ms, odd = !odd) {
            produced += period;
            const std::uint64_t lost = t - start >= dropAt ? dropped : 0;
            delivered = static_cast<std::uint64_t>(double(produced) * (1 + drift)) - lost;
            clock.observe(odd ? t + late : t, delivered);
        }
        return delivered;
    }
};

TEST(InputClock, OnlyInputMissingBeyondTheStreamsOwnLagCounts)
{
    const Time start{};
    struct Case {
        const char* name;
        Stream stream;
        std::chrono::milliseconds length;
        std::uint64_t missing; // frames, give or take a period
    } cases[] = {
        {"healthy", {}, 20s, 0},
        {"fragments up to 80 ms late", {100ms, 80ms}, 20s, 0},
        {"a long start-up", {1500ms}, 20s, 0},
        {"a device clock 0.05 % slow for ten minutes", {100ms, 0ms, -0.0005}, 600s, 0},
        {"a device faster than real time", {100ms, 0ms, 3.0}, 20s, 0},
        {"5 s dropped upstream", {100ms, 0ms, 0, 10s, 5 * rate}, 20s, 5 * rate},
        {"0.3 s dropped", {100ms, 0ms, 0, 10s, 4800}, 20s, 4800},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        InputClock clock(rate, period);
        const std::uint64_t delivered = c.stream.run(clock, start, c.length);
        const std::uint64_t missing = clock.missing(start + c.length, delivered);
        if (c.missing == 0)
            EXPECT_EQ(missing, 0u);
        else
            EXPECT_NEAR(double(missing), double(c.missing), double(period));
    }
}

TEST(InputClock, AStreamThatNeverDeliveredOwesEverySecondItRan)
{
    InputClock clock(rate, period);
    const Time start{};
    clock.start(start);
    EXPECT_EQ(clock.due(start + 2s), 2 * rate);
    EXPECT_EQ(clock.missing(start + 2s, 0), 2 * rate);
    EXPECT_EQ(clock.missing(start + 200ms, 0), 0u) << "within two periods";
}

TEST(InputClock, WhatIsDueLeavesOutTheSmallestLagSeen)
{
    InputClock clock(rate, period);
    const Time start{};
    clock.start(start);
    clock.observe(start + 300ms, 2000); // 125 ms delivered at 300 ms: 175 ms behind
    clock.observe(start + 400ms, 4400); // 275 ms at 400 ms: 125 ms behind
    EXPECT_EQ(clock.due(start + 1s), rate - 2000);
    clock.start(start + 10s);
    EXPECT_EQ(clock.due(start + 11s), rate) << "a new start forgets the lag";
}

} // namespace
