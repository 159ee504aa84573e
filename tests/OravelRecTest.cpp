// oravel-rec as a user runs it: a real process on the paced ALSA rig, judged
// by its exit status, its messages and the WAV file it leaves.

#include "RigFixture.h"
#include "TakeSupport.h"
#include "TestSupport.h"
#include "ToolCases.h"
#include "WaveFile.h"
#include "runtime/FileStream.h"
#include "runtime/MemoryStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <regex>
#include <unistd.h>

namespace
{

const WAVEFORMATEX mono16k{WAVE_FORMAT_PCM, 1, 16000, 16000, 1, 8, 0};
// oravel-rec records blocks of 8192 sample frames.
constexpr std::size_t blockBytes(const WAVEFORMATEX& format)
{
    return 8192u * format.nBlockAlign;
}

// A test machine may have no bus to hold its suspend off through: the one
// line that says so (tests/desktop/suspend-hold's to test) is left out here.
Rig::Outcome withoutSuspendNotice(Rig::Outcome run)
{
    static const std::regex notice("oravel-rec: the machine may suspend during the take: [^\n]*\n");
    run.output = std::regex_replace(run.output, notice, "");
    return run;
}

Rig::Outcome record(const std::vector<std::string>& args, int seconds = 30)
{
    std::vector<std::string> command{ORAVEL_REC};
    command.insert(command.end(), args.begin(), args.end());
    return withoutSuspendNotice(Rig::run(command, seconds));
}

// Signals oravel-rec once FILE (the last argument) holds `bytes` bytes of data.
Rig::Outcome recordUntil(const std::string& signal, std::size_t bytes,
                         const std::vector<std::string>& args)
{
    std::vector<std::string> command{ORAVEL_REC};
    command.insert(command.end(), args.begin(), args.end());
    return withoutSuspendNotice(
        endOnceFileHolds(signal, WaveHeaderSize + bytes, args.back(), command, 30));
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

    // The value joined to its option, the options ended by "--".
    const Rig::Outcome run = record({"-d1.5", "--", path});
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

// The header counts the blocks on the disk: a kill may find the latest ones
// in the file but not yet counted.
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
    EXPECT_EQ(data.size() % block, 0u) << data.size();
    EXPECT_TRUE(isPrefix(data, input)) << "the take is not the input's prefix";
    const std::vector<char> held = readFile<std::vector<char>>(path);
    ASSERT_GE(held.size(), std::size_t(WaveHeaderSize) + 3 * block);
    EXPECT_TRUE(isPrefix({held.begin() + WaveHeaderSize, held.end()}, input))
        << "the blocks beyond the counted ones are not the input's next ones";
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

TEST(OravelRec, AFileThatCannotBeWrittenFailsTheTakeAndSaysWhy)
{
    Rig rig(Rig::Paced, mono16k, Rig::pattern(16000 * 30));
    ORAVEL_REQUIRE_RIG(rig);
    const std::string missing = rig.home() + "/missing/take.wav";
    const std::string inUse = rig.home() + "/in-use.wav";
    // Another take under way: it has taken its name.
    TFileStream otherTake(inUse);
    ASSERT_TRUE(otherTake.Commit());
    const struct {
        std::vector<std::string> command;
        std::string message;
    } cases[] = {
        {{ORAVEL_REC, "-d", "2", missing},
         "oravel-rec: Cannot create file " + missing + ": No such file or directory\n"},
        {{ORAVEL_REC, "-d", "2", inUse},
         "oravel-rec: Cannot create file " + inUse + ": the file is in use by another program\n"},
        {{ORAVEL_REC, "-d", "2", "/dev/full"},
         "oravel-rec: /dev/full: Stream write error: No space left on device\n"},
    };
    for (const auto& c : cases) {
        const Rig::Outcome run = Rig::run(c.command, 30);
        ASSERT_FALSE(run.timedOut) << c.message;
        EXPECT_EQ(run.status, 1) << run.output;
        EXPECT_EQ(run.output, c.message);
    }
}

// The milliseconds from a fault to the program's end, as actOnceFileHolds
// gives them; -1 when it did not.
long afterMilliseconds(const std::string& output)
{
    const std::size_t at = output.find("after_ms=");
    return at == std::string::npos ? -1 : std::stol(output.substr(at + 9));
}

// A fault mid-take ends it at once, with status 1 and a message that says
// why and where the take is: complete at its name, or saved beside it.
TEST(OravelRec, AFaultMidTakeEndsItAtOnceAndSaysWhatWasKept)
{
    const std::vector<char> input = Rig::pattern(16000 * 90);
    Rig rig(Rig::Paced, mono16k, input);
    ORAVEL_REQUIRE_RIG(rig);
    const std::string folder = rig.home() + "/takes";
    const std::string path = folder + "/take.wav";
    const std::string gone = "recording broke off: Error writing wave file: the file was deleted, "
                             "moved or replaced while it was written\n";
    const struct {
        const char* name;
        std::string action;
        std::string reason; // after "oravel-rec: "
        std::string where;  // the next line begins so
        std::string keptAs; // none: nowhere
    } cases[] = {
        {"the file deleted", "rm \"$file\"", gone, path + " holds the first ", path},
        {"the file replaced", "printf other >\"$file.new\" && mv \"$file.new\" \"$file\"", gone,
         "the take (", folder + "/take-2.wav"},
        {"the folder removed", "rm -r \"$(dirname \"$file\")\"", gone,
         "nothing of the take was kept", ""},
        // Last: the rig has no server after it.
        {"the sound server killed", rig.shellCommand("kill"),
         "recording broke off: Error adding input buffer The sound device is not available",
         path + " holds the first ", path},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        std::filesystem::remove_all(folder);
        std::filesystem::create_directories(folder);
        const Rig::Outcome run =
            actOnceFileHolds(c.action, WaveHeaderSize + 2 * blockBytes(mono16k), path,
                             {ORAVEL_REC, "-d", "60", path}, 90, true);
        ASSERT_FALSE(run.timedOut) << run.output;
        EXPECT_EQ(run.output.rfind("status=1\n", 0), 0u) << run.output;
        const long after = afterMilliseconds(run.output);
        EXPECT_GE(after, 0) << run.output;
        EXPECT_LT(after, 3000) << "not ended at once";
        EXPECT_NE(run.output.find("\noravel-rec: " + c.reason), std::string::npos) << run.output;
        EXPECT_NE(run.output.find("\noravel-rec: " + c.where), std::string::npos) << run.output;
        if (!c.keptAs.empty()) {
            const std::vector<char> data = takeData(c.keptAs, mono16k);
            EXPECT_GE(data.size(), 2 * blockBytes(mono16k));
            EXPECT_TRUE(isPrefix(data, input)) << "the take is not the input's prefix";
        }
        if (c.keptAs != path && std::filesystem::exists(path)) {
            EXPECT_EQ(readFile(path), "other");
        }
    }
}

// A small file system of its own, mounted while it lasts (root only).
class SmallDisk
{
public:
    SmallDisk(const std::string& path, const std::string& size) : m_path(path)
    {
        std::filesystem::create_directories(path);
        const Rig::Outcome mounted = Rig::run(
            {"/usr/bin/env", "mount", "-t", "tmpfs", "-o", "size=" + size, "tmpfs", path}, 10);
        m_mounted = mounted.status == 0;
        m_problem = mounted.output;
    }
    ~SmallDisk()
    {
        if (m_mounted) Rig::run({"/usr/bin/env", "umount", m_path}, 10);
    }
    SmallDisk(const SmallDisk&) = delete;
    SmallDisk& operator=(const SmallDisk&) = delete;
    bool mounted() const { return m_mounted; }
    const std::string& problem() const { return m_problem; }

private:
    std::string m_path;
    bool m_mounted = false;
    std::string m_problem;
};

TEST(OravelRec, AFullDiskEndsTheTakeAtOnceWithWhatFitted)
{
    if (::geteuid() != 0) GTEST_SKIP() << "a small file system to fill needs root to mount it";
    const std::vector<char> input = Rig::pattern(16000 * 60);
    Rig rig(Rig::Paced, mono16k, input);
    ORAVEL_REQUIRE_RIG(rig);
    SmallDisk disk(rig.home() + "/small", "64k");
    ASSERT_TRUE(disk.mounted()) << disk.problem();
    const std::string path = rig.home() + "/small/take.wav";
    const auto started = std::chrono::steady_clock::now();
    // On a terminal (script's), whose line shows what the file holds.
    const Rig::Outcome run = Rig::run(
        {"/usr/bin/script", "-qec", std::string(ORAVEL_REC) + " -d 30 '" + path + "'", "/dev/null"},
        60);
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, 1) << run.output;
    // 64 kB at 16 kB a second: full after four seconds or so.
    EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(15))
        << "the take ran on";
    EXPECT_NE(run.output.find("\noravel-rec: recording broke off: Error writing wave file: " +
                              std::string(std::strerror(ENOSPC)) + "\r\n"),
              std::string::npos)
        << run.output;
    EXPECT_NE(run.output.find("\noravel-rec: " + path + " holds the first "), std::string::npos)
        << run.output;
    const std::vector<char> data = takeData(path, mono16k);
    EXPECT_GE(data.size(), 3 * blockBytes(mono16k));
    EXPECT_EQ(data.size() % blockBytes(mono16k), 0u) << "a block cut short";
    EXPECT_TRUE(isPrefix(data, input)) << "the take is not the input's prefix";
    // The line never counted more than the file held, and ends at what it holds.
    double shown = 0, last = 0;
    const std::regex size("  ([0-9]+\\.[0-9]) kB");
    for (auto at = std::sregex_iterator(run.output.begin(), run.output.end(), size);
         at != std::sregex_iterator(); ++at) {
        last = std::stod((*at)[1]);
        shown = std::max(shown, last);
    }
    EXPECT_LE(shown * 1000, data.size() + 50.0) << run.output;
    EXPECT_NEAR(last * 1000, double(data.size()), 50.0) << run.output;
}

