/*
 * Finds, opens and configures ALSA PCMs, and supplies the waiting and waking for a thread that
 * moves samples through one. openPcm() turns a device number into an ALSA name, opens it
 * non-blocking, has configure() fix the format, buffer and wake-up threshold, and hands back the
 * PCM together with an eventfd. Since a non-blocking PCM does not wait by itself, waitForStream()
 * polls its descriptors and the eventfd together, so that wakeUp() can end the wait from another
 * thread.
 */
#include "alsa/AlsaPcm.h"

#include "alsa/AlsaError.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <poll.h>
#include <string>
#include <sys/eventfd.h>
#include <unistd.h>

namespace
{

struct CtlClose {
    void operator()(snd_ctl_t* ctl) const { snd_ctl_close(ctl); }
};
using Ctl = std::unique_ptr<snd_ctl_t, CtlClose>;

snd_pcm_stream_t stream(PcmDirection direction)
{
    return direction == PcmDirection::Capture ? SND_PCM_STREAM_CAPTURE : SND_PCM_STREAM_PLAYBACK;
}

// The hardware devices that have `stream`, as "plughw:C,D" so that ALSA
// converts whatever the hardware lacks.
std::vector<std::string> hardwareDevices(snd_pcm_stream_t stream)
{
    // The position in this list plus one is the device number. If card 0 has devices 0 and 3 and
    // card 1 has device 0, then "plughw:0,0", "plughw:0,3" and "plughw:1,0" are 1, 2 and 3. A card
    // whose control does not open is passed over.
    std::vector<std::string> names;
    int card = -1;
    while (snd_card_next(&card) == 0 && card >= 0) {
        snd_ctl_t* raw = nullptr;
        if (snd_ctl_open(&raw, ("hw:" + std::to_string(card)).c_str(), 0) < 0) continue;
        Ctl ctl(raw);
        snd_pcm_info_t* info;
        snd_pcm_info_alloca(&info);
        int device = -1;
        while (snd_ctl_pcm_next_device(ctl.get(), &device) == 0 && device >= 0) {
            snd_pcm_info_set_device(info, static_cast<unsigned>(device));
            snd_pcm_info_set_subdevice(info, 0);
            snd_pcm_info_set_stream(info, stream);
            // The query fails for a device without this direction, which keeps a playback-only
            // device out of the capture list.
            if (snd_ctl_pcm_info(ctl.get(), info) == 0)
                names.push_back("plughw:" + std::to_string(card) + "," + std::to_string(device));
        }
    }
    return names;
}

// A busy default PCM still exists; only one that cannot be opened at all
// (no server, no card) is left out.
bool defaultExists(snd_pcm_stream_t stream)
{
    snd_pcm_t* raw = nullptr;
    // Non-blocking, so that a device in use answers -EBUSY at once instead of holding up the
    // caller.
    const int error = snd_pcm_open(&raw, "default", stream, SND_PCM_NONBLOCK);
    if (error < 0) return error == -EBUSY;
    snd_pcm_close(raw);
    return true;
}

MMRESULT configure(snd_pcm_t* pcm, const WAVEFORMATEX& format, const PcmTiming& timing)
{
    snd_pcm_hw_params_t* hw;
    snd_pcm_hw_params_alloca(&hw);
    // Starts with all configurations the device offers; each call below narrows them, and
    // snd_pcm_hw_params() installs what is left.
    if (int error = snd_pcm_hw_params_any(pcm, hw); error < 0) return openError(error);
    if (snd_pcm_hw_params_set_access(pcm, hw, SND_PCM_ACCESS_RW_INTERLEAVED) < 0)
        return MMSYSERR_NOTSUPPORTED;
    const snd_pcm_format_t sampleFormat =
        format.wBitsPerSample == 8 ? SND_PCM_FORMAT_U8 : SND_PCM_FORMAT_S16_LE;
    // The rate has to be met exactly, not nearly: a device running at another rate would play or
    // record at the wrong speed.
    if (snd_pcm_hw_params_set_format(pcm, hw, sampleFormat) < 0 ||
        snd_pcm_hw_params_set_channels(pcm, hw, format.nChannels) < 0 ||
        snd_pcm_hw_params_set_rate(pcm, hw, format.nSamplesPerSec, 0) < 0)
        return WAVERR_BADFORMAT;
    // Sizes are wishes: a device that cannot meet them keeps its own.
    unsigned bufferTime = timing.bufferMicroseconds;
    // The calls below write back the time they settled on, so they work on copies of the caller's
    // timing.
    unsigned periodTime = timing.periodMicroseconds;
    int dir = 0;
    snd_pcm_hw_params_set_buffer_time_near(pcm, hw, &bufferTime, &dir);
    dir = 0;
    snd_pcm_hw_params_set_period_time_near(pcm, hw, &periodTime, &dir);
    if (int error = snd_pcm_hw_params(pcm, hw); error < 0)
        return error == -EINVAL ? WAVERR_BADFORMAT : openError(error);

    // Asked for after the installation, because the device may have chosen another period than the
    // one wished for. If the query fails, the 0 is raised to 1 below.
    snd_pcm_uframes_t periodSize = 0;
    snd_pcm_hw_params_get_period_size(hw, &periodSize, &dir);
    snd_pcm_sw_params_t* sw;
    snd_pcm_sw_params_alloca(&sw);
    // A poll wakes the device thread per period. Without startOnWrite the
    // device thread starts the stream itself; with it, the first frames
    // written start it, so even output shorter than the buffer is heard.
    if (snd_pcm_sw_params_current(pcm, sw) < 0 ||
        snd_pcm_sw_params_set_avail_min(pcm, sw, std::max<snd_pcm_uframes_t>(periodSize, 1)) < 0 ||
        (timing.startOnWrite && snd_pcm_sw_params_set_start_threshold(pcm, sw, 1) < 0) ||
        snd_pcm_sw_params(pcm, sw) < 0)
        return MMSYSERR_ERROR;
    if (int error = snd_pcm_prepare(pcm); error < 0) return openError(error);
    return MMSYSERR_NOERROR;
}

} // namespace

