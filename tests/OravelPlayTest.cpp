// oravel-play as a user runs it: a real process on the ALSA rig, judged by
// its output, its exit status and what reaches the rig's output file.

#include "RigFixture.h"
#include "TestSupport.h"
#include "WaveFile.h"
#include "runtime/FileStream.h"

#include <gtest/gtest.h>

#include <fstream>
#include <iterator>

namespace
{

const WAVEFORMATEX mono16k{WAVE_FORMAT_PCM, 1, 16000, 16000, 1, 8, 0};

// A WAV file of `data`; `patch` then changes its bytes as they stand.
std::string writeWav(const std::string& path, const std::vector<char>& data,
                     const std::function<void(TFileStream&)>& patch = {})
{
    TFileStream file(path);
    WriteWaveHeader(file, mono16k);
    file.WriteBuffer(data.data(), static_cast<std::int64_t>(data.size()));
    WriteWaveSizes(file, static_cast<std::uint32_t>(data.size()));
    if (patch) patch(file);
    EXPECT_TRUE(file.Commit());
    return path;
}

Rig::Outcome play(const std::vector<std::string>& args, int seconds = 60)
{
    std::vector<std::string> command{ORAVEL_PLAY};
    command.insert(command.end(), args.begin(), args.end());
    return Rig::run(command, seconds);
}

TEST(OravelPlay, PlaysAWavFileWithItsReplaysIntoTheOutput)
{
    Rig rig(Rig::Unpaced, mono16k, Rig::pattern(16));
    ORAVEL_REQUIRE_RIG(rig);
    const std::vector<char> data = Rig::pattern(16000 + 123);
    const std::string wav = writeWav(rig.home() + "/take.wav", data);

    const Rig::Outcome run = play({"-n", "1", wav});
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("block 1 played\n"), std::string::npos) << run.output;
    // 8192-byte blocks: 2 per pass.
    EXPECT_NE(run.output.find("block 4 played\n"), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find("block 5"), std::string::npos) << run.output;
    std::vector<char> twice = data;
    twice.insert(twice.end(), data.begin(), data.end());
    EXPECT_TRUE(readFile<std::vector<char>>(rig.outputPath()) == twice);
}

TEST(OravelPlay, SigtermStopsItCleanly)
{
    Rig rig(Rig::Paced, mono16k, Rig::pattern(16));
    ORAVEL_REQUIRE_RIG(rig);
    const std::string wav = writeWav(rig.home() + "/long.wav", Rig::pattern(16000 * 30));
    // Stops it once it has played a block, as a session end would; the
    // outer timeout bounds the wait, well short of the file's 30 s.
    const char* const script = R"(
        out=$HOME/play.out
        : >"$out" # before grep looks: it would complain into the output
        "$1" "$2" >"$out" 2>&1 &
        pid=$!
        until grep -q 'block 1 played' "$out"; do
            kill -0 $pid 2>/dev/null || { cat "$out"; exit 3; }
            sleep 0.05
        done
        kill -TERM $pid
        wait $pid
        echo "status=$?"
        cat "$out"
    )";
    const Rig::Outcome run = Rig::run({"/bin/sh", "-c", script, "sh", ORAVEL_PLAY, wav}, 20);
    ASSERT_FALSE(run.timedOut) << "the stop does not wait for the end";
    ASSERT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output.rfind("status=143\n", 0), 0u) << run.output;
}

TEST(OravelPlay, RefusesWhatItCannotPlayWithAClearMessage)
{
    Rig rig(Rig::Unpaced, mono16k, Rig::pattern(16));
    ORAVEL_REQUIRE_RIG(rig);
    const std::string dir = rig.home();
    std::ofstream(dir + "/notes.wav") << "this is no sound\n";
    const std::vector<char> data(1000, 5);
    struct Case {
        std::vector<std::string> args;
        int status;
        std::string message;
    } cases[] = {
        {{dir + "/missing.wav"}, 1, "cannot open " + dir + "/missing.wav: No such file"},
        {{dir + "/notes.wav"}, 1, "notes.wav: not a WAV file"},
        {{writeWav(dir + "/float.wav", data,
                   [](TFileStream& f) {
                       f.SetPosition(20);
                       const char tag[2] = {3, 0};
                       f.WriteBuffer(tag, 2);
                   })},
         1,
         "float.wav: not PCM: the WAV file's format tag is 3"},
        {{writeWav(dir + "/cut.wav", data, [](TFileStream& f) { f.SetSize(44 + 600); })},
         1,
         "cut.wav: truncated WAV file: its header describes 1000 bytes of data, it holds 600"},
        {{writeWav(dir + "/header.wav", data, [](TFileStream& f) { f.SetSize(30); })},
         1,
         "header.wav: truncated WAV file: its header ends early"},
        {{"-n", "70000", dir + "/notes.wav"}, 2, "-n needs a number from 0 to 65535"},
        {{}, 2, "no file given"},
    };
    for (const Case& c : cases) {
        const Rig::Outcome run = play(c.args, 20);
        EXPECT_EQ(run.status, c.status) << c.message << "\n" << run.output;
        EXPECT_NE(run.output.find("oravel-play: "), std::string::npos) << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << run.output;
        EXPECT_EQ(run.output.find(" played\n"), std::string::npos);
    }
    EXPECT_TRUE(readFile(rig.outputPath()).empty()) << "nothing reached the device";
}

} // namespace
