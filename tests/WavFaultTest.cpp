// The WAV file a take leaves when the recorder is killed mid-take or the file
// runs into RLIMIT_FSIZE, written by a real process (WavWriterChild.cpp) and
// read back byte by byte and through sox.

#include "TempDir.h"
#include "TestSupport.h"
#include "posix/FileDescriptor.h"
#include "runtime/Stream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <vector>

extern char** environ;

namespace
{

using Clock = std::chrono::steady_clock;

constexpr std::int64_t headerBytes = 44;
// What the child records with: 4096 samples of 8-bit mono a block.
constexpr std::int64_t blockBytes = 4096;

// The child's signal.
char signalByte(std::uint64_t k)
{
    return static_cast<char>((k * 131) ^ (k >> 8));
}

std::vector<char> signalBytes(std::size_t count)
{
    std::vector<char> bytes(count);
    for (std::size_t k = 0; k < count; ++k)
        bytes[k] = signalByte(k);
    return bytes;
}

// A child process with stdout and stderr piped back, killed and reaped by
// the destructor if still running.
class Process
{
public:
    Process(const std::vector<std::string>& args, const std::string& home)
    {
        int out[2], err[2];
        if (::pipe2(out, O_CLOEXEC) != 0) return;
        m_out = FileDescriptor(out[0]);
        const FileDescriptor outWrite(out[1]);
        if (::pipe2(err, O_CLOEXEC) != 0) return;
        m_err = FileDescriptor(err[0]);
        const FileDescriptor errWrite(err[1]);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
        posix_spawn_file_actions_adddup2(&actions, outWrite.get(), 1);
        posix_spawn_file_actions_adddup2(&actions, errWrite.get(), 2);
        std::vector<std::string> env{"HOME=" + home};
        for (char** e = environ; *e; ++e)
            if (std::strncmp(*e, "HOME=", 5) != 0) env.emplace_back(*e);
        std::vector<char*> argv, envp;
        for (const std::string& a : args)
            argv.push_back(const_cast<char*>(a.c_str()));
        argv.push_back(nullptr);
        for (const std::string& e : env)
            envp.push_back(const_cast<char*>(e.c_str()));
        envp.push_back(nullptr);
        if (::posix_spawnp(&m_pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0)
            m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~Process()
    {
        if (m_pid > 0) kill();
    }
    Process(const Process&) = delete;
    Process& operator=(const Process&) = delete;

    bool started() const { return m_pid > 0; }

    // The next line of stdout, without its newline; nothing at the end of
    // the output or at the deadline.
    std::optional<std::string> readLine(Clock::time_point deadline)
    {
        for (;;) {
            const std::size_t end = out.find('\n', m_lineStart);
            if (end != std::string::npos) {
                std::string line = out.substr(m_lineStart, end - m_lineStart);
                m_lineStart = end + 1;
                return line;
            }
            if (m_out.get() < 0 || !pump(deadline)) return std::nullopt;
        }
    }

    // Reads both pipes to their end and reaps the process; its wait status,
    // or nothing at the deadline.
    std::optional<int> finish(Clock::time_point deadline)
    {
        while (m_out.get() >= 0 || m_err.get() >= 0)
            if (!pump(deadline)) return std::nullopt;
        return reap();
    }

    int kill()
    {
        ::kill(m_pid, SIGKILL);
        return reap();
    }

    std::string out, err;

private:
    // Takes what either pipe has; false at the deadline.
    bool pump(Clock::time_point deadline)
    {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
        if (left.count() <= 0) return false;
        pollfd fds[2] = {{m_out.get(), POLLIN, 0}, {m_err.get(), POLLIN, 0}};
        const int ready = ::poll(fds, 2, static_cast<int>(left.count()));
        if (ready < 0 && errno != EINTR) return false;
        FileDescriptor* pipes[2] = {&m_out, &m_err};
        std::string* sinks[2] = {&out, &err};
        for (int i = 0; i < 2 && ready > 0; ++i) {
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buffer[65536];
            const ssize_t n = ::read(fds[i].fd, buffer, sizeof buffer);
            if (n > 0)
                sinks[i]->append(buffer, static_cast<std::size_t>(n));
            else if (n == 0 || errno != EINTR)
                *pipes[i] = FileDescriptor();
        }
        return true;
    }

    int reap()
    {
        int status = 0;
        while (::waitpid(m_pid, &status, 0) < 0 && errno == EINTR) {
        }
        m_pid = -1;
        return status;
    }

    pid_t m_pid = -1;
    FileDescriptor m_out, m_err;
    std::size_t m_lineStart = 0;
};

class WavFault : public ::testing::Test
{
protected:
    std::string wavPath() const { return dir.path() + "/take.wav"; }

    std::vector<std::string> childArgs(const char* mode, long long n) const
    {
        return {ORAVEL_WAV_WRITER_CHILD, mode, wavPath(), std::to_string(n)};
    }

    // The header's sizes for `counted` bytes, as on the disk now.
    std::int64_t countedBytes() const
    {
        const std::vector<char> file = readFile<std::vector<char>>(wavPath());
        return std::int64_t(file.size()) >= headerBytes ? le32(file, 40) : -1;
    }

    // The file holds `held` whole blocks of the signal, its header counts
    // the first `counted` of them, and sox reads those bytes back without a
    // warning.
    void expectWholeBlocks(std::int64_t counted, std::int64_t held)
    {
        const std::vector<char> file = readFile<std::vector<char>>(wavPath());
        const std::int64_t size = static_cast<std::int64_t>(file.size());
        ASSERT_EQ(size, headerBytes + held * blockBytes);
        EXPECT_EQ(std::string(file.data(), 4), "RIFF");
        EXPECT_EQ(le32(file, 4), counted * blockBytes + headerBytes - 8);
        EXPECT_EQ(std::string(file.data() + 36, 4), "data");
        EXPECT_EQ(le32(file, 40), counted * blockBytes);
        const std::vector<char> expected = signalBytes(std::size_t(held * blockBytes));
        EXPECT_TRUE(std::equal(file.begin() + headerBytes, file.end(), expected.begin()))
            << "the data is not the signal's first " << held << " blocks";

        const auto deadline = Clock::now() + std::chrono::seconds(40);
        Process soxi({"timeout", "30", "soxi", "-s", wavPath()}, dir.path());
        ASSERT_TRUE(soxi.started());
        const std::optional<int> soxiStatus = soxi.finish(deadline);
        ASSERT_TRUE(soxiStatus && WIFEXITED(*soxiStatus) && WEXITSTATUS(*soxiStatus) == 0)
            << soxi.err;
        EXPECT_EQ(soxi.out, std::to_string(counted * blockBytes) + "\n");

        Process sox({"timeout", "30", "sox", wavPath(), "-t", "raw", "-"}, dir.path());
        ASSERT_TRUE(sox.started());
        const std::optional<int> soxStatus = sox.finish(deadline);
        ASSERT_TRUE(soxStatus && WIFEXITED(*soxStatus) && WEXITSTATUS(*soxStatus) == 0) << sox.err;
        EXPECT_EQ(sox.err.find("WARN"), std::string::npos) << sox.err;
        ASSERT_EQ(sox.out.size(), std::size_t(counted * blockBytes))
            << "sox reads another length than the header counts";
        EXPECT_TRUE(std::equal(sox.out.begin(), sox.out.end(), expected.begin()));
    }

    TempDir dir;
};

// The header counts a block only once it is on the disk, so a kill may find
// the last blocks in the file but not yet counted: readers see an exact
// prefix of whole blocks either way, and the header soon counts them all.
TEST_F(WavFault, KilledMidTakeLeavesTheCountedBlocksReadable)
{
    ASSERT_FALSE(dir.path().empty());
    for (const bool caughtUp : {false, true}) {
        const long long blocks = caughtUp ? 5 : 1;
        SCOPED_TRACE(std::to_string(blocks) + (caughtUp ? " blocks, all counted" : " block"));
        Process child(childArgs("crash", blocks), dir.path());
        ASSERT_TRUE(child.started());
        const auto deadline = Clock::now() + std::chrono::seconds(60);
        for (long long b = 1; b <= blocks; ++b) {
            const std::optional<std::string> line = child.readLine(deadline);
            ASSERT_TRUE(line) << child.err;
            EXPECT_EQ(*line, "block " + std::to_string(b) + " " + std::to_string(b * blockBytes));
        }
        ASSERT_EQ(child.readLine(deadline), "ready") << child.err;
        std::int64_t counted = countedBytes();
        while (caughtUp && counted != blocks * blockBytes && Clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
            counted = countedBytes();
        }
        const int status = child.kill();
        ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL);
        counted = countedBytes();
        ASSERT_EQ(counted % blockBytes, 0) << counted;
        ASSERT_LE(counted, blocks * blockBytes);
        if (caughtUp) {
            EXPECT_EQ(counted, blocks * blockBytes);
        }
        expectWholeBlocks(counted / blockBytes, blocks);
    }
}

TEST_F(WavFault, FileSizeLimitEndsTheTakeAtOnceAtTheLastWholeBlock)
{
    ASSERT_FALSE(dir.path().empty());
    const struct Case {
        const char* name;
        long long limit;
        std::int64_t blocksThatFit;
    } cases[] = {
        // First, while no take is at the name.
        {"in the first block", headerBytes + 100, 0},
        {"mid-block", headerBytes + 3 * blockBytes + 1000, 3},
        {"on a block boundary", headerBytes + 2 * blockBytes, 2},
    };
    const std::string error = "Error writing wave file: " + std::string(std::strerror(EFBIG));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Process child(childArgs("limit", c.limit), dir.path());
        ASSERT_TRUE(child.started());
        const std::optional<int> status = child.finish(Clock::now() + std::chrono::seconds(60));
        ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 0)
            << child.out << child.err;

