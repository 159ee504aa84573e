// The Windows tree under Wine on the Windows rig (rig/wine-rig, started once
// for all these tests by the ctest fixture wine_rig): the engine's own tests
// over the real services, and the tools as a user runs them.

#include "Pattern.h"
#include "RigFixture.h"
#include "TakeSupport.h"
#include "TempDir.h"
#include "TestSupport.h"
#include "ToolCases.h"
#include "WaveFile.h"
#include "runtime/FileStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <regex>

namespace
{

const std::string tree = ORAVEL_WINDOWS_TREE;
const WAVEFORMATEX mono16k{WAVE_FORMAT_PCM, 1, 16000, 16000, 1, 8, 0};
const WAVEFORMATEX stereo22k{WAVE_FORMAT_PCM, 2, 22050, 88200, 4, 16, 0};

// A Unix path as the Windows programs see it: through Wine's drive Z:.
std::string windowsPath(std::string path)
{
    std::replace(path.begin(), path.end(), '/', '\\');
    return "Z:" + path;
}

// Each test's input, output and files, in the environment the fixture's
// rig gives its clients. The input is testPattern(inputBytes), raw, at real
// time: Wine sizes its ALSA buffer in stream time, 40 ms, and faster input
// overruns it.
class WineRig : public ::testing::Test
{
protected:
    static constexpr std::size_t inputBytes = 88200 * 20;

    void SetUp() override
    {
        const char* dir = std::getenv("ORAVEL_WINE_RIG");
        ASSERT_TRUE(dir) << "ORAVEL_WINE_RIG is not set: run these tests through ctest";
        std::ifstream env(std::string(dir) + "/env");
        ASSERT_TRUE(env) << "the Windows rig is not running (ctest's fixture wine_rig starts it)";
        const std::regex line(R"(export (\w+)='?([^']*)'?)");
        for (std::string text; std::getline(env, text);) {
            std::smatch match;
            if (std::regex_match(text, match, line))
                setenv(match[1].str().c_str(), match[2].str().c_str(), 1);
        }
        ASSERT_TRUE(std::filesystem::exists(tree + "/tools/oravel-rec.exe"))
            << "no Windows tree at " << tree << ": scripts/test builds it";
        input = testPattern(inputBytes);
        std::ofstream(dir_.file("input.raw"), std::ios::binary)
            .write(input.data(), static_cast<std::streamsize>(input.size()));
        setenv("ORAVEL_RIG_INFILE", dir_.file("input.raw").c_str(), 1);
        setenv("ORAVEL_RIG_INPUT_BYTES", std::to_string(inputBytes).c_str(), 1);
        setenv("ORAVEL_RIG_OUTFILE", output().c_str(), 1);
        setenv("ORAVEL_RIG_SPEED", "1", 1);
    }

    std::string file(const std::string& name) const { return dir_.file(name); }
    std::string output() const { return dir_.file("output.raw"); }

    // Runs a program of the Windows tree under Wine.
    static Rig::Outcome run(const std::string& program, const std::vector<std::string>& args,
                            int seconds = 60)
    {
        std::vector<std::string> command{"/usr/bin/wine", tree + "/" + program};
        command.insert(command.end(), args.begin(), args.end());
        return Rig::run(command, seconds);
    }

