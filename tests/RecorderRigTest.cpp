// The recorder through the real ALSA driver on the paced rig (RigFixture.h).

#include "EngineFixture.h"
#include "RigFixture.h"
#include "alsa/AlsaDriver.h"

#include <mutex>
#include <thread>
#include <vector>

namespace
{

struct Case {
    const char* name;
    TBPS bits;
    TChannels channels;
    std::uint16_t rate;
    int busyPauses; // main-thread stalls of 1 s between blocks
};

// What OnRecord delivers on the device thread, read on the main thread.
class Captured
{
public:
    // The handler keeps this object's address, so the object has to stay alive for as long as
    // blocks can arrive.
    explicit Captured(TAudio& audio)
    {
        audio.OnRecord = [this](TObject*, char* lp, char*, std::uint16_t size) {
            std::lock_guard lock(m_mutex);
            // Bytes and size go in under one lock, so no reader finds a block's bytes without its
            // size. The data is copied because the block goes back to the device.
            m_bytes.insert(m_bytes.end(), lp, lp + size);
            m_sizes.push_back(size);
        };
    }
    // Returns a copy, because the device thread may append again as soon as the lock is released.
    std::vector<char> bytes() const
    {
        std::lock_guard lock(m_mutex);
        return m_bytes;
    }
    std::vector<std::uint16_t> sizes() const
    {
        std::lock_guard lock(m_mutex);
        return m_sizes;
    }

private:
    mutable std::mutex m_mutex;
    std::vector<char> m_bytes;
    std::vector<std::uint16_t> m_sizes;
};

void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

class RecorderOnRig : public ::testing::TestWithParam<Case>
{
};

TEST_P(RecorderOnRig, KnownInputArrivesByteIdenticalAndInOrder)
{
    const Case& c = GetParam();
    const WORD channels = c.channels == TChannels::Stereo ? 2 : 1;
    const WORD align = static_cast<WORD>(channels * (c.bits == TBPS::_16 ? 2 : 1));
    // The rig must run in the format the recorder is set to below, or the bytes could not match.
    // S16 stereo at 22050 gives 4-byte frames, 88200 bytes a second and 8 * 4 / 2 = 16 bits.
    const WAVEFORMATEX format{WAVE_FORMAT_PCM,
                              channels,
                              c.rate,
                              DWORD(c.rate * align),
                              align,
                              WORD(8 * align / channels),
                              0};
    // 4096 frames are 4096 bytes in 8-bit mono and 16384 in 16-bit stereo, both within the 16-bit
    // size that OnRecord passes.
    const std::size_t blockBytes = 4096u * align;
    const int blocks = 8;
    // The stop takes all input up to its moment: some seconds with the stalls.
    const std::vector<char> input = Rig::pattern(std::size_t(c.rate) * align * 20);
    Rig rig(Rig::Paced, format, input);
    ORAVEL_REQUIRE_RIG(rig);
    auto previous = installWaveDriver(std::make_shared<AlsaDriver>());
    {
        TAudio audio(nullptr);
        TRecorder& recorder = *audio.Recorder;
        recorder.SetNoSamples(4096);
        recorder.SetBitsPerSample(c.bits);
        recorder.SetChannels(c.channels);
        recorder.SetSampleRate(c.rate);
        Captured captured(audio);
        auto blocksSoFar = [&] { return captured.sizes().size(); };
        // Lets the first block through whatever its level; the comparison below needs the input
        // from its first byte.
        recorder.Triggered = true;
        ASSERT_TRUE(recorder.StartRecording()) << audio.LastError;
        for (int pause = 0; pause < c.busyPauses; ++pause) {
            // The stall after pause n starts once n + 1 blocks have come in, so the stalls are
            // spread over the take.
            ASSERT_TRUE(pumpUntil([&] { return blocksSoFar() > std::size_t(pause); },
                                  std::chrono::seconds(20)));
            // The main thread is busy elsewhere; re-queues wait meanwhile.
            std::this_thread::sleep_for(std::chrono::seconds(1));
        }
        ASSERT_TRUE(pumpUntil([&] { return blocksSoFar() >= std::size_t(blocks); },
                              std::chrono::seconds(30)));
        EXPECT_TRUE(recorder.StopRecording()) << audio.LastError;
        // A stall of 1 s must be absorbed completely, so the busy cases allow no loss either.
        EXPECT_EQ(recorder.LostSamples(), 0u) << audio.LastError;

        // Whole blocks, and at the stop the one being filled.
        std::vector<std::uint16_t> sizes = captured.sizes();
        // Also guards back() and pop_back(), which need at least one element.
        ASSERT_GE(sizes.size(), std::size_t(blocks));
        EXPECT_LE(sizes.back(), blockBytes);
        // Only the last block may be short, so it is taken out before the others are checked for
        // full size.
        sizes.pop_back();
        for (std::uint16_t size : sizes)
            EXPECT_EQ(size, blockBytes);
        const std::vector<char> received = captured.bytes();
        // std::equal reads as many bytes from the input as were received, so a longer capture has
        // to end the test here.
        ASSERT_LE(received.size(), input.size());
        EXPECT_TRUE(std::equal(received.begin(), received.end(), input.begin()))
            << "the capture is not the input's prefix";
    }
    // Comes after the inner scope, so the component is destroyed while its own driver is still
    // installed.
    installWaveDriver(previous);
}

INSTANTIATE_TEST_SUITE_P(
    PacedRig, RecorderOnRig,
    ::testing::Values(Case{"U8Mono16000", TBPS::_8, TChannels::Mono, 16000, 0},
                      Case{"S16Stereo22050", TBPS::_16, TChannels::Stereo, 22050, 0},
                      Case{"U8Mono16000Busy", TBPS::_8, TChannels::Mono, 16000, 3},
                      Case{"S16Stereo22050Busy", TBPS::_16, TChannels::Stereo, 22050, 3}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(RecorderOnRigLoss, SoundServerDyingMidTakeStopsTheRecordingAndSaysWhy)
{
    const WAVEFORMATEX format{WAVE_FORMAT_PCM, 1, 16000, 16000, 1, 8, 0};
    const std::vector<char> input = Rig::pattern(16000 * 20);
    Rig rig(Rig::Paced, format, input);
    ORAVEL_REQUIRE_RIG(rig);
    auto previous = installWaveDriver(std::make_shared<AlsaDriver>());
    {
        TAudio audio(nullptr);
        TRecorder& recorder = *audio.Recorder;
        recorder.SetNoSamples(2048);
        // Bits and channels are left at the recorder's defaults, which have to agree with the
        // rig's 8-bit mono format.
        recorder.SetSampleRate(16000);
        Captured captured(audio);
        recorder.Triggered = true;
        ASSERT_TRUE(recorder.StartRecording()) << audio.LastError;
        // Just after a block came back is when the block being filled is
        // most likely still empty.
        ASSERT_TRUE(pumpUntil([&] { return captured.sizes().size() >= 3; }));
        ASSERT_TRUE(rig.killServer()) << rig.problem();
        // The test never calls StopRecording: the recorder has to close itself, and it does so
        // while the main thread pumps messages.
        ASSERT_TRUE(pumpUntil([&] { return !recorder.IsOpen; }, std::chrono::seconds(30)))
            << "a lost device must end the take";
        char text[MAXERRORLENGTH];
        waveInGetErrorText(MMSYSERR_NODRIVER, text, sizeof text);
        // The loss surfaces as a refused hand-over of a block, which is why the message speaks of
        // adding a buffer.
        EXPECT_EQ(audio.LastError, std::string("Error adding input buffer ") + text);
        const std::vector<char> received = captured.bytes();
        // Input that came in before the loss is kept, in order and from the first byte.
        EXPECT_TRUE(std::equal(received.begin(), received.end(), input.begin()));
    }
    installWaveDriver(previous);
}

} // namespace
