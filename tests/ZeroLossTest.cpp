// Zero loss through the whole capture path: real ALSA on the unpaced rig (as
// fast as the recorder takes blocks), the four rotating blocks, the posted
// hand-overs and the WAV file. The input is a pseudo-random sequence that
// repeats only after 2^32 - 1 bytes, so a lost, doubled or reordered block
// cannot match by chance: the file's data must be exactly the input's prefix.

#include "EngineFixture.h"
#include "RigFixture.h"
#include "TempDir.h"
#include "TestSupport.h"
#include "alsa/AlsaDriver.h"

#include <atomic>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace
{

TEST(ZeroLoss, TheTakeIsExactlyThePrefixOfTheInput)
{
    constexpr std::size_t block = 8192;
    constexpr std::size_t blocks = 300;
    const WAVEFORMATEX format{WAVE_FORMAT_PCM, 1, 16000, 16000, 1, 8, 0};
    // Far more input than the take: past its end the rig repeats stale bytes.
    const std::vector<char> input = Rig::pattern(4 * blocks * block);
    Rig rig(Rig::Unpaced, format, input);
    ORAVEL_REQUIRE_RIG(rig);
    TempDir dir;
    const std::string name = dir.file("take.wav");
    std::atomic<std::size_t> reported{0};
    auto previous = installWaveDriver(std::make_shared<AlsaDriver>());
    {
        TAudio audio(nullptr);
        TRecorder& recorder = *audio.Recorder;
        recorder.SetSampleRate(16000);
        std::atomic<std::size_t> recorded{0};
        audio.OnRecord = [&](TObject*, char*, char*, std::uint16_t size) {
            ++recorded;
            reported += size;
        };
        recorder.WriteWaveFile(name);
        recorder.Triggered = true;
        ASSERT_TRUE(recorder.StartRecording()) << audio.LastError;
        ASSERT_TRUE(pumpUntil([&] { return recorded >= blocks; }, std::chrono::seconds(60)));
        EXPECT_TRUE(recorder.StopRecording()) << audio.LastError;
        EXPECT_EQ(recorder.LostSamples(), 0u) << audio.LastError;
    }
    installWaveDriver(previous);

    const std::string wav = readFile(name);
    ASSERT_GE(wav.size(), 44 + blocks * block);
    const std::size_t data = le32(wav, 40);
    ASSERT_EQ(wav.size(), 44 + data + data % 2) << "the data, and a pad byte after odd data";
    EXPECT_EQ(data, reported) << "the file holds just what OnRecord was given";
    // The stop takes what the device held at its moment, which ends inside a
    // block: that part is in the file too.
    EXPECT_NE(data % block, 0u);
    ASSERT_LE(data, input.size());
    const auto begin = wav.begin() + 44, end = begin + std::ptrdiff_t(data);
    EXPECT_TRUE(std::equal(begin, end, input.begin()))
        << "first difference at byte " << std::mismatch(begin, end, input.begin()).first - begin;
}

} // namespace
