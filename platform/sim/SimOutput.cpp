/*
 * Plays blocks into memory: play() appends the bytes to m_taken, heard() decides by the pacing how
 * many count as heard and copies the new ones to m_played, and waitHeard() waits until more may
 * be. step() raises m_limit to let a stepped device go on, and needs attach() to have been called
 * first. After lose(), play() and heard() return -1. SimOutputDevice asks the driver for a refusal
 * before it passes a call to the shared core.
 */
#include "sim/SimOutput.h"

#include <algorithm>

namespace
{
constexpr auto stepTimeout = SimDriver::stepTimeout;
constexpr auto realTimeChunk = SimDriver::realTimeChunk;
} // namespace

SimOutput::SimOutput(SimDriver& driver, UINT device, const WAVEFORMATEX& format,
                     SimDriver::Pacing pacing)
    : m_driver(driver), m_device(device), m_format(format), m_pacing(pacing),
      m_clock(std::chrono::steady_clock::now())
{
}

SimOutput::~SimOutput()
{
    m_driver.closed(this);
}

bool SimOutput::step()
{
    // Counted before the limit rises: read later, the count could already include this block, and
    // the wait would be for one more.
    const std::uint64_t target = m_core->returnedBlocks() + 1;
    const auto end = m_core->waitFrontTaken(stepTimeout);
    if (!end) return false;
    {
        std::lock_guard lock(m_mutex);
        m_limit = std::max(m_limit, *end);
        m_wakeup.notify_all();
    }
    // The lock is released by now: heard() needs it before the block can come back.
    return m_core->waitReturned(target, stepTimeout);
}

void SimOutput::lose()
{
    std::lock_guard lock(m_mutex);
    m_lose = true;
    m_wakeup.notify_all();
}

std::vector<char> SimOutput::played() const
{
    std::lock_guard lock(m_mutex);
    return m_played;
}

long SimOutput::play(const char* src, std::size_t bytes)
{
    std::lock_guard lock(m_mutex);
    if (m_lose) return -1;
    // With nothing left to hear, the clock starts again, so that idle time does not count as
    // playing time.
    if (m_taken.size() == m_heard) m_clock = std::chrono::steady_clock::now();
    m_taken.insert(m_taken.end(), src, src + bytes);
    return static_cast<long>(bytes);
}

long long SimOutput::heard()
{
    std::lock_guard lock(m_mutex);
    if (m_lose) return -1;
    std::uint64_t now = m_taken.size();
    switch (m_pacing) {
    case SimDriver::Pacing::Stepped:
        now = std::min<std::uint64_t>(now, m_limit);
        break;
    case SimDriver::Pacing::RealTime: {
        // Heard at the format's rate from when the sink last had something.
        const double rate = m_format.nAvgBytesPerSec;
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - m_clock).count();
        now = std::min<std::uint64_t>(now, m_heard + static_cast<std::uint64_t>(seconds * rate));
        // The clock moves on by the time of the bytes heard, not to the present, so fractions of a
        // byte add up. At 8000 bytes a second, 0.3 ms gives 2 bytes and moves it 0.25 ms; the
        // other 0.05 ms counts next time.
        m_clock += std::chrono::duration_cast<std::chrono::steady_clock::duration>(
            std::chrono::duration<double>((now - m_heard) / rate));
        break;
    }
    case SimDriver::Pacing::FullSpeed:
        break;
    }
    if (now > m_heard) {
        m_played.insert(m_played.end(), m_taken.begin() + static_cast<std::ptrdiff_t>(m_heard),
                        m_taken.begin() + static_cast<std::ptrdiff_t>(now));
        m_heard = now;
    }
    return static_cast<long long>(m_heard);
}

bool SimOutput::waitHeard()
{
    std::unique_lock lock(m_mutex);
    auto done = [this] { return m_woken || m_lose || m_limit > m_heard; };
    if (m_pacing == SimDriver::Pacing::Stepped)
        m_wakeup.wait(lock, done);
    else if (m_pacing == SimDriver::Pacing::RealTime)
        m_wakeup.wait_for(lock, realTimeChunk, done);
    // Cleared only after the wait, so a wake() that came before it still ends it at once.
    m_woken = false;
    return !m_lose;
}

void SimOutput::discard()
{
    std::lock_guard lock(m_mutex);
    // Both positions count from the start of m_taken, so they go back to 0 with it; m_played keeps
    // what was heard.
    m_taken.clear();
    m_heard = 0;
    m_limit = 0;
}

void SimOutput::wake()
{
    std::lock_guard lock(m_mutex);
    m_woken = true;
    m_wakeup.notify_all();
}

SimOutputDevice::SimOutputDevice(SimDriver& driver, const WAVEFORMATEX& format,
                                 std::unique_ptr<SimOutput> backend)
    : WaveOutDevice(format, std::move(backend)), m_driver(driver)
{
}

MMRESULT SimOutputDevice::prepare(WAVEHDR* header)
{
    if (MMRESULT result = m_driver.answer("waveOutPrepareHeader")) return result;
    return WaveOutDevice::prepare(header);
}

MMRESULT SimOutputDevice::unprepare(WAVEHDR* header)
{
    if (MMRESULT result = m_driver.answer("waveOutUnprepareHeader")) return result;
    return WaveOutDevice::unprepare(header);
}

MMRESULT SimOutputDevice::write(WAVEHDR* header)
{
    if (MMRESULT result = m_driver.answer("waveOutWrite")) return result;
    return WaveOutDevice::write(header);
}

MMRESULT SimOutputDevice::reset()
{
    if (MMRESULT result = m_driver.answer("waveOutReset")) return result;
    return WaveOutDevice::reset();
}

MMRESULT SimOutputDevice::close()
{
    if (MMRESULT result = m_driver.answer("waveOutClose")) return result;
    return WaveOutDevice::close();
}
