#pragma once
// Signals read as data instead of handled: blocked in every thread, they wait
// until the main thread reads them through a descriptor (signalfd), so what a
// signal asks for runs there like everything else.

#include "posix/FileDescriptor.h"

#include <span>

class SignalWatch
{
public:
    // Holds `which` pending in the calling thread and in every thread started
    // after it. Call it first thing in main(), before any thread exists: a
    // thread started earlier keeps its own mask and would take the signal in
    // place of the watch. False when the mask could not be set.
    static bool block(std::span<const int> which);

    // A descriptor that turns readable while one of `which`, blocked as
    // above, is pending; without one, valid() is false and error() says why.
    explicit SignalWatch(std::span<const int> which);

    bool valid() const { return m_fd.valid(); }
    int error() const { return m_error; }
    // For the event loop to watch.
    int descriptor() const { return m_fd.get(); }
    // Takes one pending signal and answers its number; 0 when none is
    // pending. Never waits.
    int next();

private:
    FileDescriptor m_fd;
    int m_error = 0;
};