void PcmClose::operator()(snd_pcm_t* pcm) const
{
    snd_pcm_close(pcm);
}

// The hardware devices keep their numbers (1..) even if "default" itself
// fails to open.
UINT pcmDeviceCount(PcmDirection direction)
{
    // Three hardware devices give 4, with "default" as device 0. "default" is probed only when
    // there is no hardware device.
    const auto hardware = static_cast<UINT>(hardwareDevices(stream(direction)).size());
    return hardware > 0 ? hardware + 1 : (defaultExists(stream(direction)) ? 1 : 0);
}

MMRESULT openPcm(PcmDirection direction, UINT deviceId, const WAVEFORMATEX& format,
                 const PcmTiming& timing, Pcm& pcm, FileDescriptor& wakeFd)
{
    std::string name = "default";
    // WAVE_MAPPER and 0 both mean "default"; other numbers index a list read anew on each call.
    if (deviceId != WAVE_MAPPER && deviceId != 0) {
        const auto hardware = hardwareDevices(stream(direction));
        if (deviceId > hardware.size()) return MMSYSERR_BADDEVICEID;
        name = hardware[deviceId - 1];
    }
    // Non-blocking, so that drainWakeUps() returns at once when nobody has called wakeUp().
    FileDescriptor fd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (fd.get() < 0) return errno == ENOMEM ? MMSYSERR_NOMEM : MMSYSERR_ERROR;
    snd_pcm_t* raw = nullptr;
    if (int error = snd_pcm_open(&raw, name.c_str(), stream(direction), SND_PCM_NONBLOCK);
        error < 0)
        return openError(error);
    // Owned from here on, so a failed configure() closes it. `pcm` and `wakeFd` are assigned only
    // after everything succeeded and otherwise keep what they held.
    Pcm opened(raw);
    if (MMRESULT result = configure(opened.get(), format, timing)) return result;
    pcm = std::move(opened);
    wakeFd = std::move(fd);
    return MMSYSERR_NOERROR;
}