    std::vector<char> input;

private:
    TempDir dir_;
};

TEST_F(WineRig, TheEngineOverTheRealServices)
{
    const Rig::Outcome tests = run("tests/windows_test.exe", {"--gtest_brief=1"}, 150);
    ASSERT_FALSE(tests.timedOut) << tests.output;
    EXPECT_EQ(tests.status, 0) << tests.output;
}

// Wine follows a link to a file whatever a program asks for (its own tests
// cannot make one): a Windows writer removes a killed writer's file beside
// its take, and leaves a link named as one, and what it leads to, alone.
TEST_F(WineRig, AWindowsWriterRemovesLeftoversAndFollowsNoLink)
{
    const TempDir elsewhere;
    const std::string target = elsewhere.file("target.wav");
    std::ofstream(target) << "another file";
    std::filesystem::create_symlink(target, file(".take.wav.0a0a0a"));
    std::ofstream(file(".take.wav.123abc")) << "a killed writer's";
    const Rig::Outcome made = run("tests/file_stream_child.exe", {windowsPath(file("take.wav"))});
    ASSERT_FALSE(made.timedOut);
    EXPECT_EQ(made.status, 0) << made.output;
    EXPECT_FALSE(std::filesystem::exists(file(".take.wav.123abc")));
    EXPECT_TRUE(std::filesystem::is_symlink(file(".take.wav.0a0a0a")));
    EXPECT_EQ(readFile(target), "another file");
}

TEST_F(WineRig, OravelRecEndedByItsDurationCtrlCOrTheSessionsEndLeavesTheInputsPrefix)
{
    const std::string path = file("take.wav");
    // On a terminal (script's), as a user runs it: the elapsed time and the
    // size written show on one line.
    const Rig::Outcome timed =
        Rig::run({"/usr/bin/script", "-qec",
                  "wine '" + tree + "/tools/oravel-rec.exe' -r 22050 -b 16 -c 2 -d 1.5 '" +
                      windowsPath(path) + "'",
                  "/dev/null"},
                 60);
    ASSERT_FALSE(timed.timedOut);
    EXPECT_EQ(timed.status, 0) << timed.output;
    // Wine's console draws it with escape sequences of its own.
    const std::string shown =
        std::regex_replace(timed.output, std::regex("\x1b\\[[0-9;?]*[A-Za-z]"), "");
    EXPECT_NE(shown.find("\r00:00:01  "), std::string::npos) << shown;
    EXPECT_TRUE(std::regex_search(
        shown, std::regex(" kB  peak (-inf|-?[0-9]+\\.[0-9]) dBFS  [0-9]+ clipped")))
        << shown;
    std::vector<char> data = takeData(path, stereo22k);
    // 1.5 s, less the start.
    EXPECT_GE(data.size(), 88200u);
    EXPECT_LE(data.size(), 2 * 88200u);
    EXPECT_TRUE(isPrefix(data, input)) << "the take is not the input's prefix";

    const std::size_t blocks = 2 * 8192;
    for (const char* how : {"INT", "session"}) {
        SCOPED_TRACE(how);
        const Rig::Outcome ended =
            endOnceFileHolds(how, WaveHeaderSize + blocks, path,
                             {"wine", tree + "/tools/oravel-rec.exe", windowsPath(path)}, 60);
        ASSERT_FALSE(ended.timedOut) << ended.output;
        EXPECT_EQ(ended.output.rfind("status=0\n", 0), 0u) << ended.output;
        data = takeData(path, mono16k);
        EXPECT_GE(data.size(), blocks);
        EXPECT_TRUE(isPrefix(data, input)) << "the take is not the input's prefix";
    }
}

// The take's file deleted or replaced mid-take: the take ends at once, with
// status 1, saved anew at its free name or beside the file now there.
TEST_F(WineRig, OravelRecWhoseFileIsDeletedOrReplacedEndsAtOnceAndSavesTheTake)
{
    const std::string path = file("take.wav");
    const struct {
        const char* action;
        std::string keptAs;
    } cases[] = {
        {"rm \"$file\"", path},
        {"printf other >\"$file.new\" && mv \"$file.new\" \"$file\"", file("take-2.wav")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.action);
        std::filesystem::remove(path);
        std::filesystem::remove(c.keptAs);
        const Rig::Outcome broke = actOnceFileHolds(
            c.action, WaveHeaderSize + 2 * 8192, path,
            {"wine", tree + "/tools/oravel-rec.exe", "-d", "30", windowsPath(path)}, 60, true);
        ASSERT_FALSE(broke.timedOut) << broke.output;
        EXPECT_EQ(broke.output.rfind("status=1\n", 0), 0u) << broke.output;
        const std::size_t at = broke.output.find("after_ms=");
        ASSERT_NE(at, std::string::npos) << broke.output;
        EXPECT_LT(std::stol(broke.output.substr(at + 9)), 3000) << "not ended at once";
        EXPECT_NE(broke.output.find("oravel-rec: recording broke off: Error writing wave file: "
                                    "the file was deleted, moved or replaced"),
                  std::string::npos)
            << broke.output;
        const std::vector<char> data = takeData(c.keptAs, mono16k);
        EXPECT_GE(data.size(), 2 * 8192u);
        EXPECT_TRUE(isPrefix(data, input)) << "the take is not the input's prefix";
    }
}

// A WAV file of `sound` in `format`.
void writeWav(const std::string& path, const std::vector<char>& sound, const WAVEFORMATEX& format)
{
    TFileStream stream(path);
    WriteWaveHeader(stream, format);
    stream.WriteBuffer(sound.data(), static_cast<std::int64_t>(sound.size()));
    WriteWaveSizes(stream, static_cast<std::uint32_t>(sound.size()));
    ASSERT_TRUE(stream.Commit());
}

TEST_F(WineRig, OravelPlayPlaysAFileByteForByte)
{
    const std::vector<char> sound = testPattern(16000 + 123);
    const std::string wav = file("sound.wav");
    writeWav(wav, sound, mono16k);
    const Rig::Outcome played = run("tools/oravel-play.exe", {windowsPath(wav)});
    ASSERT_FALSE(played.timedOut);
    EXPECT_EQ(played.status, 0) << played.output;
    EXPECT_NE(played.output.find("block 2 played\n"), std::string::npos) << played.output;
    EXPECT_EQ(played.output.find("block 3"), std::string::npos) << played.output;
    const std::vector<char> landed = readFile<std::vector<char>>(output());
    ASSERT_GE(landed.size(), sound.size());
    EXPECT_TRUE(std::equal(sound.begin(), sound.end(), landed.begin()));
    // After the sound, the device played silence at most (8-bit: 128).
    EXPECT_TRUE(std::all_of(landed.begin() + static_cast<long>(sound.size()), landed.end(),
                            [](char byte) { return byte == char(128); }));
}

TEST_F(WineRig, OravelPlayStopsAtCtrlCAndAtTheSessionsEnd)
{
    const std::vector<char> sound = testPattern(16000 * 20);
    const std::string wav = file("sound.wav");
    writeWav(wav, sound, mono16k);
    struct Case {
        const char* how;
        int status;
    } cases[] = {{"INT", 130}, {"session", 143}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.how);
        const Rig::Outcome stopped =
            endOnceFileHolds(c.how, 16000, output(),
                             {"wine", tree + "/tools/oravel-play.exe", windowsPath(wav)}, 60);
        ASSERT_FALSE(stopped.timedOut) << stopped.output;
        EXPECT_EQ(stopped.output.rfind("status=" + std::to_string(c.status) + "\n", 0), 0u)
            << stopped.output;
        // What was written and not yet heard is taken back at the stop. Wine's
        // driver may play a period of silence (8-bit: 128) before it: its
        // lead-in when its ALSA buffer runs dry, seen at Ctrl-C on a busy
        // machine. Silence may only follow what played.
        std::vector<char> landed = readFile<std::vector<char>>(output());
        landed.erase(std::find_if(landed.rbegin(), landed.rend(),
                                  [](char byte) { return byte != char(128); })
                         .base(),
                     landed.end());
        EXPECT_GE(landed.size(), 8000u);
        EXPECT_LT(landed.size(), sound.size()) << "it played to the end";
        EXPECT_TRUE(isPrefix(landed, sound)) << "what played is not the sound's start";
    }
}

