#pragma once
// Wave output over an ALSA stream: the device thread writes each block and
// counts it heard once ALSA's delay has passed its end, or once the ring has
// drained and the delay the server reported then has passed.

#include "alsa/AlsaStream.h"
#include "driver/WaveOutDevice.h"

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>

class AlsaOutput : public WaveOutBackend
{
public:
    explicit AlsaOutput(std::unique_ptr<AlsaStream> stream);

    long play(const char* src, std::size_t bytes) override;
    long long heard() override;
    bool waitHeard() override;
    void discard() override;
    void wake() override { m_stream->wake(); }

private:
    const std::unique_ptr<AlsaStream> m_stream;
    // Since the last discard: frames written, bytes of split frames left
    // out, and bytes heard.
    std::uint64_t m_frames = 0;
    std::uint64_t m_dropped = 0;
    std::uint64_t m_heard = 0;
    // When the ring last drained, and the delay reported then: mostly the
    // server's own latency, which PipeWire keeps reporting after the sound
    // has ended.
    std::optional<AlsaStream::Clock::time_point> m_emptySince;
    std::uint64_t m_serverFrames = 0;
};
