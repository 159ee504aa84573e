/*
 * Multiplexes posted tasks, descriptor watches and timers through one epoll set. post() queues a
 * task and signals an eventfd, and a timerfd is kept set to the earliest due time; both sit in the
 * set beside the watched descriptors. A pass of processPending() runs posted tasks first, then
 * ready watches, then due timers. The mutex guards the task queue and its numbering, while the
 * watch and timer maps are touched without a lock and so belong to one thread.
 */
#include "posix/EventLoop.h"

#include <algorithm>
#include <cerrno>
#include <poll.h>
#include <sys/epoll.h>
#include <sys/eventfd.h>
#include <sys/timerfd.h>
#include <unistd.h>
#include <vector>

namespace
{

// The epoll set's own entries; watches use their ids, which are positive.
constexpr std::uint64_t wakeEntry = 0;
constexpr std::uint64_t timerEntry = std::uint64_t(-1);

std::uint32_t epollEvents(short events)
{
    return (events & POLLIN ? EPOLLIN : 0u) | (events & POLLOUT ? EPOLLOUT : 0u);
}

short pollEvents(std::uint32_t events)
{
    return static_cast<short>((events & EPOLLIN ? POLLIN : 0) | (events & EPOLLOUT ? POLLOUT : 0) |
                              (events & EPOLLERR ? POLLERR : 0) |
                              (events & EPOLLHUP ? POLLHUP : 0));
}

void add(int epoll, int fd, std::uint32_t events, std::uint64_t entry)
{
    epoll_event event{};
    event.events = events;
    event.data.u64 = entry;
    ::epoll_ctl(epoll, EPOLL_CTL_ADD, fd, &event);
}

} // namespace

EventLoop& EventLoop::instance()
{
    // Never destroyed: devices still open when the program ends by exit()
    // (the handle tables are destroyed then) unwatch their descriptors in it.
    static EventLoop* const loop = new EventLoop;
    return *loop;
}

EventLoop::EventLoop()
    : m_epoll(::epoll_create1(EPOLL_CLOEXEC)), m_wake(::eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK)),
      m_timerFd(::timerfd_create(CLOCK_MONOTONIC, TFD_CLOEXEC | TFD_NONBLOCK))
{
    add(m_epoll.get(), m_wake.get(), EPOLLIN, wakeEntry);
    add(m_epoll.get(), m_timerFd.get(), EPOLLIN, timerEntry);
}

void EventLoop::post(Task task)
{
    {
        // Numbering and queuing under one lock keeps the queue in ascending order, so
        // processPosted() needs to compare only the front.
        std::lock_guard lock(m_postMutex);
        m_posted.emplace_back(m_nextSequence++, std::move(task));
    }
    const std::uint64_t one = 1;
    // The eventfd only fails when its counter is saturated: already readable.
    [[maybe_unused]] ssize_t written = ::write(m_wake.get(), &one, sizeof one);
}

int EventLoop::watch(int fd, short events, std::function<void(short)> handler)
{
    const int id = ++m_lastId;
    m_watches.emplace(id, Watch{fd, std::move(handler)});
    add(m_epoll.get(), fd, epollEvents(events), static_cast<std::uint64_t>(id));
    return id;
}

void EventLoop::unwatch(int id)
{
    // Unwatch before closing the descriptor: the removal from the epoll set names it by number.
    const auto it = m_watches.find(id);
    if (it == m_watches.end()) return;
    ::epoll_ctl(m_epoll.get(), EPOLL_CTL_DEL, it->second.fd, nullptr);
    m_watches.erase(it);
}

int EventLoop::startTimer(std::chrono::milliseconds interval, Task handler, bool repeat)
{
    const int id = ++m_lastId;
    m_timers.emplace(id, Timer{Clock::now() + interval, interval, repeat, std::move(handler)});
    armTimer();
    return id;
}

void EventLoop::stopTimer(int id)
{
    m_timers.erase(id);
    armTimer();
}