TEST_F(WineRig, OravelMixerListsWinesMixer)
{
    const Rig::Outcome raw = run("tools/oravel-mixer.exe", {"--raw"});
    ASSERT_FALSE(raw.timedOut);
    EXPECT_EQ(raw.status, 0) << raw.output;
    EXPECT_EQ(raw.output.rfind("destination=65535 source=65535 name=\"", 0), 0u) << raw.output;
    EXPECT_NE(raw.output.find("\ndestination=0 source=0 name=\""), std::string::npos) << raw.output;
    const Rig::Outcome readable = run("tools/oravel-mixer.exe", {});
    EXPECT_EQ(readable.status, 0) << readable.output;
    EXPECT_EQ(readable.output.rfind("Mixer device 0: ", 0), 0u) << readable.output;
    EXPECT_EQ(std::count(readable.output.begin(), readable.output.end(), '\n'),
              std::count(raw.output.begin(), raw.output.end(), '\n'))
        << "one line a record\n"
        << readable.output;
}

// What the Windows tools meet at their edges under Wine: a path as a Unix
// shell gives it, the devices by number, and Wine's mixers.
TEST_F(WineRig, TheToolsAtTheirEdges)
{
    const std::string wav = file("sound.wav");
    writeWav(wav, testPattern(8000), mono16k);
    const struct {
        std::string program;
        std::vector<std::string> args;
        std::string output; // a regular expression somewhere in it
    } cases[] = {
        // From the root of the current drive, Z: under Wine: a file, no
        // option.
        {"oravel-play", {wav}, "^block 1 played\r?\n"},
        {"oravel-rec", {"--list-devices"}, "^0: [^\r\n]+\r?\n"},
        // The speakers' master volume is one value for both channels.
        {"oravel-mixer", {}, "\n[^\n]* \\(speakers\\): volume [0-9]+% \\(mono\\)"},
        // The recording input's mixer is the next one.
        {"oravel-mixer", {"-d", "1"}, "^Mixer device 1: "},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.program + " " + (c.args.empty() ? "" : c.args[0]));
        const Rig::Outcome ran = run("tools/" + c.program + ".exe", c.args);
        ASSERT_FALSE(ran.timedOut);
        EXPECT_EQ(ran.status, 0) << ran.output;
        EXPECT_TRUE(std::regex_search(ran.output, std::regex(c.output))) << ran.output;
    }
}

TEST_F(WineRig, TheToolsReadTheirCommandLinesAsOnLinux)
{
    const auto tool = [&](const std::string& program) {
        return [&, program](const std::vector<std::string>& args) {
            return run("tools/" + program + ".exe", args, 20);
        };
    };
    expectRefused("oravel-rec", recCommandLines, tool("oravel-rec"));
    expectRefused("oravel-play", playCommandLines, tool("oravel-play"));
    expectRefused("oravel-mixer", mixerCommandLines, tool("oravel-mixer"));
    for (const char* program : {"oravel-rec", "oravel-play", "oravel-mixer"})
        expectHelpAndVersion(program, tool(program));
}

} // namespace
