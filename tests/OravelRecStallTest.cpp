// oravel-rec through stalls, as a real process on the paced ALSA rig: its own
// process stopped and continued (as by Ctrl-Z and fg, or a machine that
// swaps), beside arecord through the same stalls, and a stop while its
// source is suspended. The rig's input is a file read in order, so input lost
// on the way shows as a shortfall of data against the time recorded, never as
// a seam.

#include "RigFixture.h"
#include "TakeSupport.h"
#include "TestSupport.h"
#include "WaveFile.h"
#include "posix/FileDescriptor.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <future>
#include <optional>
#include <poll.h>
#include <regex>
#include <spawn.h>
#include <string>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <utility>
#include <vector>

extern char** environ;

namespace
{

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using Seconds = std::chrono::duration<double>;

// oravel-rec records blocks of 8192 sample frames.
constexpr std::size_t blockFrames = 8192;

// A program in the background, looked up in PATH, with its output in `log`;
// killed unless it was waited for. It has a process group of its own, with
// its parent outside it: a group orphaned while a member is stopped gets
// SIGHUP, which ends a take.
class Program
{
public:
    Program(const std::vector<std::string>& args, const std::string& log) : m_log(log)
    {
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_addopen(&actions, 1, log.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                         0644);
        posix_spawn_file_actions_adddup2(&actions, 1, 2);
        std::vector<char*> argv;
        for (const std::string& arg : args)
            argv.push_back(const_cast<char*>(arg.c_str()));
        argv.push_back(nullptr);
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
        posix_spawnattr_setpgroup(&attributes, 0);
        m_started = Clock::now();
        if (posix_spawnp(&m_pid, argv[0], &actions, &attributes, argv.data(), environ) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        if (m_pid > 0)
            m_exit = FileDescriptor(static_cast<int>(::syscall(SYS_pidfd_open, m_pid, 0)));
    }
    ~Program()
    {
        if (m_pid <= 0) return;
        ::kill(m_pid, SIGKILL);
        ::waitpid(m_pid, nullptr, 0);
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    bool spawned() const { return m_pid > 0 && m_exit.valid(); }
    Clock::time_point started() const { return m_started; }
    void signal(int number) const { ::kill(m_pid, number); }
    // The exit status once the program has exited, -1 when a signal ended it;
    // none when it still runs after `timeout`.
    std::optional<int> wait(std::chrono::milliseconds timeout)
    {
        pollfd exited{m_exit.get(), POLLIN, 0};
        if (::poll(&exited, 1, static_cast<int>(timeout.count())) <= 0) return std::nullopt;
        int status = 0;
        ::waitpid(std::exchange(m_pid, -1), &status, 0);
        return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }
    std::string output() const { return readFile(m_log); }

private:
    const std::string m_log;
    Clock::time_point m_started;
    pid_t m_pid = -1;
    FileDescriptor m_exit;
};

std::uintmax_t fileSize(const std::string& path)
{
    std::error_code error;
    const std::uintmax_t size = std::filesystem::file_size(path, error);
    return error ? 0 : size;
}

bool waitForSize(const std::string& path, std::uintmax_t bytes)
{
    const auto deadline = Clock::now() + 20s;
    while (fileSize(path) < bytes) {
        if (Clock::now() > deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// The loss oravel-rec reported, in seconds; 0 when it reported none.
double reportedLoss(const std::string& output)
{
    static const std::regex lost("Input lost: ([0-9.]+) (m?s) of sound");
    std::smatch match;
    if (!std::regex_search(output, match, lost)) return 0;
    return std::stod(match[1]) / (match[2] == "ms" ? 1000 : 1);
}

struct StallCase {
    const char* name;
    WAVEFORMATEX format;
    const char* arecordFormat;
};

void PrintTo(const StallCase& c, std::ostream* os)
{
    *os << c.name;
}

class OravelRecStall : public ::testing::TestWithParam<StallCase>
{
};

// Two stalls just past the driver's stall limit (10 s), each at another
// moment of the device thread's waits (a stall used to count there as the
// stream's own), and a minute; each is followed by this much more of the
// take.
constexpr std::chrono::seconds stalls[] = {12s, 12s, 60s};
constexpr auto afterEachStall = 4s;

// oravel-rec and arecord record from the same rig, both stopped for each
// stall and continued, then both ended by SIGINT.
TEST_P(OravelRecStall, TheTakeGoesOnAndWhatTheServerDroppedIsReported)
{
    const StallCase& c = GetParam();
    const WAVEFORMATEX& format = c.format;
    const double bytesPerSecond = format.nAvgBytesPerSec;
    const std::vector<char> input = Rig::pattern(format.nAvgBytesPerSec * 150);
    Rig rig(Rig::Paced, format, input);
    ORAVEL_REQUIRE_RIG(rig);
    const std::string take = rig.home() + "/take.wav";
    const std::string raw = rig.home() + "/arecord.raw";
    const std::string rate = std::to_string(format.nSamplesPerSec);
    const std::string channels = std::to_string(format.nChannels);
    Program rec(
        {ORAVEL_REC, "-r", rate, "-b", std::to_string(format.wBitsPerSample), "-c", channels, take},
        rig.home() + "/oravel-rec.log");
    Program arecord({"arecord", "-q", "-t", "raw", "-D", "default", "-f", c.arecordFormat, "-r",
                     rate, "-c", channels, raw},
                    rig.home() + "/arecord.log");
    ASSERT_TRUE(rec.spawned() && arecord.spawned());
    const std::size_t block = blockFrames * format.nBlockAlign;
    ASSERT_TRUE(waitForSize(take, WaveHeaderSize + block)) << rec.output();
    ASSERT_TRUE(waitForSize(raw, block)) << arecord.output();

    for (const auto stall : stalls) {
        rec.signal(SIGSTOP);
        arecord.signal(SIGSTOP);
        // The load under test: processes that do not run.
        std::this_thread::sleep_for(stall);
        rec.signal(SIGCONT);
        arecord.signal(SIGCONT);
        const std::uintmax_t resumedAt = fileSize(take);
        std::this_thread::sleep_for(afterEachStall);
        EXPECT_GE(fileSize(take), resumedAt + block)
            << "the take did not go on after a stall of " << stall.count() << " s\n"
            << rec.output();
    }
    rec.signal(SIGINT);
    arecord.signal(SIGINT);
    const auto stopped = Clock::now();
    const std::optional<int> status = rec.wait(10s);
    ASSERT_TRUE(status) << "oravel-rec did not end";
    ASSERT_TRUE(arecord.wait(10s)) << "arecord did not end";

    const std::string output = rec.output();
    ASSERT_TRUE(*status == 0 || *status == 3) << output;
    const double lost = reportedLoss(output);
    EXPECT_EQ(*status == 3, lost > 0) << output;
    const std::vector<char> data = takeData(take, format);
    EXPECT_TRUE(isPrefix(data, input)) << "the take is not the input's prefix";
    const std::vector<char> heard = readFile<std::vector<char>>(raw);
    EXPECT_TRUE(isPrefix(heard, input)) << "arecord's take is not the input's prefix";
    // Against the time each recorded, which counts its start as well.
    const double shortfall =
        Seconds(stopped - rec.started()).count() - double(data.size()) / bytesPerSecond;
    const double arecordShortfall =
        Seconds(stopped - arecord.started()).count() - double(heard.size()) / bytesPerSecond;
    std::printf("shortfall: oravel-rec %.2f s (reported lost %.2f s), arecord %.2f s\n", shortfall,
                lost, arecordShortfall);
    EXPECT_NEAR(lost, shortfall, 0.5 + 0.02 * shortfall) << output;
    // Where the server drops input, how much it keeps varies with the
    // moments it drops at: alone, each program kept 27 to 29 s of a 65 s
    // take with a minute's stall at 48000 Hz stereo behind PulseAudio; side
    // by side their shortfalls differed by up to 5 s.
    EXPECT_LE(shortfall, arecordShortfall * 1.2 + 0.5) << "oravel-rec kept less than arecord";
}

INSTANTIATE_TEST_SUITE_P(
    PacedRig, OravelRecStall,
    ::testing::Values(
        // PulseAudio and PipeWire's pulse server hold a minute of it.
        StallCase{"U8Mono16000", {WAVE_FORMAT_PCM, 1, 16000, 16000, 1, 8, 0}, "U8"},
        // A minute outlasts their backlog (PulseAudio's: about 33 s).
        StallCase{"S16Stereo48000", {WAVE_FORMAT_PCM, 2, 48000, 192000, 4, 16, 0}, "S16_LE"}),
    [](const auto& info) { return std::string(info.param.name); });

// SIGINT three seconds into a suspension of the source, which resumes just
// after it: the stop ends within about a block whatever the source does,
// takes nothing the source delivers after it, and reports the stretch
// without input as lost.
TEST(OravelRecStop, WhileTheSourceIsSuspendedEndsAtOnceAndReportsTheGap)
{
    const WAVEFORMATEX mono16k{WAVE_FORMAT_PCM, 1, 16000, 16000, 1, 8, 0};
    const double blockSeconds = double(blockFrames) / mono16k.nSamplesPerSec;
    const std::vector<char> input = Rig::pattern(16000 * 60);
    Rig rig(Rig::Paced, mono16k, input);
    ORAVEL_REQUIRE_RIG(rig);
    const std::string take = rig.home() + "/take.wav";
    Program rec({ORAVEL_REC, take}, rig.home() + "/oravel-rec.log");
    ASSERT_TRUE(rec.spawned());
    ASSERT_TRUE(waitForSize(take, WaveHeaderSize + 2 * blockFrames)) << rec.output();

    ASSERT_TRUE(rig.suspendSource(true)) << rig.problem();
    const auto suspended = Clock::now();
    std::this_thread::sleep_for(3s);
    const std::uintmax_t dataAtStop = fileSize(take) - WaveHeaderSize;
    rec.signal(SIGINT);
    const auto stopping = Clock::now();
    auto resumed = std::async(std::launch::async, [&] { return rig.suspendSource(false); });
    const std::optional<int> status = rec.wait(10s);
    const Seconds stop = Clock::now() - stopping;
    ASSERT_TRUE(resumed.get()) << rig.problem();
    ASSERT_TRUE(status) << "oravel-rec did not end";

    const std::string output = rec.output();
    EXPECT_EQ(*status, 3) << output;
    EXPECT_LT(stop.count(), 2 * blockSeconds) << "the stop took " << stop.count() << " s";
    const std::vector<char> data = takeData(take, mono16k);
    EXPECT_TRUE(isPrefix(data, input)) << "the take is not the input's prefix";
    // Only the block the stop found partly filled, with input from before
    // the suspension, follows what the file held.
    EXPECT_GE(data.size(), dataAtStop);
    EXPECT_LT(data.size(), dataAtStop + blockFrames) << "input from after the stop is in the take";
    EXPECT_NEAR(reportedLoss(output), Seconds(stopping - suspended).count(), 0.3) << output;
}

} // namespace
