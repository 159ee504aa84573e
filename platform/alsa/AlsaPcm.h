#pragma once
// What the ALSA input and output devices share: the owner of the PCM handle,
// the wake-up descriptor, device names and set-up.

#include "posix/FileDescriptor.h"
#include "types/WaveTypes.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

typedef struct _snd_pcm snd_pcm_t;

struct PcmClose {
    void operator()(snd_pcm_t* pcm) const;
};
using Pcm = std::unique_ptr<snd_pcm_t, PcmClose>;

enum class PcmDirection { Capture, Playback };

// Buffer and period wishes (a device that cannot meet them keeps its own),
// and whether the stream starts by itself with the first frames written.
struct PcmTiming {
    unsigned bufferMicroseconds;
    unsigned periodMicroseconds;
    bool startOnWrite;
};

// Device 0 is "default" whenever any device exists; 1.. the hardware devices.
UINT pcmDeviceCount(PcmDirection direction);
// Opens device `deviceId` (WAVE_MAPPER, 0, 1..) non-blocking in `format`,
// read/write access, with a fresh eventfd to wake its waits.
MMRESULT openPcm(PcmDirection direction, UINT deviceId, const WAVEFORMATEX& format,
                 const PcmTiming& timing, Pcm& pcm, FileDescriptor& wakeFd);
// Writes to the eventfd: a poll() on it returns.
void wakeUp(const FileDescriptor& wakeFd);
// Reads the eventfd empty.
void drainWakeUps(const FileDescriptor& wakeFd);
enum class PcmWait { Ready, Woken, Failed };
// Waits until the stream is ready for `events` (POLLIN or POLLOUT; an error
// counts as ready, so the transfer that follows reports it) or the wake-up
// descriptor is written; Failed once `giveUpAt` has passed (for a silent
// stream, when it is gone for good). `early` runs when the descriptors turned
// ready before the stream was, and answers false when it was woken meanwhile.
PcmWait waitForStream(snd_pcm_t* pcm, const FileDescriptor& wakeFd, short events,
                      std::chrono::steady_clock::time_point giveUpAt,
                      const std::function<bool()>& early = {});
// Resumes a suspended stream where the driver can; false where it cannot,
// and the stream is to be started afresh.
bool resumeSuspended(snd_pcm_t* pcm);
