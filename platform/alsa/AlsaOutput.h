#pragma once
// Wave output over an ALSA PCM: the device thread writes each block with
// snd_pcm_writei and counts it heard once ALSA's delay has passed its end.

#include "alsa/AlsaPcm.h"
#include "driver/WaveOutDevice.h"

#include <chrono>
#include <cstdint>

// alsa-lib handles are not safe to share between threads: apart from open
// and close, every snd_pcm_* call on m_pcm is made on the device thread.
class AlsaOutput : public WaveOutDevice
{
public:
    AlsaOutput(Pcm pcm, FileDescriptor wakeFd, const WAVEFORMATEX& format);
    ~AlsaOutput() override;

protected:
    long play(const char* src, std::size_t bytes) override;
    long long heard() override;
    bool waitHeard() override;
    void discard() override;
    void wake() override;

private:
    bool recover(int error);
    bool stalled() const;

    const Pcm m_pcm;
    const FileDescriptor m_wakeFd;
    const std::size_t m_frameBytes;
    // Since the last discard: frames written, bytes of split frames left
    // out, and bytes heard.
    std::uint64_t m_frames = 0;
    std::uint64_t m_dropped = 0;
    std::uint64_t m_heard = 0;
    int m_recoveries = 0;
    // The last frame written or heard: the stall limit counts from here.
    std::chrono::steady_clock::time_point m_lastProgress;
};
