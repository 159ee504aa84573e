/*
 * Turns blocked signals into reads: block() masks them so that they stay pending, and next() takes
 * one at a time from a non-blocking signalfd.
 */
#include "posix/SignalWatch.h"

#include <cerrno>
#include <csignal>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace
{

sigset_t setOf(std::span<const int> which)
{
    sigset_t set;
    sigemptyset(&set);
    for (const int number : which)
        sigaddset(&set, number);
    return set;
}

} // namespace

bool SignalWatch::block(std::span<const int> which)
{
    const sigset_t set = setOf(which);
    return pthread_sigmask(SIG_BLOCK, &set, nullptr) == 0;
}

SignalWatch::SignalWatch(std::span<const int> which)
{
    const sigset_t set = setOf(which);
    const int fd = ::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
    // errno is read at once, before a later call can change it.
    m_error = fd < 0 ? errno : 0;
    m_fd = FileDescriptor(fd);
}

int SignalWatch::next()
{
    signalfd_siginfo info;
    // With nothing pending the non-blocking read fails, which gives 0.
    if (::read(m_fd.get(), &info, sizeof info) != static_cast<ssize_t>(sizeof info)) return 0;
    return static_cast<int>(info.ssi_signo);
}
