#pragma once
// Wave input over an ALSA stream: reads into the blocks, holds what was read
// against the stream's clock to find input that went missing, and at the end
// of input collects what had reached the stream by then.

#include "alsa/AlsaStream.h"
#include "driver/InputClock.h"
#include "driver/WaveInDevice.h"

#include <atomic>
#include <memory>
#include <optional>
#include <vector>

class AlsaInput : public WaveInBackend
{
public:
    // `overruns` is the driver's count, to which this input adds its own.
    AlsaInput(std::unique_ptr<AlsaStream> stream, std::atomic<std::uint64_t>& overruns);

    bool startCapture() override;
    InputLoss stopCapture() override;
    long capture(char* dst, std::size_t bytes) override;
    long collect(char* dst, std::size_t bytes) override;
    std::uint64_t framesDue() override;
    void wake() override { m_stream->wake(); }
    // A sound server that stops, or a device that is unplugged, can vanish.
    bool holdsFullBlocks() const override { return true; }

private:
    // Reads into `dst`, waiting for input or not: the count, 0 when woken or
    // (not waiting) when the stream holds nothing, negative when it failed.
    long read(char* dst, std::size_t bytes, bool wait);
    long takeSpill(char* dst, std::size_t bytes);

    const std::unique_ptr<AlsaStream> m_stream;
    std::atomic<std::uint64_t>& m_driverOverruns;
    // The rest of a frame split across blocks whose size is no multiple of
    // the frame size; it leads the next block.
    std::vector<char> m_spill;
    // Frames read since the start, held against the stream's clock.
    std::uint64_t m_read = 0;
    InputClock m_clock;
    bool m_failed = false;
    // The moment input ended (endWaveInput, or a reset without it), and
    // the frames read by then once what the stream held and what was on its
    // way are in.
    std::optional<AlsaStream::Clock::time_point> m_stopAt;
    std::uint64_t m_collectUntil = 0;
};
