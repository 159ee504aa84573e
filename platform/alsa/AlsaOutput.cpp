#include "alsa/AlsaOutput.h"

#include <algorithm>

namespace
{

// How often a wait for the sink to play looks at ALSA's delay.
constexpr auto heardPoll = std::chrono::milliseconds(20);

} // namespace

AlsaOutput::AlsaOutput(std::unique_ptr<AlsaStream> stream) : m_stream(std::move(stream)) {}

long AlsaOutput::play(const char* src, std::size_t bytes)
{
    const std::uint64_t frames = bytes / m_stream->frameBytes();
    if (frames == 0) {
        // The end of a stream whose size is no multiple of the frame size:
        // half a frame cannot be played, and what follows (a replay from the
        // start) begins on a whole frame again.
        m_dropped += bytes;
        return static_cast<long>(bytes);
    }
    // The stream only reads what it is given to write.
    const long written = m_stream->move(const_cast<char*>(src), frames);
    if (written <= 0) return written;
    m_frames += static_cast<std::uint64_t>(written);
    return static_cast<long>(static_cast<std::size_t>(written) * m_stream->frameBytes());
}

long long AlsaOutput::heard()
{
    const std::uint64_t taken = m_frames * m_stream->frameBytes() + m_dropped;
    if (m_heard == taken) return static_cast<long long>(m_heard);
    const long long pending = m_stream->pending();
    if (pending < 0) return -1;
    auto unheard = std::min<std::uint64_t>(static_cast<std::uint64_t>(pending), m_frames);
    if (unheard > 0 && m_stream->ringDrained()) {
        const auto now = AlsaStream::Clock::now();
        if (!m_emptySince) {
            m_emptySince = now;
            m_serverFrames = unheard;
        }
        if (now - *m_emptySince >=
            std::chrono::microseconds(m_serverFrames * 1'000'000 / m_stream->rate()))
            unheard = 0;
    } else {
        m_emptySince.reset();
    }
    const std::uint64_t now = (m_frames - unheard) * m_stream->frameBytes() + m_dropped;
    if (now > m_heard) {
        m_heard = now;
        m_stream->noteProgress();
    } else if (m_stream->stalled()) {
        return -1;
    }
    return static_cast<long long>(m_heard);
}

bool AlsaOutput::waitHeard()
{
    m_stream->pause(heardPoll);
    return true;
}

void AlsaOutput::discard()
{
    m_stream->drop();
    m_frames = 0;
    m_dropped = 0;
    m_heard = 0;
    m_emptySince.reset();
}
