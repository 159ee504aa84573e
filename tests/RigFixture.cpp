/*
 * Drives the rig script as a child process and points this process's environment at what the
 * script sets up. The constructor checks for packages, makes a temporary directory with the input
 * file, gets `export` lines from the script and applies them. Script calls go through runRig(),
 * which turns the Outcome of runWithTimeout() into a bool and a text in m_problem. Variables are
 * changed through setVariable(), so the destructor can undo them from m_saved. An early return
 * from the constructor leaves m_ready false, and the destructor still clears away whatever was
 * made by then.
 */
#include "RigFixture.h"

#include "Pattern.h"

#include "posix/FileDescriptor.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#ifndef ORAVEL_RIG_SCRIPT
#error "ORAVEL_RIG_SCRIPT must name tests/rig/rig"
#endif

extern char** environ;

namespace
{

// The exit status `rig check` and `rig start` give when packages are missing.
constexpr int missingStatus = 77;

using Outcome = Rig::Outcome;

// Runs `args` with stdout and stderr captured, killing its whole process
// group when it outlives `timeout`.
Outcome runWithTimeout(const std::vector<std::string>& args, std::chrono::seconds timeout)
{
    Outcome outcome;
    int fds[2];
    // Close-on-exec keeps these two descriptors out of the child; the copies dup2 puts on 1 and 2
    // do not carry the flag.
    if (::pipe2(fds, O_CLOEXEC) != 0) return outcome;
    const FileDescriptor readEnd(fds[0]);
    FileDescriptor writeEnd(fds[1]);

    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), 1);
    posix_spawn_file_actions_adddup2(&actions, writeEnd.get(), 2);
    posix_spawnattr_t attributes;
    posix_spawnattr_init(&attributes);
    posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETPGROUP);
    // Group 0 means a new group numbered after the child's own pid, which is what lets kill(-pid)
    // below reach its descendants too.
    posix_spawnattr_setpgroup(&attributes, 0);
    std::vector<char*> argv;
    for (const std::string& arg : args)
        argv.push_back(const_cast<char*>(arg.c_str()));
    argv.push_back(nullptr);
    pid_t pid = -1;
    // posix_spawn() does not search PATH, so args[0] must be a path, and `args` must not be empty.
    const int error = posix_spawn(&pid, argv[0], &actions, &attributes, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    posix_spawnattr_destroy(&attributes);
    // While the parent holds a write end the pipe never reports end of file, and the loop would
    // run to the deadline.
    writeEnd = FileDescriptor();
    if (error != 0) {
        outcome.output = std::string("cannot run ") + args[0] + ": " + std::strerror(error);
        return outcome;
    }
    outcome.spawned = true;

    // Done when the output has ended and the command has exited; a pidfd
    // lets one poll() wait for both under the deadline.
    const FileDescriptor exitFd(static_cast<int>(::syscall(SYS_pidfd_open, pid, 0)));
    bool outputOpen = true;
    bool exited = exitFd.get() < 0; // without pidfds, waitpid() below waits
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    char buffer[4096];
    // A process left behind with the pipe still open keeps outputOpen true, so even a command that
    // exits at once can time out.
    while (outputOpen || !exited) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            outcome.timedOut = true;
            break;
        }
        // poll() ignores a negative descriptor and leaves its revents at 0, so a finished side
        // cannot wake the loop again.
        pollfd fds[2] = {{outputOpen ? readEnd.get() : -1, POLLIN, 0},
                         {exited ? -1 : exitFd.get(), POLLIN, 0}};
        if (::poll(fds, 2, static_cast<int>(left.count())) < 0 && errno != EINTR) break;
        // Any event leads to a read: a hang-up may come without POLLIN, and the read that then
        // returns 0 ends the output.
        if (fds[0].revents) {
            const ssize_t count = ::read(readEnd.get(), buffer, sizeof buffer);
            if (count > 0)
                outcome.output.append(buffer, static_cast<std::size_t>(count));
            else
                outputOpen = false;
        }
        if (fds[1].revents) exited = true;
    }
    // The child has not been waited for yet, so its pid, and with it the group number, cannot have
    // been reused.
    if (outcome.timedOut) ::kill(-pid, SIGKILL);
    int status = 0;
    while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    // A command ended by a signal or by the timeout keeps status -1, so it cannot pass for an exit
    // with 0 or 77.
    if (!outcome.timedOut && WIFEXITED(status)) outcome.status = WEXITSTATUS(status);
    return outcome;
}

std::string pulseFormat(const WAVEFORMATEX& format)
{
    return format.wBitsPerSample == 8 ? "u8" : "s16le";
}

} // namespace

