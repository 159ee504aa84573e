/*
 * Converts run time into expected frames, less the smallest lag observed since start(), and
 * reports a shortfall beyond a tolerance. Before the first observe() the lag counts as zero.
 */
#include "driver/InputClock.h"

#include <algorithm>
#include <cmath>

InputClock::InputClock(unsigned rate, std::uint64_t periodFrames)
    : m_rate(rate), m_periodFrames(periodFrames)
{
}

void InputClock::start(Time now)
{
    m_origin = now;
    m_latency.reset();
}

void InputClock::observe(Time now, std::uint64_t delivered)
{
    const double lag = elapsedFrames(now) - static_cast<double>(delivered);
    m_latency = m_latency ? std::min(*m_latency, lag) : lag;
}

std::uint64_t InputClock::due(Time now) const
{
    const double frames = elapsedFrames(now) - m_latency.value_or(0.0);
    return frames > 0 ? static_cast<std::uint64_t>(std::llround(frames)) : 0;
}

std::uint64_t InputClock::missing(Time now, std::uint64_t delivered) const
{
    const std::uint64_t expected = due(now);
    if (expected <= delivered) return 0;
    // At 48000 Hz with 480-frame periods, ten seconds in, this is 960 + 480 = 1440: a gap of 1440
    // gives 0, 1441 is reported whole.
    const double tolerance = 2.0 * static_cast<double>(m_periodFrames) + elapsedFrames(now) / 1000;
    const std::uint64_t gap = expected - delivered;
    return static_cast<double>(gap) > tolerance ? gap : 0;
}

double InputClock::elapsedFrames(Time now) const
{
    return std::chrono::duration<double>(now - m_origin).count() * m_rate;
}