void EventLoop::processPosted()
{
    std::uint64_t limit;
    {
        std::lock_guard lock(m_postMutex);
        // Tasks posted from here on get this number or higher and wait for the next pass, so a
        // task that posts itself again cannot hold the loop here. With 5 and 6 queued the limit is
        // 7; what task 5 posts becomes 7 and stays.
        limit = m_nextSequence;
    }
    std::uint64_t drained;
    [[maybe_unused]] ssize_t read = ::read(m_wake.get(), &drained, sizeof drained);
    for (;;) {
        Task task;
        {
            std::lock_guard lock(m_postMutex);
            if (m_posted.empty() || m_posted.front().first >= limit) break;
            // Taken off the queue before it runs, so a nested call from inside the task cannot run
            // it twice.
            task = std::move(m_posted.front().second);
            m_posted.pop_front();
        }
        task();
    }
    // Tasks posted meanwhile keep the descriptor readable for the next pass.
    std::lock_guard lock(m_postMutex);
    if (!m_posted.empty()) {
        const std::uint64_t one = 1;
        [[maybe_unused]] ssize_t written = ::write(m_wake.get(), &one, sizeof one);
    }
}

void EventLoop::processPending()
{
    processPosted();
    epoll_event events[16];
    const int ready = ::epoll_wait(m_epoll.get(), events, 16, 0);
    bool timersDue = false;
    std::vector<std::pair<int, short>> watches;
    for (int i = 0; i < ready; ++i) {
        if (events[i].data.u64 == timerEntry)
            timersDue = true;
        else if (events[i].data.u64 != wakeEntry)
            watches.emplace_back(static_cast<int>(events[i].data.u64),
                                 pollEvents(events[i].events));
    }
    for (const auto& [id, revents] : watches) {
        // A handler that ran before may have removed this watch.
        const auto it = m_watches.find(id);
        if (it == m_watches.end()) continue;
        // A copy, because the handler may unwatch itself and so destroy the stored function while
        // it runs.
        const auto handler = it->second.handler;
        handler(revents);
    }
    if (timersDue) runDueTimers();
}

void EventLoop::runDueTimers()
{
    std::uint64_t expirations;
    [[maybe_unused]] ssize_t read = ::read(m_timerFd.get(), &expirations, sizeof expirations);
    const Clock::time_point now = Clock::now();
    std::vector<int> due;
    for (const auto& [id, timer] : m_timers)
        if (timer.due <= now) due.push_back(id);
    for (const int id : due) {
        const auto it = m_timers.find(id);
        if (it == m_timers.end()) continue;
        const Task handler = it->second.handler;
        // Rescheduled or erased before the handler runs, so the handler may stop its own timer.
        // The next time counts from the last due time, not from now: a 100 ms timer due at 1000
        // and run at 1250 is next due at 1100, and catches up one call per pass.
        if (it->second.repeat)
            it->second.due += it->second.interval;
        else
            m_timers.erase(it);
        handler();
    }
    armTimer();
}

void EventLoop::armTimer()
{
    // Stays all zero when there are no timers, which disarms the descriptor.
    itimerspec firing{};
    if (!m_timers.empty()) {
        Clock::time_point next = Clock::time_point::max();
        for (const auto& entry : m_timers)
            next = std::min(next, entry.second.due);
        // At least a nanosecond, because a zero value disarms a timerfd and an overdue timer would
        // not fire. A wait of 1500 ms becomes 1 s and 500,000,000 ns.
        const auto wait =
            std::max(std::chrono::nanoseconds(1),
                     std::chrono::duration_cast<std::chrono::nanoseconds>(next - Clock::now()));
        firing.it_value.tv_sec = static_cast<time_t>(wait.count() / 1'000'000'000);
        firing.it_value.tv_nsec = static_cast<long>(wait.count() % 1'000'000'000);
    }
    ::timerfd_settime(m_timerFd.get(), 0, &firing, nullptr);
}

void EventLoop::processFor(std::chrono::milliseconds timeout)
{
    pollfd loop{m_epoll.get(), POLLIN, 0};
    while (::poll(&loop, 1, static_cast<int>(timeout.count())) < 0 && errno == EINTR) {
    }
    processPending();
}

int EventLoop::run()
{
    m_quit = false;
    while (!m_quit)
        processFor(std::chrono::milliseconds(-1));
    return m_exitCode;
}

// run() tests the flag between passes, so the rest of the current pass still runs.
void EventLoop::quit(int code)
{
    m_quit = true;
    m_exitCode = code;
}