void wakeUp(const FileDescriptor& wakeFd)
{
    const std::uint64_t one = 1;
    // The eventfd only fails when its counter is saturated: already awake.
    [[maybe_unused]] ssize_t written = ::write(wakeFd.get(), &one, sizeof one);
}

void drainWakeUps(const FileDescriptor& wakeFd)
{
    // One read takes the whole counter and sets it to 0, so several wakeUp() calls before it count
    // as one. With none pending the read fails and the value goes unused.
    std::uint64_t value;
    [[maybe_unused]] ssize_t drained = ::read(wakeFd.get(), &value, sizeof value);
}

bool resumeSuspended(snd_pcm_t* pcm)
{
    int resumed = -EAGAIN;
    // -EAGAIN means the device is still resuming. 50 tries with 20 ms between them wait about a
    // second; false then covers both that time-out and a device that cannot resume.
    for (int tries = 0; tries < 50 && resumed == -EAGAIN; ++tries) {
        resumed = snd_pcm_resume(pcm);
        if (resumed == -EAGAIN) ::usleep(20'000);
    }
    return resumed >= 0;
}

// Ready tells the caller to try its transfer, which may still find an error. Woken comes from
// wakeUp() or from `early` returning false, and Failed from an error or from reaching `giveUpAt`.
PcmWait waitForStream(snd_pcm_t* pcm, const FileDescriptor& wakeFd, short events,
                      std::chrono::steady_clock::time_point giveUpAt,
                      const std::function<bool()>& early)
{
    // poll() wakes this often to notice a stream that stopped without telling.
    constexpr int pollMilliseconds = 500;
    const int count = snd_pcm_poll_descriptors_count(pcm);
    if (count <= 0) return PcmWait::Failed;
    // The extra last entry is for the eventfd; ALSA is given only the first `count`.
    std::vector<pollfd> fds(static_cast<std::size_t>(count) + 1);
    if (snd_pcm_poll_descriptors(pcm, fds.data(), static_cast<unsigned>(count)) != count)
        return PcmWait::Failed;
    pollfd& wake = fds.back();
    wake = {wakeFd.get(), POLLIN, 0};
    for (;;) {
        // Rounded up, so that a remaining 0.4 ms polls for 1 ms instead of giving up early. With
        // 1200 ms left and nothing happening, the polls last 500, 500 and 200 ms.
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(
            giveUpAt - std::chrono::steady_clock::now());
        if (left.count() <= 0) return PcmWait::Failed;
        const int ready =
            ::poll(fds.data(), fds.size(),
                   static_cast<int>(std::min<long long>(left.count(), pollMilliseconds)));
        if (ready < 0) {
            if (errno == EINTR) continue;
            return PcmWait::Failed;
        }
        // Looked at before the stream, so a wake-up wins when both are ready. It is drained here,
        // or the next wait would end at once.
        if (wake.revents & POLLIN) {
            drainWakeUps(wakeFd);
            return PcmWait::Woken;
        }
        if (ready == 0) {
            // Some streams fall into XRUN or disconnect without making their
            // descriptors ready: let the transfer find out.
            if (snd_pcm_state(pcm) != SND_PCM_STATE_RUNNING || snd_pcm_avail(pcm) != 0)
                return PcmWait::Ready;
            continue;
        }
        // The raw descriptor events need not be the stream's own: a plugin may signal playback
        // space through a readable descriptor, so ALSA translates them.
        unsigned short revents = 0;
        if (snd_pcm_poll_descriptors_revents(pcm, fds.data(), static_cast<unsigned>(count),
                                             &revents) < 0)
            return PcmWait::Failed;
        // POLLERR counts as ready, so that the transfer meets the error and returns its code.
        if (revents & (events | POLLERR)) return PcmWait::Ready;
        // Reached when a descriptor was ready but the stream was not. `early` can pause here
        // before the next poll, which might otherwise return immediately.
        if (early && !early()) return PcmWait::Woken;
    }
}