// A take that ends before any of its input reached the file (here: none
// reached the trigger level) leaves the file at its name as it was, says so
// and fails.
TEST(OravelRec, ATakeThatKeptNothingLeavesThePreviousOneAsItWas)
{
    Rig rig(Rig::Paced, mono16k, std::vector<char>(16000 * 30, char(128)));
    ORAVEL_REQUIRE_RIG(rig);
    const std::string path = rig.home() + "/take.wav";
    std::ofstream(path) << "an older take";
    const Rig::Outcome run = record({"-t", "200", "-d", "1", path});
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, 1) << run.output;
    EXPECT_EQ(run.output, "oravel-rec: nothing was recorded: no input reached the trigger level; " +
                              path + " stays as it was\n");
    EXPECT_TRUE(readFile(path) == "an older take") << "the previous take changed";
    for (const auto& entry : std::filesystem::directory_iterator(rig.home()))
        EXPECT_NE(entry.path().filename().string().rfind(".take.wav.", 0), 0u)
            << "left behind: " << entry.path();
}

// Which device it records from, and what a terminal shows of the input's
// level: a square wave at half of full scale (-6.0 dBFS) with two samples
// clipped at 0.5 s, measured while the trigger is waited for too.
TEST(OravelRec, DevicesByNumberAndTheInputsLevelOnATerminal)
{
    std::vector<char> input(16000 * 30);
    for (std::size_t i = 0; i < input.size(); ++i)
        input[i] = static_cast<char>(i / 20 % 2 ? 192 : 64);
    input[8000] = input[8001] = 0;
    Rig rig(Rig::Paced, mono16k, input);
    ORAVEL_REQUIRE_RIG(rig);
    const std::string path = rig.home() + "/take.wav";
    const struct {
        std::vector<std::string> args;
        bool terminal;
        int status;
        std::string output; // a regular expression for all of it
    } cases[] = {
        {{"--list-devices"}, false, 0, R"(0: default\n([0-9]+: [^\n]+\n)*)"},
        {{"-D", "9", "-d", "1", path},
         false,
         1,
         R"(oravel-rec: cannot record from input device 9: [^\n]*\n)"},
        // The line as it stands last, on the terminal's \r\n.
        {{"-D", "0", "-d", "1.5", path},
         true,
         0,
         R"(([\s\S]*\r)?00:00:01  [0-9.]+ kB  peak -6\.0 dBFS  2 clipped *\r\n)"},
        {{"-t", "250", "-d", "1", path},
         true,
         1,
         R"(([\s\S]*\r)?00:00:01  0\.0 kB  peak -6\.0 dBFS  2 clipped  \(waiting for the )"
         R"(trigger level\) *\r\noravel-rec: nothing was recorded: [^\n]*\n)"},
    };
    for (const auto& c : cases) {
        std::string line = ORAVEL_REC;
        for (const std::string& arg : c.args)
            line += " '" + arg + "'";
        SCOPED_TRACE(line);
        const Rig::Outcome run =
            c.terminal
                ? withoutSuspendNotice(Rig::run({"/usr/bin/script", "-qec", line, "/dev/null"}, 30))
                : record(c.args);
        ASSERT_FALSE(run.timedOut);
        EXPECT_EQ(run.status, c.status) << run.output;
        EXPECT_TRUE(std::regex_match(run.output, std::regex(c.output))) << run.output;
    }
}

