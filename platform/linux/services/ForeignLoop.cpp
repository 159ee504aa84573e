/*
 * Gives another loop the engine's descriptor and a watch over three termination signals. block()
 * and the constructor use the same list, so the signals held pending are the ones read.
 */
#include "services/ForeignLoop.h"

#include "posix/EventLoop.h"

#include <csignal>

namespace
{

constexpr int sessionSignals[] = {SIGTERM, SIGHUP, SIGINT};

} // namespace

int engineMessagesDescriptor()
{
    return EventLoop::instance().descriptor();
}

bool SessionRequests::block()
{
    return SignalWatch::block(sessionSignals);
}

SessionRequests::SessionRequests() : m_watch(sessionSignals) {}

bool SessionRequests::takeAll()
{
    // However many signals wait, they add up to one answer.
    bool taken = false;
    while (m_watch.next() != 0)
        taken = true;
    return taken;
}
