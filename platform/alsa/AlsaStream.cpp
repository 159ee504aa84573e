#include "alsa/AlsaStream.h"

#include "alsa/AlsaError.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <string>
#include <sys/eventfd.h>
#include <unistd.h>
#include <vector>

namespace
{

// A running stream that moves nothing while it is waited on for this long is
// gone for good: a device or a sound server never pauses a capture stream,
// and a sink plays what it holds.
constexpr auto stallLimit = std::chrono::seconds(10);
// A poll counts toward the stall limit for its timeout and this much more at
// most: a process stopped meanwhile did not wait on its stream.
constexpr auto pollSlack = std::chrono::milliseconds(20);
// Recoveries in a row without a frame in between mean the device is gone.
constexpr int recoveryLimit = 8;
// poll() wakes this often to notice a stream that stopped without telling.
constexpr int pollMilliseconds = 500;
// The longest sleep for the rest of a period.
constexpr int longestSleepMilliseconds = 500;
// A suspended device is given a second to resume: 50 tries, 20 ms apart.
constexpr int resumeTries = 50;
constexpr useconds_t resumeIntervalMicroseconds = 20'000;

struct CtlClose {
    void operator()(snd_ctl_t* ctl) const { snd_ctl_close(ctl); }
};
using Ctl = std::unique_ptr<snd_ctl_t, CtlClose>;

snd_pcm_stream_t stream(PcmDirection direction)
{
    return direction == PcmDirection::Capture ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK;
}

// A hardware device: the PCM that reaches it ("plughw:C,D", so that ALSA
// converts whatever the hardware lacks), and its card's and its own names.
struct HardwareDevice {
    std::string pcm;
    std::string name;
};

// The hardware devices that have `stream`.
std::vector<HardwareDevice> hardwareDevices(snd_pcm_stream_t stream)
{
    std::vector<HardwareDevice> devices;
    int card = -1;
    while (snd_card_next(&card) == 0 && card >= 0) {
        snd_ctl_t* raw = nullptr;
        if (snd_ctl_open(&raw, ("hw:" + std::to_string(card)).c_str(), 0) < 0) continue;
        Ctl ctl(raw);
        snd_ctl_card_info_t* cardInfo;
        snd_ctl_card_info_alloca(&cardInfo);
        const std::string cardName = snd_ctl_card_info(ctl.get(), cardInfo) == 0
                                         ? snd_ctl_card_info_get_name(cardInfo)
                                         : "card " + std::to_string(card);
        snd_pcm_info_t* info;
        snd_pcm_info_alloca(&info);
        int device = -1;
        while (snd_ctl_pcm_next_device(ctl.get(), &device) == 0 && device >= 0) {
            snd_pcm_info_set_device(info, static_cast<unsigned>(device));
            snd_pcm_info_set_subdevice(info, 0);
            snd_pcm_info_set_stream(info, stream);
            if (snd_ctl_pcm_info(ctl.get(), info) == 0)
                devices.push_back({"plughw:" + std::to_string(card) + "," + std::to_string(device),
                                   cardName + ": " + snd_pcm_info_get_name(info)});
        }
    }
    return devices;
}

// A busy default PCM still exists; only one that cannot be opened at all
// (no server, no card) is left out.
bool defaultExists(snd_pcm_stream_t stream)
{
    snd_pcm_t* raw = nullptr;
    const int error = snd_pcm_open(&raw, "default", stream, SND_PCM_NONBLOCK);
    if (error < 0) return error == -EBUSY;
    snd_pcm_close(raw);
    return true;
}

MMRESULT configure(snd_pcm_t* pcm, PcmDirection direction, const WAVEFORMATEX& format,
                   const PcmTiming& timing, snd_pcm_uframes_t& periodSize)
{
    snd_pcm_hw_params_t* hw;
    snd_pcm_hw_params_alloca(&hw);
    if (int error = snd_pcm_hw_params_any(pcm, hw); error < 0) return openError(error);
    if (snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED) < 0)
        return MMSYSERR_NOTSUPPORTED;
    const snd_pcm_format_t sampleFormat =
        format.wBitsPerSample == 8 ? SND_PCM_FORMAT_U8 : SND_PCM_FORMAT_S16_LE;
    if (snd_pcm_hw_params_set_format(pcm, hw, sampleFormat) < 0 ||
        snd_pcm_hw_params_set_channels(pcm, hw, format.nChannels) < 0 ||
        snd_pcm_hw_params_set_rate(pcm, hw, format.nSamplesPerSec, 0) < 0)
        return WAVERR_BADFORMAT;
    // Sizes are wishes: a device that cannot meet them keeps its own.
    unsigned bufferTime = timing.bufferMicroseconds;
    unsigned periodTime = timing.periodMicroseconds;
    int dir = 0;
    snd_pcm_hw_params_set_buffer_time_near(pcm, hw, &bufferTime, &dir);
    dir = 0;
    snd_pcm_hw_params_set_period_time_near(pcm, hw, &periodTime, &dir);
    if (int error = snd_pcm_hw_params(pcm, hw); error < 0)
        return error == -EINVAL ? WAVERR_BADFORMAT : openError(error);