Rig::Rig(Pacing pacing, const WAVEFORMATEX& format, const std::vector<char>& input)
{
    // With ORAVEL_RIG_SERVER=pipewire, for example, an unpaced rig stops here with no directory
    // made and no variable changed.
    m_redundant = pacing == Unpaced && server() != "pulseaudio";
    if (m_redundant || !runRig({"check", pacing == Paced ? "paced" : "unpaced"}, 10)) return;

    const char* tmp = std::getenv("TMPDIR");
    std::string templ = std::string(tmp && *tmp ? tmp : "/tmp") + "/oravel-rig-XXXXXX";
    // mkdtemp() writes the name it chose over the X's in templ's own buffer.
    if (!::mkdtemp(templ.data())) {
        m_problem = "cannot make a directory for the rig: " + std::string(std::strerror(errno));
        return;
    }
    m_dir = templ;
    m_inputPath = m_dir + "/input.raw";
    m_outputPath = m_dir + "/output.raw";
    m_home = m_dir + "/test-home";
    std::filesystem::create_directory(m_home);
    {
        // The enclosing block closes the file, and so flushes it, before the script runs.
        std::ofstream file(m_inputPath, std::ios::binary);
        file.write(input.data(), static_cast<std::streamsize>(input.size()));
        if (!file) {
            m_problem = "cannot write " + m_inputPath;
            return;
        }
    }

    std::string exports;
    if (pacing == Paced) {
        // Set before the start, so that the destructor also stops a daemon whose start failed or
        // timed out halfway.
        m_daemon = true;
        if (!runRig({"start", m_dir, pulseFormat(format), std::to_string(format.nSamplesPerSec),
                     std::to_string(format.nChannels)},
                    20, &exports))
            return;
    } else if (!runRig({"env", m_dir, "unpaced"}, 10, &exports)) {
        return;
    }
    applyEnvironment(exports);
    // These come after the script's exports and win over any of the same name.
    setVariable("HOME", m_home);
    setVariable("ORAVEL_RIG_INFILE", m_inputPath);
    setVariable("ORAVEL_RIG_OUTFILE", m_outputPath);
    // Nothing reaches a sound server outside the rig, even unpaced.
    if (pacing == Unpaced) setVariable("PULSE_SERVER", "unix:" + m_dir + "/native");
    m_ready = true;
}

Rig::~Rig()
{
    // The stop runs first, while the environment still points at the rig and its directory exists.
    if (m_daemon) runRig({"stop", m_dir}, 15);
    // Newest first: a variable set twice has two entries, and the older one, applied last, holds
    // the value from before the rig.
    for (auto it = m_saved.rbegin(); it != m_saved.rend(); ++it) {
        if (it->wasSet)
            ::setenv(it->name.c_str(), it->value.c_str(), 1);
        else
            ::unsetenv(it->name.c_str());
    }
    if (!m_dir.empty()) {
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }
}

bool Rig::killServer()
{
    // m_daemon stays true after a kill, so the destructor still runs `stop`. Without a daemon the
    // answer is false and problem() is unchanged.
    return m_daemon && runRig({"kill", m_dir}, 10);
}

bool Rig::suspendSource(bool suspended)
{
    return m_daemon && runRig({suspended ? "suspend" : "resume", m_dir}, 10);
}

std::string Rig::shellCommand(const std::string& verb) const
{
    // The quotes keep paths with spaces whole; neither path may contain a single quote itself.
    return "'" ORAVEL_RIG_SCRIPT "' " + verb + " '" + m_dir + "' >/dev/null 2>&1";
}

Rig::Outcome Rig::run(const std::vector<std::string>& args, int seconds)
{
    return runWithTimeout(args, std::chrono::seconds(seconds));
}

bool Rig::runRig(const std::vector<std::string>& args, int seconds, std::string* output)
{
    std::vector<std::string> command{ORAVEL_RIG_SCRIPT};
    command.insert(command.end(), args.begin(), args.end());
    const Outcome outcome = runWithTimeout(command, std::chrono::seconds(seconds));
    // Handed over on failure too, so callers look at the result before using it.
    if (output) *output = outcome.output;
    if (outcome.status == 0) return true;
    if (outcome.status == missingStatus) {
        m_missingPackages = true;
        m_problem = outcome.output;
    } else {
        std::string what = "rig " + args.front();
        if (!outcome.spawned)
            what += " could not run";
        else if (outcome.timedOut)
            what += " timed out after " + std::to_string(seconds) + " s";
        else
            what += " failed with status " + std::to_string(outcome.status);
        m_problem = what + ":\n" + outcome.output;
    }
    return false;
}

void Rig::applyEnvironment(const std::string& exports)
{
    // Lines of the form: export NAME='VALUE'
    std::istringstream lines(exports);
    std::string line;
    const std::string prefix = "export ";
    while (std::getline(lines, line)) {
        if (line.rfind(prefix, 0) != 0) continue;
        const std::size_t equals = line.find('=');
        // The shortest line accepted has an empty value, NAME='', which is three characters from
        // the equals sign on.
        if (equals == std::string::npos || line.size() < equals + 3) continue;
        const std::string name = line.substr(prefix.size(), equals - prefix.size());
        // For export A='b' the equals sign is at 8 and the size is 12, so one character from
        // position 10 is taken: b. Escapes inside the quotes are not undone.
        setVariable(name, line.substr(equals + 2, line.size() - equals - 3));
    }
}

void Rig::setVariable(const std::string& name, const std::string& value)
{
    const char* old = std::getenv(name.c_str());
    // The old value is copied before setenv(), which may invalidate the pointer. wasSet tells an
    // empty variable from an absent one.
    m_saved.push_back({name, old != nullptr, old ? old : ""});
    ::setenv(name.c_str(), value.c_str(), 1);
}

std::vector<char> Rig::pattern(std::size_t bytes)
{
    return testPattern(bytes);
}

std::string Rig::server()
{
    const char* server = std::getenv("ORAVEL_RIG_SERVER");
    return server && *server ? server : "pulseaudio";
}

bool Rig::inCi()
{
    const char* ci = std::getenv("CI");
    return ci && std::string(ci) == "true";
}
