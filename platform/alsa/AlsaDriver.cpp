#include "alsa/AlsaDriver.h"

#include "alsa/AlsaMixer.h"
#include "alsa/AlsaPcm.h"
#include "driver/InputClock.h"
#include "driver/WaveInDevice.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <optional>
#include <poll.h>
#include <string>
#include <utility>
#include <vector>

namespace
{

// About 2 s of buffer rides out a main thread that is late to hand over
// blocks. Each period wakes the device thread (and, behind a sound server,
// costs a round of messages), while input still in the server when a take
// stops is lost to it: 125 ms (what arecord asks for) weighs the two.
constexpr PcmTiming captureTiming{2'000'000, 125'000, false};
// The longest sleep for the rest of a period.
constexpr int longestSleepMilliseconds = 500;
// A running stream that delivers nothing for this long is gone for good
// (a real device or a sound server never pauses a capture stream).
constexpr auto stallLimit = std::chrono::seconds(10);
// Recoveries in a row without a frame in between mean the device is gone.
constexpr int recoveryLimit = 8;

// How long the end of input waits for more that is due: a sound server
// sends a period's worth at a time, and its fragments arrive a little late.
std::chrono::microseconds collectWait(std::uint64_t periodFrames, unsigned rate)
{
    return std::chrono::microseconds(periodFrames * 1'000'000 / rate) +
           std::chrono::milliseconds(50);
}
// The longest the end of input takes: after the main thread stalled for a
// minute, a sound server hands the rest of its backlog over at little more
// than real time (60 s of 16-bit stereo at 22050 Hz took 11 s). What has
// not come by then is counted as lost.
constexpr auto collectLimit = std::chrono::seconds(5);

} // namespace

// alsa-lib handles are not safe to share between threads: apart from open
// and close, every snd_pcm_* call on m_pcm is made on the device thread.
class AlsaInput : public WaveInDevice
{
public:
    AlsaInput(AlsaDriver& driver, Pcm pcm, FileDescriptor wakeFd, const WAVEFORMATEX& format)
        : WaveInDevice(format), m_driver(driver), m_pcm(std::move(pcm)),
          m_wakeFd(std::move(wakeFd)), m_frameBytes(format.nBlockAlign),
          m_rate(format.nSamplesPerSec), m_periodFrames(periodFrames(m_pcm.get())),
          m_clock(m_rate, m_periodFrames)
    {
        holdFullBlocks();
    }
    ~AlsaInput() override { shutdown(); }

protected:
    bool startCapture() override
    {
        m_spill.clear();
        m_recoveries = 0;
        m_overrunsSinceStart = 0;
        m_read = 0;
        m_failed = false;
        m_stopAt.reset();
        m_lastProgress = std::chrono::steady_clock::now();
        m_clock.start(m_lastProgress);
        return snd_pcm_start(m_pcm.get()) >= 0;
    }

    void stopCapture() override;
    long capture(char* dst, std::size_t bytes) override;
    long collect(char* dst, std::size_t bytes) override;

    std::uint64_t framesDue() override { return m_clock.due(std::chrono::steady_clock::now()); }

    void wake() override { wakeUp(m_wakeFd); }

private:
    static std::uint64_t periodFrames(snd_pcm_t* pcm);
    // Frames the stream holds ready to be read.
    std::uint64_t held() const
    {
        return static_cast<std::uint64_t>(
            std::max<snd_pcm_sframes_t>(snd_pcm_avail(m_pcm.get()), 0));
    }
    // Reads what the stream holds, up to `bytes`: the count, 0 when it holds
    // nothing, or a negative ALSA error.
    long readHeld(char* dst, std::size_t bytes);
    long fail()
    {
        m_failed = true;
        return -1;
    }
    bool sleepUntilPeriod();
    bool recover(int error);
    long takeSpill(char* dst, std::size_t bytes);

