#include "AlsaDriver.h"

#include "AlsaError.h"
#include "AlsaMixer.h"
#include "WaveInDevice.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <memory>
#include <poll.h>
#include <string>
#include <sys/eventfd.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace
{

// About 2 s of buffer rides out a main thread that is late to hand over
// blocks. Each period wakes the device thread (and, behind a sound server,
// costs a round of messages): a quarter second keeps a take's CPU time at
// arecord's while a stop still wakes the thread at once.
constexpr unsigned bufferMicroseconds = 2'000'000;
constexpr unsigned periodMicroseconds = 250'000;
// poll() wakes this often to notice a stream that stopped without telling.
constexpr int pollMilliseconds = 500;
// A running stream that delivers nothing for this long is gone for good
// (a real device or a sound server never pauses a capture stream).
constexpr auto stallLimit = std::chrono::seconds(10);
// Recoveries in a row without a frame in between mean the device is gone.
constexpr int recoveryLimit = 8;

struct PcmClose {
    void operator()(snd_pcm_t* pcm) const { snd_pcm_close(pcm); }
};
using Pcm = std::unique_ptr<snd_pcm_t, PcmClose>;

struct CtlClose {
    void operator()(snd_ctl_t* ctl) const { snd_ctl_close(ctl); }
};
using Ctl = std::unique_ptr<snd_ctl_t, CtlClose>;

class FileDescriptor
{
public:
    explicit FileDescriptor(int fd = -1) : m_fd(fd) {}
    ~FileDescriptor()
    {
        if (m_fd >= 0) ::close(m_fd);
    }
    FileDescriptor(FileDescriptor&& other) noexcept : m_fd(std::exchange(other.m_fd, -1)) {}
    FileDescriptor& operator=(FileDescriptor&&) = delete;
    int get() const { return m_fd; }

private:
    int m_fd;
};

// The hardware devices that have `stream`, as "plughw:C,D" so that ALSA
// converts whatever the hardware lacks.
std::vector<std::string> hardwareDevices(snd_pcm_stream_t stream)
{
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
    const int error = snd_pcm_open(&raw, "default", stream, SND_PCM_NONBLOCK);
    if (error < 0) return error == -EBUSY;
    snd_pcm_close(raw);
    return true;
}

// Device 0 is "default" whenever any device exists, so the hardware devices
// keep their numbers (1..) even if "default" itself fails to open.
UINT deviceCount(snd_pcm_stream_t stream)
{
    const auto hardware = static_cast<UINT>(hardwareDevices(stream).size());
    return hardware > 0 ? hardware + 1 : (defaultExists(stream) ? 1 : 0);
}

MMRESULT configure(snd_pcm_t* pcm, const WAVEFORMATEX& format)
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
    unsigned bufferTime = bufferMicroseconds;
    unsigned periodTime = periodMicroseconds;
    int dir = 0;
    snd_pcm_hw_params_set_buffer_time_near(pcm, hw, &bufferTime, &dir);
    dir = 0;
    snd_pcm_hw_params_set_period_time_near(pcm, hw, &periodTime, &dir);
    if (int error = snd_pcm_hw_params(pcm, hw); error < 0)
        return error == -EINVAL ? WAVERR_BADFORMAT : openError(error);

    snd_pcm_uframes_t periodSize = 0;
    snd_pcm_hw_params_get_period_size(hw, &periodSize, &dir);
    snd_pcm_sw_params_t* sw;
    snd_pcm_sw_params_alloca(&sw);
    // The device thread starts the stream itself; a poll wakes it per period.
    if (snd_pcm_sw_params_current(pcm, sw) < 0 ||
        snd_pcm_sw_params_set_avail_min(pcm, sw, std::max<snd_pcm_uframes_t>(periodSize, 1)) < 0 ||
        snd_pcm_sw_params(pcm, sw) < 0)
        return MMSYSERR_ERROR;
    if (int error = snd_pcm_prepare(pcm); error < 0) return openError(error);
    return MMSYSERR_NOERROR;
}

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

    void wake() override
    {
        const std::uint64_t one = 1;
        // The eventfd only fails when its counter is saturated: already awake.
        [[maybe_unused]] ssize_t written = ::write(m_wakeFd.get(), &one, sizeof one);
    }

