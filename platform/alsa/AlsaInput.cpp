#include "alsa/AlsaInput.h"

#include <algorithm>
#include <cstring>

namespace
{

using Clock = AlsaStream::Clock;

std::chrono::microseconds periodLength(const AlsaStream& stream)
{
    return std::chrono::microseconds(stream.periodFrames() * 1'000'000 / stream.rate());
}
// What may be on its way when input ends, behind a sound server that sends
// a fragment a period: the clock's own tolerance.
constexpr std::uint64_t periodsInFlight = 2;
// How long after its moment the end of input waits for what was on its way
// then: the fragments arrive a little late.
constexpr auto collectSlack = std::chrono::milliseconds(50);

} // namespace

AlsaInput::AlsaInput(std::unique_ptr<AlsaStream> stream, std::atomic<std::uint64_t>& overruns)
    : m_stream(std::move(stream)), m_driverOverruns(overruns),
      m_clock(m_stream->rate(), m_stream->periodFrames())
{
}

bool AlsaInput::startCapture()
{
    m_spill.clear();
    m_read = 0;
    m_failed = false;
    m_stopAt.reset();
    const bool started = m_stream->start();
    m_clock.start(m_stream->lastProgress());
    return started;
}

// Input the clock says was due by the end of input (or by now) and never
// arrived is lost. A stream that failed is not judged here: the device is
// lost, and a loss before its first byte is counted as such.
InputLoss AlsaInput::stopCapture()
{
    InputLoss lost{0, 0};
    if (!m_failed) {
        lost.frames = m_clock.missing(m_stopAt.value_or(Clock::now()), m_read);
        if (lost.frames > 0)
            lost.causes = m_stream->overruns() > 0 ? inputLossOverrun : inputLossDropped;
    }
    m_driverOverruns += m_stream->overruns();
    m_stream->drop();
    m_spill.clear();
    return lost;
}

long AlsaInput::takeSpill(char* dst, std::size_t bytes)
{
    const std::size_t count = std::min(bytes, m_spill.size());
    std::memcpy(dst, m_spill.data(), count);
    m_spill.erase(m_spill.begin(), m_spill.begin() + static_cast<std::ptrdiff_t>(count));
    return static_cast<long>(count);
}

long AlsaInput::read(char* dst, std::size_t bytes, bool wait)
{
    if (!m_spill.empty()) return takeSpill(dst, bytes);
    const std::size_t frameBytes = m_stream->frameBytes();
    char* target = dst;
    std::uint64_t wanted = bytes / frameBytes;
    if (wanted == 0) {
        m_spill.resize(frameBytes);
        target = m_spill.data();
        wanted = 1;
    }
    const long frames =
        wait ? m_stream->move(target, wanted, [this] { return m_stream->sleepRestOfPeriod(); })
             : m_stream->transfer(target, wanted);
    if (frames <= 0) {
        m_spill.clear();
        return frames;
    }
    m_read += static_cast<std::uint64_t>(frames);
    // Once input ended, what is due stays what it was at that moment.
    if (!m_stopAt) m_clock.observe(m_stream->lastProgress(), m_read + m_stream->avail());
    if (target != dst) return takeSpill(dst, bytes);
    return static_cast<long>(static_cast<std::size_t>(frames) * frameBytes);
}

long AlsaInput::capture(char* dst, std::size_t bytes)
{
    const long count = read(dst, bytes, true);
    if (count < 0) m_failed = true;
    return count;
}

// What reached the stream by the moment input ends: what it holds then
// (after a stalled main thread, its whole buffer) is read without waiting,
// and what was on its way, two periods at most, is waited for a period and
// a little more from that moment. A stream that delivered nothing for two
// periods (its source is suspended) has nothing on its way: what it
// delivers next came after the end. Nothing later is taken, not even a
// sound server's backlog; the clock counts what is missing as lost.
long AlsaInput::collect(char* dst, std::size_t bytes)
{
    if (m_failed) return 0;
    if (!m_stopAt) {
        m_stopAt = Clock::now();
        // The wake-up that ended the capture's wait is no reason to stop here.
        m_stream->forgetWakeUps();
        const std::uint64_t avail = m_stream->avail();
        const std::uint64_t held = m_read + avail;
        m_clock.observe(*m_stopAt, held);
        const bool silent = avail == 0 && *m_stopAt - m_stream->lastProgress() >
                                              periodsInFlight * periodLength(*m_stream);
        m_collectUntil = silent ? held
                                : std::min(m_clock.due(*m_stopAt),
                                           held + periodsInFlight * m_stream->periodFrames());
    }
    if (!m_spill.empty()) return takeSpill(dst, bytes);
    const auto giveUpAt = *m_stopAt + periodLength(*m_stream) + collectSlack;
    while (m_read < m_collectUntil) {
        const std::uint64_t left = (m_collectUntil - m_read) * m_stream->frameBytes();
        const long count = read(dst, std::min<std::uint64_t>(bytes, left), false);
        if (count != 0) return std::max(count, 0L);
        if (m_stream->wait(giveUpAt) != AlsaStream::Wait::Ready) break;
    }
    return 0;
}

std::uint64_t AlsaInput::framesDue()
{
    return m_clock.due(Clock::now());
}
