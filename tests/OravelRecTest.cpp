// oravel-rec as a user runs it: a real process on the paced ALSA rig, judged
// by its exit status, its messages and the WAV file it leaves.

#include "RigFixture.h"
#include "TestSupport.h"
#include "WaveFile.h"
#include "runtime/MemoryStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

namespace
{

const WAVEFORMATEX mono16k{WAVE_FORMAT_PCM, 1, 16000, 16000, 1, 8, 0};
// oravel-rec records blocks of 8192 sample frames.
constexpr std::size_t blockBytes(const WAVEFORMATEX& format)
{
    return 8192u * format.nBlockAlign;
}

// Starts oravel-rec with `args` in the background, waits until FILE (the
// last argument, removed first) holds `bytes` bytes, sends `signal` and prints
// "status=N" followed by what the program printed.
const char* const signalScript = R"(
    signal=$1 bytes=$2
    shift 2
    for file; do :; done
    log=$HOME/rec.log
    rm -f "$file"
    "$@" >"$log" 2>&1 &
    pid=$!
    size() { stat -c %s "$file" 2>/dev/null || echo 0; }
    until [ $(size) -ge "$bytes" ]; do
        kill -0 $pid 2>/dev/null || { echo "ended early"; cat "$log"; exit 3; }
        sleep 0.05
    done
    kill -"$signal" $pid
    wait $pid
    echo "status=$?"
    cat "$log"
)";

Rig::Outcome record(const std::vector<std::string>& args, int seconds = 30)
{
    std::vector<std::string> command{ORAVEL_REC};
    command.insert(command.end(), args.begin(), args.end());
    return Rig::run(command, seconds);
}

// Signals oravel-rec once FILE holds `bytes` bytes of data.
Rig::Outcome recordUntil(const std::string& signal, std::size_t bytes,
                         const std::vector<std::string>& args)
{
    std::vector<std::string> command{"/bin/sh", "-c",   signalScript,
                                     "sh",      signal, std::to_string(WaveHeaderSize + bytes),
                                     ORAVEL_REC};
    command.insert(command.end(), args.begin(), args.end());
    return Rig::run(command, 30);
}

// The data of the WAV file at `path` as its header describes it; fails the
// test when the header does not describe a file of `format`.
std::vector<char> takeData(const std::string& path, const WAVEFORMATEX& format)
{
    TMemoryStream file(readFile<std::vector<char>>(path));
    WAVEFORMATEX read{};
    std::uint32_t size = 0;
    try {
        size = ReadWaveHeader(file, read);
    } catch (const EWaveFormatError& error) {
        ADD_FAILURE() << path << ": " << error.Message;
        return {};
    }
    EXPECT_EQ(read.nChannels, format.nChannels);
    EXPECT_EQ(read.nSamplesPerSec, format.nSamplesPerSec);
    EXPECT_EQ(read.wBitsPerSample, format.wBitsPerSample);
    const auto start = file.Bytes().begin() + file.Position();
    return {start, start + size};
}

bool isPrefix(const std::vector<char>& data, const std::vector<char>& input)
{
    return data.size() <= input.size() && std::equal(data.begin(), data.end(), input.begin());
}

TEST(OravelRec, EveryOrderlyEndLeavesACompleteTakeThatIsTheInputsPrefix)
{
    const std::vector<char> input = Rig::pattern(16000 * 60);
    Rig rig(Rig::Paced, mono16k, input);
    ORAVEL_REQUIRE_RIG(rig);
    const std::string path = rig.home() + "/take.wav";
    for (const char* signal : {"INT", "TERM", "HUP"}) {
        SCOPED_TRACE(signal);
        const Rig::Outcome run = recordUntil(signal, 2 * blockBytes(mono16k), {path});
        ASSERT_FALSE(run.timedOut) << run.output;
        // Nothing printed off a terminal: no status line.
        EXPECT_EQ(run.output, "status=0\n");
        const std::vector<char> data = takeData(path, mono16k);
        EXPECT_GE(data.size(), 2 * blockBytes(mono16k));
        EXPECT_TRUE(isPrefix(data, input)) << "the take is not the input's prefix";
    }

    const Rig::Outcome run = record({"-d", "1.5", path});
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output, "");
    const std::vector<char> data = takeData(path, mono16k);
    // About 1.5 s: what reached the device until the stop, give or take its
    // latency and the start.
    EXPECT_GE(data.size(), 16000u);
    EXPECT_LE(data.size(), 32000u);
    EXPECT_TRUE(isPrefix(data, input)) << "the take is not the input's prefix";
}