    AlsaDriver& m_driver;
    const Pcm m_pcm;
    const FileDescriptor m_wakeFd;
    const std::size_t m_frameBytes;
    const unsigned m_rate;
    const std::uint64_t m_periodFrames;
    // The rest of a frame split across blocks whose size is no multiple of
    // the frame size; it leads the next block.
    std::vector<char> m_spill;
    int m_recoveries = 0;
    std::uint64_t m_overrunsSinceStart = 0;
    // The last frame read or (re)start: the stall limit counts from here.
    std::chrono::steady_clock::time_point m_lastProgress;
    // Frames read since the start, held against the stream's clock.
    std::uint64_t m_read = 0;
    InputClock m_clock;
    bool m_failed = false;
    // The moment input ended (waveInEndInput, or a reset without it), and
    // the frames due by then.
    std::optional<std::chrono::steady_clock::time_point> m_stopAt;
    std::uint64_t m_collectUntil = 0;
};

std::uint64_t AlsaInput::periodFrames(snd_pcm_t* pcm)
{
    snd_pcm_uframes_t bufferSize = 0;
    snd_pcm_uframes_t periodSize = 0;
    if (snd_pcm_get_params(pcm, &bufferSize, &periodSize) < 0) return 0;
    return periodSize;
}

long AlsaInput::takeSpill(char* dst, std::size_t bytes)
{
    const std::size_t count = std::min(bytes, m_spill.size());
    std::memcpy(dst, m_spill.data(), count);
    m_spill.erase(m_spill.begin(), m_spill.begin() + static_cast<std::ptrdiff_t>(count));
    return static_cast<long>(count);
}

long AlsaInput::readHeld(char* dst, std::size_t bytes)
{
    if (!m_spill.empty()) return takeSpill(dst, bytes);
    char* target = dst;
    snd_pcm_uframes_t wanted = bytes / m_frameBytes;
    if (wanted == 0) {
        m_spill.resize(m_frameBytes);
        target = m_spill.data();
        wanted = 1;
    }
    const snd_pcm_sframes_t frames = snd_pcm_readi(m_pcm.get(), target, wanted);
    if (frames <= 0) {
        m_spill.clear();
        return frames == -EAGAIN ? 0 : static_cast<long>(frames);
    }
    m_recoveries = 0;
    m_lastProgress = std::chrono::steady_clock::now();
    m_read += static_cast<std::uint64_t>(frames);
    // Once input ended, what is due stays what it was at that moment.
    if (!m_stopAt) m_clock.observe(m_lastProgress, m_read + held());
    if (target != dst) return takeSpill(dst, bytes);
    return static_cast<long>(static_cast<std::size_t>(frames) * m_frameBytes);
}

long AlsaInput::capture(char* dst, std::size_t bytes)
{
    for (;;) {
        const long count = readHeld(dst, bytes);
        if (count > 0) return count;
        if (count == 0) {
            switch (waitForStream(m_pcm.get(), m_wakeFd, POLLIN, m_lastProgress + stallLimit,
                                  [this] { return sleepUntilPeriod(); })) {
            case PcmWait::Ready:
                continue;
            case PcmWait::Woken:
                return 0;
            case PcmWait::Failed:
                return fail();
            }
        }
        if (!recover(static_cast<int>(count))) return fail();
    }
}

// Everything due by the moment input ends: what the stream holds (after a
// stalled main thread, seconds of it) is read without waiting, and what is
// still on its way (behind a sound server, up to a fragment) is waited for,
// a period and a little more at most. Nothing later is taken.
long AlsaInput::collect(char* dst, std::size_t bytes)
{
    if (m_failed) return 0;
    if (!m_stopAt) {
        m_stopAt = std::chrono::steady_clock::now();
        drainWakeUps(m_wakeFd);
        m_clock.observe(*m_stopAt, m_read + held());
        m_collectUntil = m_clock.due(*m_stopAt);
    }
    if (!m_spill.empty()) return takeSpill(dst, bytes);
    const auto limit = *m_stopAt + collectLimit;
    while (m_read < m_collectUntil && std::chrono::steady_clock::now() < limit) {
        const auto giveUpAt = std::min(
            std::max(*m_stopAt, m_lastProgress) + collectWait(m_periodFrames, m_rate), limit);
        const long count =
            readHeld(dst, std::min<std::uint64_t>(bytes, (m_collectUntil - m_read) * m_frameBytes));
        if (count != 0) return std::max(count, 0L);
        if (waitForStream(m_pcm.get(), m_wakeFd, POLLIN, giveUpAt) != PcmWait::Ready) break;
    }
    return 0;
}

// Input the clock says was due by the end of input (or by now) and never
// arrived is counted as lost. A stream that failed is not judged here: the
// device is lost, and a loss before its first byte is counted as such.
void AlsaInput::stopCapture()
{
    if (!m_failed) {
        const auto end = m_stopAt.value_or(std::chrono::steady_clock::now());
        if (const std::uint64_t missing = m_clock.missing(end, m_read))
            countLoss(missing,
                      m_overrunsSinceStart > 0 ? WAVEIN_LOSS_OVERRUN : WAVEIN_LOSS_DROPPED);
    }
    snd_pcm_drop(m_pcm.get());
    snd_pcm_prepare(m_pcm.get());
    m_spill.clear();
}

bool AlsaInput::recover(int error)
{
    if (++m_recoveries > recoveryLimit) return false;
    snd_pcm_t* pcm = m_pcm.get();
    if (error == -ESTRPIPE) {
        if (!resumeSuspended(pcm) && (snd_pcm_prepare(pcm) < 0 || snd_pcm_start(pcm) < 0))
            return false;
        m_lastProgress = std::chrono::steady_clock::now();
        return true;
    }
    if (error != -EPIPE) return false;
    // A lost sound server also shows up as -EPIPE first: only a stream that
    // restarts counts as an overrun. What it discarded shows against the
    // clock, which runs on across the restart.
    if (snd_pcm_prepare(pcm) < 0 || snd_pcm_start(pcm) < 0) return false;
    ++m_driver.m_overruns;
    ++m_overrunsSinceStart;
    m_lastProgress = std::chrono::steady_clock::now();
    return true;
}

// Some plugins (PulseAudio's among them) make their descriptor ready for
// every fragment the server sends, long before a period is there: sleep for
// the rest of the period instead of waking per fragment. False when woken.
bool AlsaInput::sleepUntilPeriod()
{
    const snd_pcm_sframes_t avail = snd_pcm_avail_update(m_pcm.get());
    if (avail < 0) return true;
    const auto missing = static_cast<snd_pcm_sframes_t>(m_periodFrames) - avail;
    if (missing <= 0) return true;
    const int milliseconds =
        std::clamp(static_cast<int>(missing * 1000 / m_rate), 1, longestSleepMilliseconds);
    pollfd wakeFd{m_wakeFd.get(), POLLIN, 0};
    if (::poll(&wakeFd, 1, milliseconds) > 0 && (wakeFd.revents & POLLIN)) {
        drainWakeUps(m_wakeFd);
        return false;
    }
    return true;
}

UINT AlsaDriver::inputDeviceCount()
{
    return pcmDeviceCount(PcmDirection::Capture);
}

UINT AlsaDriver::outputDeviceCount()
{
    return pcmDeviceCount(PcmDirection::Playback);
}

MMRESULT AlsaDriver::openInput(UINT deviceId, const WAVEFORMATEX& format,
                               std::unique_ptr<WaveInDevice>& device)
{
    Pcm pcm;
    FileDescriptor wakeFd;
    if (MMRESULT result =
            openPcm(PcmDirection::Capture, deviceId, format, captureTiming, pcm, wakeFd))
        return result;
    device = std::make_unique<AlsaInput>(*this, std::move(pcm), std::move(wakeFd), format);
    return MMSYSERR_NOERROR;
}

UINT AlsaDriver::mixerDeviceCount()
{
    return AlsaMixer::deviceCount();
}

MMRESULT AlsaDriver::mixerCaps(UINT deviceId, std::string& productName, DWORD& destinations)
{
    return AlsaMixer::caps(deviceId, productName, destinations);
}

MMRESULT AlsaDriver::openMixer(UINT deviceId, std::unique_ptr<MixerDevice>& device)
{
    return AlsaMixer::open(deviceId, device);
}
