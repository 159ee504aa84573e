#pragma once
// Another process for a test to drive: its standard input and output are
// pipes, it is asked one line at a time and answers with lines.

#include "posix/FileDescriptor.h"

#include <cerrno>
#include <chrono>
#include <csignal>
#include <fcntl.h>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

extern char** environ;

class ChildProcess
{
public:
    using Clock = std::chrono::steady_clock;

    // Runs the program the first argument names, looked up in PATH.
    explicit ChildProcess(std::vector<std::string> arguments)
    {
        int toChild[2];
        int fromChild[2];
        if (::pipe2(toChild, O_CLOEXEC) != 0) return;
        const FileDescriptor childIn(toChild[0]);
        m_in = FileDescriptor(toChild[1]);
        if (::pipe2(fromChild, O_CLOEXEC) != 0) return;
        m_out = FileDescriptor(fromChild[0]);
        const FileDescriptor childOut(fromChild[1]);
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, childIn.get(), STDIN_FILENO);
        posix_spawn_file_actions_adddup2(&actions, childOut.get(), STDOUT_FILENO);
        std::vector<char*> argv;
        for (std::string& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        if (posix_spawnp(&m_pid, argv[0], &actions, nullptr, argv.data(), environ) != 0) m_pid = -1;
        posix_spawn_file_actions_destroy(&actions);
    }
    ~ChildProcess() { finish(); }
    ChildProcess(const ChildProcess&) = delete;
    ChildProcess& operator=(const ChildProcess&) = delete;

    void send(const std::string& command)
    {
        const std::string line = command + '\n';
        if (m_in.valid()) (void)!::write(m_in.get(), line.data(), line.size());
    }

    // The next line the child answers; "timeout" or "eof" when there is none.
    std::string reply(std::chrono::seconds timeout = std::chrono::seconds(30))
    {
        const auto deadline = Clock::now() + timeout;
        for (;;) {
            const std::size_t end = m_buffer.find('\n');
            if (end != std::string::npos) {
                std::string line = m_buffer.substr(0, end);
                m_buffer.erase(0, end + 1);
                return line;
            }
            if (!readSome(deadline)) return Clock::now() >= deadline ? "timeout" : "eof";
        }
    }

    std::string ask(const std::string& command)
    {
        send(command);
        return reply();
    }

    // Ends the child's input and waits for it: its exit status, or -1 when
    // it had to be killed.
    int finish()
    {
        if (m_pid <= 0) return -1;
        m_in = FileDescriptor();
        const auto deadline = Clock::now() + std::chrono::seconds(30);
        while (readSome(deadline)) {
        }
        m_out = FileDescriptor();
        bool killed = false;
        if (Clock::now() >= deadline) {
            ::kill(m_pid, SIGKILL);
            killed = true;
        }
        int status = 0;
        ::waitpid(std::exchange(m_pid, -1), &status, 0);
        return !killed && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    }

    // Kills the child at once, as a crash would, and waits for it.
    void kill()
    {
        if (m_pid > 0) ::kill(m_pid, SIGKILL);
        finish();
    }

private:
    // False at the end of the output or at the deadline.
    bool readSome(Clock::time_point deadline)
    {
        if (!m_out.valid()) return false;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return false;
        pollfd ready{m_out.get(), POLLIN, 0};
        const int polled = ::poll(&ready, 1, static_cast<int>(left));
        if (polled < 0 && errno == EINTR) return true;
        if (polled <= 0) return false;
        char chunk[4096];
        const ssize_t got = ::read(m_out.get(), chunk, sizeof chunk);
        if (got <= 0) return false;
        m_buffer.append(chunk, static_cast<std::size_t>(got));
        return true;
    }

    pid_t m_pid = -1;
    FileDescriptor m_in;
    FileDescriptor m_out;
    std::string m_buffer;
};
