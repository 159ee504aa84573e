// A take written to a WAV file through the real ALSA driver on the paced rig
// (RigFixture.h), checked byte by byte and through sox.

#include "EngineFixture.h"
#include "RigFixture.h"
#include "TempDir.h"
#include "TestSupport.h"
#include "alsa/AlsaDriver.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <string>
#include <vector>

namespace
{

// Deleter for a stream from popen: pclose closes it and waits for the shell to end, which fclose
// would not do.
struct PipeCloser {
    void operator()(FILE* pipe) const { ::pclose(pipe); }
};

// What the shell command prints on stdout and stderr together.
std::string run(const std::string& command)
{
    // Warnings and the figures of sox's stat effect go to standard error, so without the
    // redirection the checks on the text would see none of them.
    std::unique_ptr<FILE, PipeCloser> pipe(::popen((command + " 2>&1").c_str(), "r"));
    std::string output;
    // A shell that cannot be started gives an empty string, which the search for "Samples read:"
    // in the test then turns into a failure.
    if (!pipe) return output;
    char buffer[4096];
    for (std::size_t n; (n = std::fread(buffer, 1, sizeof buffer, pipe.get())) > 0;)
        output.append(buffer, n);
    return output;
}

TEST(WaveFileOnRig, FiveSecondTakeIsTheInputAndSoxReadsItCleanly)
{
    TempDir dir;
    ASSERT_FALSE(dir.path().empty());
    const std::string path = dir.path() + "/take.wav";
    const WAVEFORMATEX format{WAVE_FORMAT_PCM, 1, 16000, 16000, 1, 8, 0};
    const std::int64_t fiveSeconds = 5 * 16000;
    // Twelve seconds of input for a take of five, so that a late stop still ends inside the
    // pattern the file is compared with.
    const std::vector<char> input = Rig::pattern(16000 * 12);
    Rig rig(Rig::Paced, format, input);
    ORAVEL_REQUIRE_RIG(rig);
    auto previous = installWaveDriver(std::make_shared<AlsaDriver>());
    std::int64_t blockBytes = 0;
    {
        // The inner scope destroys the component before the previous driver is put back.
        TAudio audio(nullptr);
        TRecorder& recorder = *audio.Recorder;
        recorder.SetSampleRate(16000);
        blockBytes = recorder.BlockSize();
        recorder.WriteWaveFile(path);
        recorder.Triggered = true;
        ASSERT_TRUE(recorder.StartRecording()) << audio.LastError;
        const bool taken = pumpUntil(
            [&] {
                // The name may not exist yet. The error_code overload then returns the largest
                // unsigned value instead of throwing, and the cast turns it into -1, below the
                // 80044 bytes waited for.
                std::error_code ignored;
                return std::int64_t(std::filesystem::file_size(path, ignored)) >= 44 + fiveSeconds;
            },
            std::chrono::seconds(30));
        EXPECT_TRUE(recorder.StopRecording()) << audio.LastError;
        EXPECT_EQ(recorder.LostSamples(), 0u) << audio.LastError;
        // Checked after the stop, so that a wait that timed out does not leave the capture
        // running.
        ASSERT_TRUE(taken) << "five seconds did not reach the file";
    }
    installWaveDriver(previous);

    const std::string wav = readFile(path);
    ASSERT_GE(std::int64_t(wav.size()), 44 + fiveSeconds);
    const std::int64_t dataBytes = le32(wav, 40);
    ASSERT_EQ(std::int64_t(wav.size()), 44 + dataBytes + dataBytes % 2)
        << "the data, and a pad byte after odd data";
    EXPECT_EQ(std::string(wav.data(), 4), "RIFF");
    EXPECT_EQ(le32(wav, 4), wav.size() - 8);
    EXPECT_EQ(std::string(wav.data() + 8, 8), "WAVEfmt ");
    EXPECT_EQ(le16(wav, 22), 1) << "channels";
    EXPECT_EQ(le32(wav, 24), 16000u) << "rate";
    EXPECT_EQ(le32(wav, 28), 16000u) << "bytes per second";
    EXPECT_EQ(le16(wav, 32), 1) << "block align";
    EXPECT_EQ(le16(wav, 34), 8) << "bits";
    EXPECT_EQ(std::string(wav.data() + 36, 4), "data");
    // The stop came while the next block was being filled, just after one
    // reached the file: that block's input so far is in the file too.
    EXPECT_NE(dataBytes % blockBytes, 0) << "the partly filled block is missing";
    ASSERT_LE(dataBytes, std::int64_t(input.size()));
    EXPECT_TRUE(std::equal(wav.begin() + 44, wav.begin() + 44 + dataBytes, input.begin()))
        << "the file's data is not the input's prefix";

    const std::string stat = run("timeout 30 sox '" + path + "' -n stat");
    EXPECT_EQ(stat.find("WARN"), std::string::npos) << stat;
    const std::size_t read = stat.find("Samples read:");
    ASSERT_NE(read, std::string::npos) << stat;
    // The 13 skips the label "Samples read:", and atoll skips the blanks after it. In mono 8-bit a
    // sample is one byte, so the count equals the data size.
    EXPECT_EQ(std::atoll(stat.c_str() + read + 13), dataBytes) << stat;
    const std::string samples = run("timeout 30 soxi -s '" + path + "'");
    EXPECT_EQ(samples, std::to_string(dataBytes) + "\n");
}

} // namespace