    snd_pcm_hw_params_get_period_size(hw, &periodSize, &dir);
    snd_pcm_sw_params_t* sw;
    snd_pcm_sw_params_alloca(&sw);
    // A poll wakes the device thread per period. The first frames written
    // start playback, so even output shorter than the buffer is heard.
    const bool playback = direction == PcmDirection::Playback;
    if (snd_pcm_sw_params_current(pcm, sw) < 0 ||
        snd_pcm_sw_params_set_avail_min(pcm, sw, std::max<snd_pcm_uframes_t>(periodSize, 1)) < 0 ||
        (playback && snd_pcm_sw_params_set_start_threshold(pcm, sw, 1) < 0) ||
        snd_pcm_sw_params(pcm, sw) < 0)
        return MMSYSERR_ERROR;
    if (int error = snd_pcm_prepare(pcm); error < 0) return openError(error);
    return MMSYSERR_NOERROR;
}

} // namespace

// The hardware devices keep their numbers (1..) even if "default" itself
// fails to open.
UINT AlsaStream::deviceCount(PcmDirection direction)
{
    const auto hardware = static_cast<UINT>(hardwareDevices(stream(direction)).size());
    return hardware > 0 ? hardware + 1 : (defaultExists(stream(direction)) ? 1 : 0);
}

MMRESULT AlsaStream::deviceName(PcmDirection direction, UINT deviceId, std::string& name)
{
    if (deviceId == 0) {
        name = "default";
        return MMSYSERR_NOERROR;
    }
    const auto hardware = hardwareDevices(::stream(direction));
    if (deviceId > hardware.size()) return MMSYSERR_BADDEVICEID;
    name = hardware[deviceId - 1].name;
    return MMSYSERR_NOERROR;
}

MMRESULT AlsaStream::open(PcmDirection direction, UINT deviceId, const WAVEFORMATEX& format,
                          const PcmTiming& timing, std::unique_ptr<AlsaStream>& stream)
{
    std::string name = "default";
    if (deviceId != WAVE_MAPPER && deviceId != 0) {
        const auto hardware = hardwareDevices(::stream(direction));
        if (deviceId > hardware.size()) return MMSYSERR_BADDEVICEID;
        name = hardware[deviceId - 1].pcm;
    }
    FileDescriptor wakeFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!wakeFd.valid()) return errno == ENOMEM ? MMSYSERR_NOMEM : MMSYSERR_ERROR;
    snd_pcm_t* pcm = nullptr;
    if (int error = snd_pcm_open(&pcm, name.c_str(), ::stream(direction), SND_PCM_NONBLOCK);
        error < 0)
        return openError(error);
    snd_pcm_uframes_t periodFrames = 0;
    if (MMRESULT result = configure(pcm, direction, format, timing, periodFrames)) {
        snd_pcm_close(pcm);
        return result;
    }
    stream.reset(new AlsaStream(direction, pcm, std::move(wakeFd), format, periodFrames));
    return MMSYSERR_NOERROR;
}

