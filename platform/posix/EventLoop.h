#pragma once
// The engine's own event loop, on the main thread: posted tasks, timers and
// descriptor watches, all behind one descriptor (an epoll set) that turns
// readable when anything is due. Programs without Qt run it themselves
// (run()); in the app, Qt's loop drives it through a socket notifier on
// descriptor(), so its rules hold the same under either:
// - tasks posted from any thread run on the main thread, in the order posted;
// - processPending() runs every task posted before it was called, also when
//   it is called from inside a task (nested pumping), and none twice;
// - a watch or timer removed while others run never runs again.

#include "posix/FileDescriptor.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>

class EventLoop
{
public:
    using Task = std::function<void()>;
    using Clock = std::chrono::steady_clock;

    // The process's loop.
    static EventLoop& instance();
    EventLoop(const EventLoop&) = delete;
    EventLoop& operator=(const EventLoop&) = delete;

    // Any thread.
    void post(Task task);

    // The rest: main thread only.
    // Calls `handler` with the events that occurred whenever `fd` is ready
    // for `events` (POLLIN, POLLOUT); answers an id for unwatch().
    int watch(int fd, short events, std::function<void(short revents)> handler);
    void unwatch(int id);
    // Calls `handler` once `interval` has passed, and again every interval
    // when `repeat`; answers an id for stopTimer().
    int startTimer(std::chrono::milliseconds interval, Task handler, bool repeat = false);
    void stopTimer(int id);

    // Runs what is due now, without waiting: posted tasks, ready
    // descriptors, due timers.
    void processPending();
    // Runs the tasks posted so far and nothing else: no watch, no timer.
    void processPosted();
    // Waits up to `timeout` for something to be due, then runs what is.
    void processFor(std::chrono::milliseconds timeout);
    // Runs until quit(); answers its code.
    int run();
    void quit(int code = 0);

    // Readable whenever something is due: what an outer loop watches.
    int descriptor() const { return m_epoll.get(); }

private:
    EventLoop();
    struct Watch {
        int fd;
        std::function<void(short)> handler;
    };
    struct Timer {
        Clock::time_point due;
        std::chrono::milliseconds interval;
        bool repeat;
        Task handler;
    };
    void runDueTimers();
    void armTimer();

    FileDescriptor m_epoll;
    FileDescriptor m_wake;
    FileDescriptor m_timerFd;

    std::mutex m_postMutex;
    std::deque<std::pair<std::uint64_t, Task>> m_posted;
    std::uint64_t m_nextSequence = 0;

    std::map<int, Watch> m_watches;
    std::map<int, Timer> m_timers;
    int m_lastId = 0;
    bool m_quit = false;
    int m_exitCode = 0;
};