        // The block that does not fit ends the take there and then, and the
        // file holds just the whole blocks that fit.
        std::vector<std::string> lines;
        for (std::optional<std::string> line; (line = child.readLine(Clock::now()));)
            lines.push_back(*line);
        ASSERT_EQ(lines.size(), std::size_t(c.blocksThatFit) + 4) << child.out;
        for (std::int64_t b = 1; b <= c.blocksThatFit + 1; ++b) {
            const std::int64_t held = std::min(b, c.blocksThatFit);
            EXPECT_EQ(lines[std::size_t(b - 1)],
                      "block " + std::to_string(b) + " " + std::to_string(held * blockBytes));
        }
        const std::size_t end = std::size_t(c.blocksThatFit) + 1;
        EXPECT_EQ(lines[end], "broke");
        EXPECT_EQ(lines[end + 1], "error " + error);
        EXPECT_EQ(lines[end + 2], "file failure " +
                                      std::to_string(static_cast<int>(TFileCause::TooLarge)) + " " +
                                      wavPath());
        if (c.blocksThatFit > 0)
            expectWholeBlocks(c.blocksThatFit, c.blocksThatFit);
        else
            EXPECT_FALSE(std::filesystem::exists(wavPath())) << "a take of nothing took the name";
    }
}

TEST_F(WavFault, AHeaderCutShortLeavesNoFile)
{
    ASSERT_FALSE(dir.path().empty());
    Process child(childArgs("limit", 20), dir.path());
    ASSERT_TRUE(child.started());
    const std::optional<int> status = child.finish(Clock::now() + std::chrono::seconds(60));
    ASSERT_TRUE(status && WIFEXITED(*status) && WEXITSTATUS(*status) == 2) << child.err;
    EXPECT_NE(child.err.find("Stream write error"), std::string::npos) << child.err;
    // Nothing was attached, and the 20 bytes that reached the disk are gone.
    EXPECT_FALSE(std::filesystem::exists(wavPath()));
}

} // namespace
