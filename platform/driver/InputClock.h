#pragma once
// Holds the frames a capture stream delivered against the time it has run, to
// find input that went missing before it could be read: a sound server whose
// backlog overflows drops the oldest input without a word, and an overrun
// discards a whole buffer.
//
// A stream lags its clock by a latency of its own (a sound server delivers in
// fragments a period apart, after a start-up delay); the smallest lag seen is
// taken as that latency, so only input missing beyond it counts, and only
// past a tolerance that a healthy stream never reaches: two periods of
// jitter, plus 0.1 % of the time run for a device clock that drifts from the
// system's (crystals stay within 0.01 %).

#include <chrono>
#include <cstdint>
#include <optional>

class InputClock
{
public:
    using Time = std::chrono::steady_clock::time_point;

    InputClock(unsigned rate, std::uint64_t periodFrames);

    // The stream starts: the clock runs from `now` and forgets what it saw.
    void start(Time now);
    // `delivered`: the frames the stream has delivered by `now`, those read
    // and those it holds ready to be read.
    void observe(Time now, std::uint64_t delivered);
    // The frames the stream should have delivered by `now`.
    std::uint64_t due(Time now) const;
    // The frames missing from `delivered` at `now`, or 0 within the tolerance.
    std::uint64_t missing(Time now, std::uint64_t delivered) const;

private:
    double elapsedFrames(Time now) const;

    const unsigned m_rate;
    const std::uint64_t m_periodFrames;
    Time m_origin{};
    std::optional<double> m_latency;
};