private:
    enum class Wait { Ready, Woken, Failed };
    Wait waitForInput();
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
            switch (waitForInput()) {
            case Wait::Ready:
                continue;
            case Wait::Woken:
                return 0;
            case Wait::Failed:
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
        // Suspended: resume where the driver can, start afresh where not.
        int resumed = -EAGAIN;
        for (int tries = 0; tries < 50 && resumed == -EAGAIN; ++tries) {
            resumed = snd_pcm_resume(pcm);
            if (resumed == -EAGAIN) ::usleep(20'000);
        }
        if (resumed < 0 && (snd_pcm_prepare(pcm) < 0 || snd_pcm_start(pcm) < 0)) return false;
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

AlsaInput::Wait AlsaInput::waitForInput()
{
    snd_pcm_t* pcm = m_pcm.get();
    const int count = snd_pcm_poll_descriptors_count(pcm);
    if (count <= 0) return Wait::Failed;
    std::vector<pollfd> fds(static_cast<std::size_t>(count) + 1);
    if (snd_pcm_poll_descriptors(pcm, fds.data(), static_cast<unsigned>(count)) != count)
        return Wait::Failed;
    pollfd& wakeFd = fds.back();
    wakeFd = {m_wakeFd.get(), POLLIN, 0};
    for (;;) {
        if (std::chrono::steady_clock::now() - m_lastProgress > stallLimit) return Wait::Failed;
        const int ready = ::poll(fds.data(), fds.size(), pollMilliseconds);
        if (ready < 0) {
            if (errno == EINTR) continue;
            return Wait::Failed;
        }
        if (wakeFd.revents & POLLIN) {
            std::uint64_t value;
            [[maybe_unused]] ssize_t drained = ::read(m_wakeFd.get(), &value, sizeof value);
            return Wait::Woken;
        }
        if (ready == 0) {
            // Some streams fall into XRUN or disconnect without making their
            // descriptors ready: let the read find out.
            if (snd_pcm_state(pcm) != SND_PCM_STATE_RUNNING || snd_pcm_avail(pcm) != 0)
                return Wait::Ready;
            continue;
        }
        unsigned short revents = 0;
        if (snd_pcm_poll_descriptors_revents(pcm, fds.data(), static_cast<unsigned>(count),
                                             &revents) < 0)
            return Wait::Failed;
        // On POLLERR the read that follows reports what went wrong.
        if (revents & (POLLIN | POLLERR)) return Wait::Ready;
        if (!sleepUntilPeriod()) return Wait::Woken;
    }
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
        std::clamp(static_cast<int>(missing * 1000 / m_rate), 1, pollMilliseconds);
    pollfd wakeFd{m_wakeFd.get(), POLLIN, 0};
    if (::poll(&wakeFd, 1, milliseconds) > 0 && (wakeFd.revents & POLLIN)) {
        std::uint64_t value;
        [[maybe_unused]] ssize_t drained = ::read(m_wakeFd.get(), &value, sizeof value);
        return false;
    }
    return true;
}

UINT AlsaDriver::inputDeviceCount()
{
    return deviceCount(SND_PCM_STREAM_CAPTURE);
}

UINT AlsaDriver::outputDeviceCount()
{
    return deviceCount(SND_PCM_STREAM_PLAYBACK);
}

MMRESULT AlsaDriver::openInput(UINT deviceId, const WAVEFORMATEX& format,
                               std::unique_ptr<WaveInDevice>& device)
{
    std::string name = "default";
    if (deviceId != WAVE_MAPPER && deviceId != 0) {
        const auto hardware = hardwareDevices(SND_PCM_STREAM_CAPTURE);
        if (deviceId > hardware.size()) return MMSYSERR_BADDEVICEID;
        name = hardware[deviceId - 1];
    }
    FileDescriptor wakeFd(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (wakeFd.get() < 0) return errno == ENOMEM ? MMSYSERR_NOMEM : MMSYSERR_ERROR;
    snd_pcm_t* raw = nullptr;
    if (int error = snd_pcm_open(&raw, name.c_str(), SND_PCM_STREAM_CAPTURE, SND_PCM_NONBLOCK);
        error < 0)
        return openError(error);
    Pcm pcm(raw);
    if (MMRESULT result = configure(pcm.get(), format)) return result;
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