AlsaStream::AlsaStream(PcmDirection direction, snd_pcm_t* pcm, FileDescriptor wakeFd,
                       const WAVEFORMATEX& format, std::uint64_t periodFrames)
    : m_direction(direction), m_pcm(pcm), m_wakeFd(std::move(wakeFd)),
      m_frameBytes(format.nBlockAlign), m_rate(format.nSamplesPerSec), m_periodFrames(periodFrames)
{
}

AlsaStream::~AlsaStream()
{
    snd_pcm_close(m_pcm);
}

long AlsaStream::transfer(char* data, std::uint64_t frames)
{
    const snd_pcm_sframes_t moved = m_direction == PcmDirection::Capture
                                        ? snd_pcm_readi(m_pcm, data, frames)
                                        : snd_pcm_writei(m_pcm, data, frames);
    if (moved == -EAGAIN) return 0;
    if (moved > 0) {
        m_recoveries = 0;
        noteProgress();
    }
    return static_cast<long>(moved);
}

long AlsaStream::move(char* data, std::uint64_t frames, const std::function<bool()>& early)
{
    for (;;) {
        const long moved = transfer(data, frames);
        if (moved > 0) return moved;
        if (moved < 0) {
            if (!recover(static_cast<int>(moved))) return -1;
            continue;
        }
        switch (wait(Clock::time_point::max(), early)) {
        case Wait::Ready:
            continue;
        case Wait::Woken:
            return 0;
        case Wait::Failed:
            return -1;
        }
    }
}

bool AlsaStream::recover(int error)
{
    if (++m_recoveries > recoveryLimit) return false;
    if (error == -ESTRPIPE) {
        if (!resumeSuspended() && !restart()) return false;
    } else if (error == -EPIPE) {
        // A lost sound server also shows up as -EPIPE first: only a stream
        // that restarts was overrun (capture: input lost) or ran dry
        // (playback: everything written was heard, nothing is lost).
        if (!restart()) return false;
        if (m_direction == PcmDirection::Capture) ++m_overruns;
    } else {
        return false;
    }
    noteProgress();
    return true;
}

bool AlsaStream::restart()
{
    return snd_pcm_prepare(m_pcm) >= 0 &&
           (m_direction == PcmDirection::Playback || snd_pcm_start(m_pcm) >= 0);
}

bool AlsaStream::resumeSuspended()
{
    int resumed = -EAGAIN;
    for (int tries = 0; tries < resumeTries && resumed == -EAGAIN; ++tries) {
        resumed = snd_pcm_resume(m_pcm);
        if (resumed == -EAGAIN) ::usleep(resumeIntervalMicroseconds);
    }
    return resumed >= 0;
}

bool AlsaStream::start()
{
    m_recoveries = 0;
    m_overruns = 0;
    noteProgress();
    return snd_pcm_start(m_pcm) >= 0;
}

void AlsaStream::drop()
{
    snd_pcm_drop(m_pcm);
    snd_pcm_prepare(m_pcm);
    m_recoveries = 0;
    noteProgress();
}

std::uint64_t AlsaStream::avail() const
{
    return static_cast<std::uint64_t>(std::max<snd_pcm_sframes_t>(snd_pcm_avail(m_pcm), 0));
}

long long AlsaStream::pending() const
{
    // A sink that ran dry played everything; PulseAudio's plugin may still
    // give a delay of a frame or two from rounding, which would never pass.
    if (snd_pcm_state(m_pcm) == SND_PCM_STATE_XRUN) return 0;
    snd_pcm_sframes_t delay = 0;
    const int error = snd_pcm_delay(m_pcm, &delay);
    if (error == -EPIPE) return 0;
    if (error < 0) return -1;
    return std::max<snd_pcm_sframes_t>(delay, 0);
}