TEST(OravelRec, BadCommandLinesExitWith2AndSayWhy)
{
    const auto run = [](const std::vector<std::string>& args) { return record(args, 10); };
    expectRefused("oravel-rec", recCommandLines, run);
    expectHelpAndVersion("oravel-rec", run);
}

} // namespace

// A take killed before it is at its name leaves its hidden file beside the
// name, and the next take to that name removes it.
TEST(OravelRec, TheNextTakeRemovesTheHiddenFileAKilledOneLeft)
{
    Rig rig(Rig::Paced, mono16k, Rig::pattern(16000 * 30));
    ORAVEL_REQUIRE_RIG(rig);
    // Killed as soon as its hidden file appears, again until a kill comes
    // before the take is at its name.
    static const char* const script = R"sh(
        rec=$1 file=$2
        hidden() {
            for f in "$(dirname "$file")/.$(basename "$file")".*; do
                [ -e "$f" ] && echo "${f##*/}"
            done
        }
        for attempt in 1 2 3 4 5 6 7 8 9 10; do
            "$rec" "$file" >/dev/null 2>&1 &
            pid=$!
            until [ -n "$(hidden)" ] || ! kill -0 $pid 2>/dev/null; do :; done
            kill -KILL $pid
            wait $pid
            [ -n "$(hidden)" ] && break
        done
        echo "left: $(hidden)"
        "$rec" -d 0.5 "$file"
        echo "status=$?"
        echo "after: $(hidden)"
    )sh";
    const std::string path = rig.home() + "/take.wav";
    const Rig::Outcome run = Rig::run({"/bin/sh", "-c", script, "sh", ORAVEL_REC, path}, 60);
    ASSERT_FALSE(run.timedOut) << run.output;
    EXPECT_NE(run.output.find("left: .take.wav."), std::string::npos) << run.output;
    EXPECT_NE(run.output.find("status=0\nafter: \n"), std::string::npos) << run.output;
    EXPECT_FALSE(takeData(path, mono16k).empty());
}
