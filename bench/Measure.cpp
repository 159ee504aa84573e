// Runs a command and tells what it cost, for bench/compare-arecord:
//
//   measure [-o FILE] [--interval-ms N] [--steady FROM[:TO]] [--] COMMAND [ARG...]
//
// From wait4's rusage: the CPU time (user + sys) of every thread of the
// process and of the children it waited for, in microseconds, its voluntary
// context switches (the wake-ups: a thread switches voluntarily when it
// sleeps, and wakes after it) and its peak RSS. From /proc, sampled every N ms
// (100 by default) while it runs and once more when it has exited but is not
// yet reaped, when its main thread's counts are final: its threads, each
// one's name and voluntary switches, and how many lived at once. A thread
// that ends between two samples is counted from its last; unseen_nvcsw is
// what the samples missed, the children's switches included. With --steady, the wake-ups and the
// CPU time (from each thread's schedstat, in nanoseconds) per second between FROM and TO seconds
// after the start (to the end without TO), where the start-up's and the stop's costs lie outside.
//
// Prints a line of key=value figures for the process, then one for each
// thread seen (comm last: a thread's name may hold spaces), to FILE or the
// standard output. SIGINT, SIGTERM and SIGHUP sent to it are passed on to the
// command (a terminal's reach the command itself).
// Exits with the command's status, 128 + the signal that ended it, 127 for a
// command not found, 126 for one that could not run, 125 for a bad command
// line or a failure of its own.

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cmath>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fstream>
#include <limits>
#include <map>
#include <memory>
#include <spawn.h>
#include <string>
#include <sys/resource.h>
#include <sys/wait.h>

extern char** environ;

namespace
{

using Clock = std::chrono::steady_clock;

constexpr int exitOwnFailure = 125;

struct Thread {
    std::string comm;
    long long voluntary = 0;
    long long involuntary = 0;
    // Time on a CPU, in nanoseconds; -1 where the kernel does not keep it.
    long long cpuNs = -1;
    // The voluntary switches and the CPU time at the steady window's first
    // and last sample: 0 for a thread that had not started.
    long long atOpen = 0;
    long long atClose = 0;
    long long cpuAtOpen = 0;
    long long cpuAtClose = 0;
};

// A thread's name and switches now; false once it has gone.
bool readThread(const std::string& dir, Thread& thread)
{
    std::ifstream comm(dir + "/comm");
    std::ifstream status(dir + "/status");
    if (!std::getline(comm, thread.comm) || !status) return false;
    bool voluntary = false, involuntary = false;
    for (std::string line; std::getline(status, line);) {
        const auto value = [&](const char* key, long long& to) {
            const std::size_t length = std::strlen(key);
            if (line.compare(0, length, key) != 0) return false;
            to = std::atoll(line.c_str() + length);
            return true;
        };
        voluntary = voluntary || value("voluntary_ctxt_switches:", thread.voluntary);
        involuntary = involuntary || value("nonvoluntary_ctxt_switches:", thread.involuntary);
    }
    std::ifstream schedstat(dir + "/schedstat");
    if (!(schedstat >> thread.cpuNs)) thread.cpuNs = -1;
    return voluntary && involuntary;
}

class Samples
{
public:
    Samples(pid_t pid, double from, double to)
        : m_tasks("/proc/" + std::to_string(pid) + "/task"), m_from(from), m_to(to)
    {
    }

    // At seconds since the start.
    void take(double at)
    {
        const std::unique_ptr<DIR, int (*)(DIR*)> dir(opendir(m_tasks.c_str()), closedir);
        if (!dir) return;
        int live = 0;
        while (const dirent* entry = readdir(dir.get())) {
            if (entry->d_name[0] == '.') continue;
            Thread now;
            if (!readThread(m_tasks + "/" + entry->d_name, now)) continue;
            ++live;
            Thread& thread = m_threads[std::atoi(entry->d_name)];
            thread.comm = now.comm;
            thread.voluntary = now.voluntary;
            thread.involuntary = now.involuntary;
            thread.cpuNs = now.cpuNs;
            m_cpuKept = m_cpuKept && now.cpuNs >= 0;
        }
        m_peak = std::max(m_peak, live);
        if (m_openedAt < 0 && at >= m_from) {
            m_openedAt = at;
            for (auto& [tid, thread] : m_threads) {
                thread.atOpen = thread.voluntary;
                thread.cpuAtOpen = thread.cpuNs;
            }
        }
        if (m_openedAt >= 0 && at <= m_to) {
            m_closedAt = at;
            for (auto& [tid, thread] : m_threads) {
                thread.atClose = thread.voluntary;
                thread.cpuAtClose = thread.cpuNs;
            }
        }
    }