TEST(OravelRec, SigkillLeavesAReadableFileOfWholeBlocks)
{
    const WAVEFORMATEX stereo22k{WAVE_FORMAT_PCM, 2, 22050, 88200, 4, 16, 0};
    const std::vector<char> input = Rig::pattern(88200 * 30);
    Rig rig(Rig::Paced, stereo22k, input);
    ORAVEL_REQUIRE_RIG(rig);
    const std::string path = rig.home() + "/take.wav";
    const std::size_t block = blockBytes(stereo22k);
    const Rig::Outcome run =
        recordUntil("KILL", 3 * block, {"-r", "22050", "-b", "16", "-c", "2", path});
    ASSERT_FALSE(run.timedOut);
    EXPECT_NE(run.output.find("status=137\n"), std::string::npos) << run.output;
    const std::vector<char> data = takeData(path, stereo22k);
    EXPECT_GE(data.size(), 3 * block);
    EXPECT_EQ(data.size() % block, 0u) << data.size();
    EXPECT_TRUE(isPrefix(data, input)) << "the take is not the input's prefix";
}

TEST(OravelRec, TheTriggerKeepsNothingBeforeTheBlockThatReachesTheLevel)
{
    // Two silent blocks and a little more, then sound.
    const std::size_t block = blockBytes(mono16k);
    const std::size_t silence = 2 * block + 100;
    std::vector<char> input(silence, char(128));
    const std::vector<char> sound = Rig::pattern(16000 * 30);
    input.insert(input.end(), sound.begin(), sound.end());
    Rig rig(Rig::Paced, mono16k, input);
    ORAVEL_REQUIRE_RIG(rig);
    const std::string path = rig.home() + "/take.wav";

    const Rig::Outcome run = record({"-t", "200", "-d", "3", path});
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, 0) << run.output;
    const std::vector<char> data = takeData(path, mono16k);
    // The block the sound starts in is kept whole, its silent start too.
    const std::vector<char> fromTrigger(input.begin() + 2 * block, input.end());
    EXPECT_GE(data.size(), 2 * block);
    EXPECT_TRUE(isPrefix(data, fromTrigger)) << "the take does not start at the triggering block";
}

TEST(OravelRec, ADeviceThatCannotOpenFailsAndLeavesTheFileAsItWas)
{
    Rig rig(Rig::Paced, mono16k, Rig::pattern(16000));
    ORAVEL_REQUIRE_RIG(rig);
    const std::string path = rig.home() + "/take.wav";
    std::ofstream(path) << "an older take";
    ASSERT_TRUE(rig.killServer()) << rig.problem();

    const Rig::Outcome run = record({"-d", "1", path});
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, 1) << run.output;
    // One line, which gives ALSA's reason.
    EXPECT_EQ(run.output.rfind("oravel-rec: cannot record from the default input device: ", 0), 0u)
        << run.output;
    EXPECT_NE(run.output.find(" (ALSA: "), std::string::npos) << run.output;
    EXPECT_EQ(run.output.find('\n'), run.output.size() - 1) << run.output;
    EXPECT_EQ(readFile(path), "an older take");
}

TEST(OravelRec, BadCommandLinesExitWith2AndSayWhy)
{
    struct Case {
        std::vector<std::string> args;
        std::string message;
    } cases[] = {
        {{}, "no file given"},
        {{"-x", "a.wav"}, "unexpected argument: -x"},
        {{"a.wav", "b.wav"}, "unexpected argument: b.wav"},
        {{"-r", "0", "a.wav"}, "-r needs a rate from 1 to 65535"},
        {{"-r", "70000", "a.wav"}, "-r needs a rate from 1 to 65535"},
        {{"-b", "24", "a.wav"}, "-b needs 8 or 16"},
        {{"-c", "3", "a.wav"}, "-c needs 1 or 2"},
        {{"-t", "256", "a.wav"}, "-t needs a level from 0 to 255 for 8-bit samples"},
        {{"-t", "-5", "-b", "16", "a.wav"}, "-t needs a level from 0 to 32767 for 16-bit samples"},
        {{"-d", "abc", "a.wav"}, "-d needs a number of seconds"},
        {{"-d", "0", "a.wav"}, "-d needs a number of seconds"},
        {{"a.wav", "-d"}, "-d needs a value"},
    };
    for (const Case& c : cases) {
        const Rig::Outcome run = record(c.args, 10);
        EXPECT_EQ(run.status, 2) << c.message << "\n" << run.output;
        EXPECT_EQ(run.output.rfind("oravel-rec: " + c.message, 0), 0u) << run.output;
    }
    const Rig::Outcome help = record({"--help"}, 10);
    EXPECT_EQ(help.status, 0);
    EXPECT_EQ(help.output.rfind("Usage: oravel-rec ", 0), 0u) << help.output;
}

} // namespace