bool AlsaStream::ringDrained() const
{
    snd_pcm_uframes_t buffer = 0;
    snd_pcm_uframes_t period = 0;
    return snd_pcm_get_params(m_pcm, &buffer, &period) == 0 &&
           snd_pcm_avail(m_pcm) + 2 * static_cast<snd_pcm_sframes_t>(period) >
               static_cast<snd_pcm_sframes_t>(buffer);
}

void AlsaStream::noteProgress()
{
    m_lastProgress = Clock::now();
    m_waited = {};
    m_countedUntil = m_lastProgress;
}

bool AlsaStream::stalled() const
{
    return m_waited > stallLimit;
}

int AlsaStream::countedPoll(pollfd* fds, std::size_t count, int milliseconds)
{
    const int ready = ::poll(fds, count, milliseconds);
    const auto now = Clock::now();
    m_waited += std::min<Clock::duration>(now - m_countedUntil,
                                          std::chrono::milliseconds(milliseconds) + pollSlack);
    m_countedUntil = now;
    return ready;
}

void AlsaStream::wake()
{
    const std::uint64_t one = 1;
    // The eventfd only fails when its counter is saturated: already awake.
    [[maybe_unused]] ssize_t written = ::write(m_wakeFd.get(), &one, sizeof one);
}

void AlsaStream::forgetWakeUps()
{
    std::uint64_t value;
    [[maybe_unused]] ssize_t drained = ::read(m_wakeFd.get(), &value, sizeof value);
}

bool AlsaStream::sleepRestOfPeriod()
{
    const snd_pcm_sframes_t avail = snd_pcm_avail_update(m_pcm);
    if (avail < 0) return true;
    const auto missing = static_cast<snd_pcm_sframes_t>(m_periodFrames) - avail;
    if (missing <= 0) return true;
    return pause(std::chrono::milliseconds(
        std::clamp(static_cast<int>(missing * 1000 / m_rate), 1, longestSleepMilliseconds)));
}

bool AlsaStream::pause(std::chrono::milliseconds duration)
{
    pollfd wake{m_wakeFd.get(), POLLIN, 0};
    if (countedPoll(&wake, 1, static_cast<int>(duration.count())) > 0 && (wake.revents & POLLIN)) {
        forgetWakeUps();
        return false;
    }
    return true;
}

AlsaStream::Wait AlsaStream::wait(Clock::time_point giveUpAt, const std::function<bool()>& early)
{
    const short events = m_direction == PcmDirection::Capture ? POLLIN : POLLOUT;
    const int count = snd_pcm_poll_descriptors_count(m_pcm);
    if (count <= 0) return Wait::Failed;
    std::vector<pollfd> fds(static_cast<std::size_t>(count) + 1);
    if (snd_pcm_poll_descriptors(m_pcm, fds.data(), static_cast<unsigned>(count)) != count)
        return Wait::Failed;
    pollfd& wake = fds.back();
    wake = {m_wakeFd.get(), POLLIN, 0};
    for (;;) {
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(giveUpAt - Clock::now());
        if (stalled() || left.count() <= 0) return Wait::Failed;
        const int ready =
            countedPoll(fds.data(), fds.size(),
                        static_cast<int>(std::min<long long>(left.count(), pollMilliseconds)));
        if (ready < 0) {
            if (errno == EINTR) continue;
            return Wait::Failed;
        }
        if (wake.revents & POLLIN) {
            forgetWakeUps();
            return Wait::Woken;
        }
        if (ready == 0) {
            // Some streams fall into XRUN or disconnect without making their
            // descriptors ready: let the transfer find out.
            if (snd_pcm_state(m_pcm) != SND_PCM_STATE_RUNNING || snd_pcm_avail(m_pcm) != 0)
                return Wait::Ready;
            continue;
        }
        unsigned short revents = 0;
        if (snd_pcm_poll_descriptors_revents(m_pcm, fds.data(), static_cast<unsigned>(count),
                                             &revents) < 0)
            return Wait::Failed;
        if (revents & (events | POLLERR)) return Wait::Ready;
        if (early && !early()) return Wait::Woken;
    }
}
