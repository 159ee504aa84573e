#include "alsa/AlsaOutput.h"

#include "alsa/AlsaDriver.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cerrno>
#include <poll.h>

namespace
{

// A moderate buffer: a reset silences the sink at once, and a main thread
// that hands over the next block less than this late leaves no gap.
constexpr PcmTiming playbackTiming{500'000, 50'000, true};
// How often a wait for the sink to play looks at ALSA's delay.
constexpr int heardPollMilliseconds = 20;
// A sink that plays nothing of what it holds for this long is gone.
constexpr auto stallLimit = std::chrono::seconds(5);
// Recoveries in a row without a frame in between mean the device is gone.
constexpr int recoveryLimit = 8;

} // namespace

AlsaOutput::AlsaOutput(Pcm pcm, FileDescriptor wakeFd, const WAVEFORMATEX& format)
    : WaveOutDevice(format), m_pcm(std::move(pcm)), m_wakeFd(std::move(wakeFd)),
      m_frameBytes(format.nBlockAlign), m_lastProgress(std::chrono::steady_clock::now())
{
}

AlsaOutput::~AlsaOutput()
{
    shutdown();
}

void AlsaOutput::wake()
{
    wakeUp(m_wakeFd);
}

long AlsaOutput::play(const char* src, std::size_t bytes)
{
    const snd_pcm_uframes_t frames = bytes / m_frameBytes;
    if (frames == 0) {
        // The end of a stream whose size is no multiple of the frame size:
        // half a frame cannot be played, and what follows (a replay from the
        // start) begins on a whole frame again.
        m_dropped += bytes;
        return static_cast<long>(bytes);
    }
    for (;;) {
        const snd_pcm_sframes_t written = snd_pcm_writei(m_pcm.get(), src, frames);
        if (written > 0) {
            m_frames += static_cast<std::uint64_t>(written);
            m_recoveries = 0;
            m_lastProgress = std::chrono::steady_clock::now();
            return static_cast<long>(static_cast<std::size_t>(written) * m_frameBytes);
        }
        if (written == 0 || written == -EAGAIN) {
            switch (waitForStream(m_pcm.get(), m_wakeFd, POLLOUT, m_lastProgress + stallLimit)) {
            case PcmWait::Ready:
                continue;
            case PcmWait::Woken:
                return 0;
            case PcmWait::Failed:
                return -1;
            }
        }
        if (!recover(static_cast<int>(written))) return -1;
    }
}

bool AlsaOutput::recover(int error)
{
    if (++m_recoveries > recoveryLimit) return false;
    snd_pcm_t* pcm = m_pcm.get();
    if (error == -ESTRPIPE) {
        return resumeSuspended(pcm) || snd_pcm_prepare(pcm) >= 0;
    }
    // An underrun: the sink ran dry because the next block came late. All
    // that was written has been played; the next write starts it again.
    return error == -EPIPE && snd_pcm_prepare(pcm) >= 0;
}

bool AlsaOutput::stalled() const
{
    return std::chrono::steady_clock::now() - m_lastProgress > stallLimit;
}

long long AlsaOutput::heard()
{
    const std::uint64_t taken = m_frames * m_frameBytes + m_dropped;
    if (m_heard == taken) return static_cast<long long>(m_heard);
    snd_pcm_sframes_t delay = 0;
    const int error = snd_pcm_delay(m_pcm.get(), &delay);
    if (error == -EPIPE)
        delay = 0; // ran dry: everything written was played
    else if (error < 0)
        return -1;
    const auto pending =
        static_cast<std::uint64_t>(std::clamp<snd_pcm_sframes_t>(delay, 0, m_frames));
    const std::uint64_t now = (m_frames - pending) * m_frameBytes + m_dropped;
    if (now > m_heard) {
        m_heard = now;
        m_lastProgress = std::chrono::steady_clock::now();
    } else if (stalled()) {
        return -1;
    }
    return static_cast<long long>(m_heard);
}

bool AlsaOutput::waitHeard()
{
    pollfd wakeFd{m_wakeFd.get(), POLLIN, 0};
    if (::poll(&wakeFd, 1, heardPollMilliseconds) < 0 && errno != EINTR) return false;
    if (wakeFd.revents & POLLIN) drainWakeUps(m_wakeFd);
    return true;
}

void AlsaOutput::discard()
{
    snd_pcm_drop(m_pcm.get());
    snd_pcm_prepare(m_pcm.get());
    m_frames = 0;
    m_dropped = 0;
    m_heard = 0;
    m_recoveries = 0;
    m_lastProgress = std::chrono::steady_clock::now();
}

MMRESULT AlsaDriver::openOutput(UINT deviceId, const WAVEFORMATEX& format,
                                std::unique_ptr<WaveOutDevice>& device)
{
    Pcm pcm;
    FileDescriptor wakeFd;
    if (MMRESULT result =
            openPcm(PcmDirection::Playback, deviceId, format, playbackTiming, pcm, wakeFd))
        return result;
    device = std::make_unique<AlsaOutput>(std::move(pcm), std::move(wakeFd), format);
    return MMSYSERR_NOERROR;
}
