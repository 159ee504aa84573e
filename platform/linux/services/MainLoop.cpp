/*
 * Passes tasks, timers and the running of the loop on to the one EventLoop, and has that loop
 * deliver termination signals as StopRequest values. StopRequests blocks its signals, then watches
 * them through a descriptor; onRequest() ties the descriptor to a handler and replaces the one
 * before.
 */
#include "services/MainLoop.h"

#include "posix/EventLoop.h"
#include "posix/SignalWatch.h"

#include <cstring>
#include <poll.h>
#include <vector>

void MainLoop::post(Task task)
{
    EventLoop::instance().post(std::move(task));
}

int MainLoop::startTimer(std::chrono::milliseconds interval, Task handler, bool repeat)
{
    return EventLoop::instance().startTimer(interval, std::move(handler), repeat);
}

void MainLoop::stopTimer(int id)
{
    EventLoop::instance().stopTimer(id);
}

int MainLoop::run()
{
    return EventLoop::instance().run();
}

void MainLoop::quit(int code)
{
    EventLoop::instance().quit(code);
}

namespace
{

std::vector<int> signalsOf(std::initializer_list<StopRequest> which)
{
    std::vector<int> signals;
    // A request's value is 128 plus its signal's number, so 143 gives 15, SIGTERM. onRequest()
    // adds the 128 again.
    for (StopRequest request : which)
        signals.push_back(static_cast<int>(request) - 128);
    return signals;
}

} // namespace

struct StopRequests::Watch {
    explicit Watch(const std::vector<int>& signals) : watch(signals) {}
    SignalWatch watch;
    int id = -1;
    std::string error;
};

StopRequests::StopRequests(std::initializer_list<StopRequest> which)
{
    const std::vector<int> signals = signalsOf(which);
    // Blocked before the watch exists, so that a signal arriving in between stays pending instead
    // of ending the process.
    SignalWatch::block(signals);
    m_watch = std::make_shared<Watch>(signals);
    if (!m_watch->watch.valid()) m_watch->error = std::strerror(m_watch->watch.error());
}

StopRequests::~StopRequests()
{
    // The loop's callback holds a plain pointer to the Watch, so it must be gone before m_watch is
    // released.
    onRequest({});
}

const std::string& StopRequests::error() const
{
    return m_watch->error;
}

void StopRequests::onRequest(std::function<void(StopRequest)> handler)
{
    EventLoop& loop = EventLoop::instance();
    if (m_watch->id >= 0) loop.unwatch(m_watch->id);
    m_watch->id = -1;
    // An empty handler only takes the old one away; an invalid watch has no descriptor to offer
    // the loop.
    if (!handler || !m_watch->watch.valid()) return;
    m_watch->id = loop.watch(m_watch->watch.descriptor(), POLLIN,
                             [watch = m_watch.get(), handler = std::move(handler)](short) {
                                 // Zero means no signal was there to read, and the handler is not
                                 // called.
                                 if (const int signal = watch->watch.next())
                                     handler(static_cast<StopRequest>(128 + signal));
                             });
}