    const std::map<pid_t, Thread>& threads() const { return m_threads; }
    int peak() const { return m_peak; }

    // "-" where the samples do not span the window.
    std::string perSecond(long long switches) const
    {
        if (m_closedAt <= m_openedAt) return "-";
        char text[32];
        std::snprintf(text, sizeof text, "%.2f", double(switches) / (m_closedAt - m_openedAt));
        return text;
    }
    // Microseconds of CPU time per second; "-" also where a thread's is not kept.
    std::string cpuPerSecond(long long nanoseconds) const
    {
        return m_cpuKept ? perSecond(nanoseconds / 1000) : "-";
    }

private:
    std::string m_tasks;
    double m_from, m_to;
    std::map<pid_t, Thread> m_threads;
    int m_peak = 0;
    bool m_cpuKept = true;
    double m_openedAt = -1, m_closedAt = -1;
};

// Starts a command with no signal blocked, whatever the caller blocks.
class SpawnAttributes
{
public:
    SpawnAttributes()
    {
        posix_spawnattr_init(&m_attributes);
        sigset_t none;
        sigemptyset(&none);
        posix_spawnattr_setsigmask(&m_attributes, &none);
        posix_spawnattr_setflags(&m_attributes, POSIX_SPAWN_SETSIGMASK);
    }
    ~SpawnAttributes() { posix_spawnattr_destroy(&m_attributes); }
    SpawnAttributes(const SpawnAttributes&) = delete;
    SpawnAttributes& operator=(const SpawnAttributes&) = delete;
    const posix_spawnattr_t* get() const { return &m_attributes; }

private:
    posix_spawnattr_t m_attributes;
};

long long micros(const timeval& time)
{
    return static_cast<long long>(time.tv_sec) * 1'000'000 + time.tv_usec;
}

std::string report(const Samples& samples, int status, const rusage& usage, Clock::duration wall)
{
    long long seen = 0, steady = 0, steadyCpu = 0;
    for (const auto& [tid, thread] : samples.threads()) {
        seen += thread.voluntary;
        steady += thread.atClose - thread.atOpen;
        steadyCpu += thread.cpuAtClose - thread.cpuAtOpen;
    }
    const long long user = micros(usage.ru_utime), sys = micros(usage.ru_stime);
    std::string out = WIFSIGNALED(status) ? "signal=" + std::to_string(WTERMSIG(status))
                                          : "exit=" + std::to_string(WEXITSTATUS(status));
    out += " wall_us=" +
           std::to_string(std::chrono::duration_cast<std::chrono::microseconds>(wall).count()) +
           " cpu_us=" + std::to_string(user + sys) + " user_us=" + std::to_string(user) +
           " sys_us=" + std::to_string(sys) + " nvcsw=" + std::to_string(usage.ru_nvcsw) +
           " nivcsw=" + std::to_string(usage.ru_nivcsw) +
           " steady_nvcsw_per_s=" + samples.perSecond(steady) +
           " steady_cpu_us_per_s=" + samples.cpuPerSecond(steadyCpu) +
           " unseen_nvcsw=" + std::to_string(usage.ru_nvcsw - seen) +
           " threads_peak=" + std::to_string(samples.peak()) +
           " threads_seen=" + std::to_string(samples.threads().size()) +
           " maxrss_kb=" + std::to_string(usage.ru_maxrss) + "\n";
    for (const auto& [tid, thread] : samples.threads())
        out +=
            "thread tid=" + std::to_string(tid) + " nvcsw=" + std::to_string(thread.voluntary) +
            " nivcsw=" + std::to_string(thread.involuntary) +
            " steady_nvcsw_per_s=" + samples.perSecond(thread.atClose - thread.atOpen) +
            " steady_cpu_us_per_s=" + samples.cpuPerSecond(thread.cpuAtClose - thread.cpuAtOpen) +
            " comm=" + thread.comm + "\n";
    return out;
}

int usage()
{
    std::fprintf(stderr, "usage: measure [-o FILE] [--interval-ms N] [--steady FROM[:TO]] [--] "
                         "COMMAND [ARG...]\n");
    return exitOwnFailure;
}

bool seconds(const char* text, char end, double& value)
{
    char* at = nullptr;
    value = std::strtod(text, &at);
    return at != text && *at == end && std::isfinite(value) && value >= 0;
}

} // namespace

