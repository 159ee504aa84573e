#pragma once
// One ALSA PCM stream, capture or playback, as the input and output devices
// use it: the PCM handle, the descriptor that wakes its waits, one transfer
// that waits for the stream and recovers what can be recovered, and one
// account of its progress that tells a stream gone for good.
//
// alsa-lib handles are not safe to share between threads: apart from opening
// and closing, every call is made on the device's thread, wake() excepted.

#include "posix/FileDescriptor.h"
#include "types/WaveTypes.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

typedef struct _snd_pcm snd_pcm_t;
struct pollfd;

enum class PcmDirection { Capture, Playback };

// Buffer and period wishes: a device that cannot meet them keeps its own.
struct PcmTiming {
    unsigned bufferMicroseconds;
    unsigned periodMicroseconds;
};

class AlsaStream
{
public:
    using Clock = std::chrono::steady_clock;

    // Device 0 is "default" whenever any device exists; 1.. the hardware
    // devices ("plughw:C,D").
    static UINT deviceCount(PcmDirection direction);
    // "default" for device 0; the card's and the device's names as ALSA
    // gives them ("HDA Intel PCH: ALC887-VD Analog") for 1..
    static MMRESULT deviceName(PcmDirection direction, UINT deviceId, std::string& name);
    // Opens device `deviceId` (WAVE_MAPPER, 0, 1..) in `format`, non-blocking
    // with read/write access. A playback stream starts with the first frames
    // written, so even output shorter than the buffer is heard; a capture
    // stream is started by start().
    static MMRESULT open(PcmDirection direction, UINT deviceId, const WAVEFORMATEX& format,
                         const PcmTiming& timing, std::unique_ptr<AlsaStream>& stream);
    ~AlsaStream();
    AlsaStream(const AlsaStream&) = delete;
    AlsaStream& operator=(const AlsaStream&) = delete;

    std::size_t frameBytes() const { return m_frameBytes; }
    unsigned rate() const { return m_rate; }
    std::uint64_t periodFrames() const { return m_periodFrames; }

    // One transfer of up to `frames`, without waiting: the frames moved, 0
    // when the stream has none (or no room) now, or a negative ALSA error.
    long transfer(char* data, std::uint64_t frames);
    // Transfers, waiting for the stream and recovering as needed, until
    // something moved: the frames, 0 when woken, a negative value when the
    // stream is gone (stalled()). `early` as for wait().
    long move(char* data, std::uint64_t frames, const std::function<bool()>& early = {});

    enum class Wait { Ready, Woken, Failed };
    // Waits until the stream is ready for a transfer (an error counts as
    // ready, so the transfer that follows reports it) or wake() is called;
    // Failed once the stream has stalled or `giveUpAt` has passed. `early`
    // runs when the descriptors turned ready before the stream was, and
    // answers false when it was woken meanwhile.
    Wait wait(Clock::time_point giveUpAt, const std::function<bool()>& early = {});
    // Sleeps for `duration` unless woken first (false).
    bool pause(std::chrono::milliseconds duration);
    // Sleeps for the rest of a period unless woken (false): some plugins
    // (PulseAudio's among them) make their descriptor ready for every
    // fragment the server sends, long before a period is there.
    bool sleepRestOfPeriod();

    // Starts a capture stream and begins the progress account afresh.
    bool start();
    // Drops what the stream holds and prepares it for a new start.
    void drop();
    // Frames ready for a transfer: held input, or room for output.
    std::uint64_t avail() const;
    // Frames written and not yet heard: 0 when the sink ran dry, negative
    // when that cannot be told (the stream is gone).
    long long pending() const;
    // The ring holds less than two periods: the rest of what pending()
    // counts is inside the sound server. (PipeWire's pulse server gives the
    // last few hundred frames of room back only as the next write comes.)
    bool ringDrained() const;

    // The last frame moved or heard, or the last (re)start.
    void noteProgress();
    Clock::time_point lastProgress() const { return m_lastProgress; }
    // The stream made no progress while the device thread waited on it for
    // the stall limit: it is gone for good. A process that was stopped
    // meanwhile (SIGSTOP, a swapping machine) did not wait on it then, so
    // it finds its stream as it left it.
    bool stalled() const;
    // Overruns the stream recovered from since its last start: input lost.
    std::uint64_t overruns() const { return m_overruns; }

    // Makes a wait under way (or the next one) return soon. Any thread.
    void wake();
    // Forgets wake-ups no wait has seen yet.
    void forgetWakeUps();

private:
    AlsaStream(PcmDirection direction, snd_pcm_t* pcm, FileDescriptor wakeFd,
               const WAVEFORMATEX& format, std::uint64_t periodFrames);
    // Recovers from a transfer's `error`: an overrun or underrun, a suspended
    // device. False when the stream is gone, or after too many tries in a row.
    bool recover(int error);
    // Prepares the stream again, and starts it when it captures.
    bool restart();
    bool resumeSuspended();
    // poll(), counting toward the stall limit the time since the account
    // last counted (the previous poll, or the last progress), at most the
    // poll's timeout and a little more: a thread that spins on a stream
    // counts all its time, a process stopped during the poll little of it.
    int countedPoll(pollfd* fds, std::size_t count, int milliseconds);

    const PcmDirection m_direction;
    snd_pcm_t* const m_pcm;
    const FileDescriptor m_wakeFd;
    const std::size_t m_frameBytes;
    const unsigned m_rate;
    const std::uint64_t m_periodFrames;
    Clock::time_point m_lastProgress = Clock::now();
    // Time counted toward the stall limit since the last progress, and up
    // to when.
    Clock::duration m_waited{};
    Clock::time_point m_countedUntil = m_lastProgress;
    int m_recoveries = 0;
    std::uint64_t m_overruns = 0;
};
