#include "AlsaDriver.h"

#include "AlsaMixer.h"
#include "AlsaPcm.h"
#include "WaveInDevice.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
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

} // namespace

// alsa-lib handles are not safe to share between threads: apart from open
// and close, every snd_pcm_* call on m_pcm is made on the device thread.
class AlsaInput : public WaveInDevice
{
public:
    AlsaInput(AlsaDriver& driver, Pcm pcm, FileDescriptor wakeFd, const WAVEFORMATEX& format)
        : WaveInDevice(format), m_driver(driver), m_pcm(std::move(pcm)),
          m_wakeFd(std::move(wakeFd)), m_frameBytes(format.nBlockAlign),
          m_rate(format.nSamplesPerSec)
    {
        holdFullBlocks();
    }
    ~AlsaInput() override { shutdown(); }

protected:
    bool startCapture() override
    {
        m_spill.clear();
        m_recoveries = 0;
        m_lastProgress = std::chrono::steady_clock::now();
        return snd_pcm_start(m_pcm.get()) >= 0;
    }

    void stopCapture() override
    {
        snd_pcm_drop(m_pcm.get());
        snd_pcm_prepare(m_pcm.get());
        m_spill.clear();
    }

    long capture(char* dst, std::size_t bytes) override;

    void wake() override { wakeUp(m_wakeFd); }

private:
    bool sleepUntilPeriod();
    bool recover(int error);
    long takeSpill(char* dst, std::size_t bytes);

    AlsaDriver& m_driver;
    const Pcm m_pcm;
    const FileDescriptor m_wakeFd;
    const std::size_t m_frameBytes;
    const unsigned m_rate;
    // The rest of a frame split across blocks whose size is no multiple of
    // the frame size; it leads the next block.
    std::vector<char> m_spill;
    int m_recoveries = 0;
    // The last frame read or (re)start: the stall limit counts from here.
    std::chrono::steady_clock::time_point m_lastProgress;
};

long AlsaInput::takeSpill(char* dst, std::size_t bytes)
{
    const std::size_t count = std::min(bytes, m_spill.size());
    std::memcpy(dst, m_spill.data(), count);
    m_spill.erase(m_spill.begin(), m_spill.begin() + static_cast<std::ptrdiff_t>(count));
    return static_cast<long>(count);
}

long AlsaInput::capture(char* dst, std::size_t bytes)
{
    if (!m_spill.empty()) return takeSpill(dst, bytes);
    for (;;) {
        char* target = dst;
        snd_pcm_uframes_t wanted = bytes / m_frameBytes;
        if (wanted == 0) {
            m_spill.resize(m_frameBytes);
            target = m_spill.data();
            wanted = 1;
        }
        const snd_pcm_sframes_t frames = snd_pcm_readi(m_pcm.get(), target, wanted);
        if (frames > 0) {
            m_recoveries = 0;
            m_lastProgress = std::chrono::steady_clock::now();
            if (target != dst) return takeSpill(dst, bytes);
            return static_cast<long>(static_cast<std::size_t>(frames) * m_frameBytes);
        }
        m_spill.clear();
        if (frames == 0 || frames == -EAGAIN) {
            const auto stalled = [this] {
                return std::chrono::steady_clock::now() - m_lastProgress > stallLimit;
            };
            switch (waitForStream(m_pcm.get(), m_wakeFd, POLLIN, stalled,
                                  [this] { return sleepUntilPeriod(); })) {
            case PcmWait::Ready:
                continue;
            case PcmWait::Woken:
                return 0;
            case PcmWait::Failed:
                return -1;
            }
        }
        if (!recover(static_cast<int>(frames))) return -1;
    }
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
    // restarts counts as an overrun.
    if (snd_pcm_prepare(pcm) < 0 || snd_pcm_start(pcm) < 0) return false;
    ++m_driver.m_overruns;
    m_lastProgress = std::chrono::steady_clock::now();
    return true;
}

// Some plugins (PulseAudio's among them) make their descriptor ready for
// every fragment the server sends, long before a period is there: sleep for
// the rest of the period instead of waking per fragment. False when woken.
bool AlsaInput::sleepUntilPeriod()
{
    snd_pcm_uframes_t bufferSize = 0;
    snd_pcm_uframes_t periodSize = 0;
    const snd_pcm_sframes_t avail = snd_pcm_avail_update(m_pcm.get());
    if (avail < 0 || snd_pcm_get_params(m_pcm.get(), &bufferSize, &periodSize) < 0) return true;
    const auto missing = static_cast<snd_pcm_sframes_t>(periodSize) - avail;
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