int main(int argc, char** argv)
{
    const char* outPath = nullptr;
    long intervalMs = 100;
    double from = std::numeric_limits<double>::infinity();
    double to = std::numeric_limits<double>::infinity();
    int first = 1;
    for (; first < argc && argv[first][0] == '-'; ++first) {
        const std::string option = argv[first];
        if (option == "--") {
            ++first;
            break;
        }
        if (first + 1 >= argc) return usage();
        const char* value = argv[++first];
        if (option == "-o") {
            outPath = value;
        } else if (option == "--interval-ms") {
            char* end = nullptr;
            intervalMs = std::strtol(value, &end, 10);
            if (end == value || *end != '\0' || intervalMs < 1 || intervalMs > 60'000)
                return usage();
        } else if (option == "--steady") {
            const char* colon = std::strchr(value, ':');
            if (!seconds(value, colon ? ':' : '\0', from) ||
                (colon && (!seconds(colon + 1, '\0', to) || to <= from)))
                return usage();
        } else {
            return usage();
        }
    }
    if (first >= argc) return usage();

    // Blocked here, and so waited for below; the command gets them unblocked.
    sigset_t signals;
    sigemptyset(&signals);
    for (const int signal : {SIGCHLD, SIGINT, SIGTERM, SIGHUP})
        sigaddset(&signals, signal);
    sigprocmask(SIG_BLOCK, &signals, nullptr);
    const auto start = Clock::now();
    pid_t pid = -1;
    const int error =
        posix_spawnp(&pid, argv[first], nullptr, SpawnAttributes().get(), argv + first, environ);
    if (error != 0) {
        std::fprintf(stderr, "measure: %s: %s\n", argv[first], std::strerror(error));
        return error == ENOENT ? 127 : 126;
    }

    Samples samples(pid, from, to);
    const auto since = [&](Clock::time_point at) {
        return std::chrono::duration<double>(at - start).count();
    };
    const auto interval = std::chrono::milliseconds(intervalMs);
    auto next = start;
    for (;;) {
        // Exited, but not reaped: its main thread can still be read.
        siginfo_t exited{};
        if (waitid(P_PID, id_t(pid), &exited, WEXITED | WNOHANG | WNOWAIT) != 0) {
            std::perror("measure: waitid");
            return exitOwnFailure;
        }
        if (exited.si_pid == pid) break;
        const auto now = Clock::now();
        if (now >= next) {
            samples.take(since(now));
            next += interval;
            if (next <= now) next = now + interval;
            continue;
        }
        const auto wait = std::chrono::duration_cast<std::chrono::nanoseconds>(next - now);
        const timespec timeout{time_t(wait.count() / 1'000'000'000),
                               long(wait.count() % 1'000'000'000)};
        siginfo_t received{};
        const int signal = sigtimedwait(&signals, &received, &timeout);
        if (signal != -1 && signal != SIGCHLD && received.si_code != SI_KERNEL) kill(pid, signal);
    }
    const auto end = Clock::now();
    samples.take(since(end));
    int status = 0;
    rusage usage{};
    if (wait4(pid, &status, 0, &usage) != pid) {
        std::perror("measure: wait4");
        return exitOwnFailure;
    }

    const std::string figures = report(samples, status, usage, end - start);
    if (outPath) {
        std::ofstream out(outPath);
        out << figures;
        if (!out.flush()) {
            std::fprintf(stderr, "measure: cannot write %s\n", outPath);
            return exitOwnFailure;
        }
    } else {
        std::fputs(figures.c_str(), stdout);
    }
    return WIFSIGNALED(status) ? 128 + WTERMSIG(status) : WEXITSTATUS(status);
}
