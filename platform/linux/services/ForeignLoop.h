#pragma once
// What another toolkit's event loop needs in order to run beside the
// engine's (the Qt face): a descriptor to watch for the engine's messages,
// and one for the requests to end the session. Linux only, defined in
// linux/services/ForeignLoop.cpp: Windows' faces run the system's message
// loop, which delivers the engine's messages and the session's end itself.

#include "posix/SignalWatch.h"

// Readable whenever the engine has something due: posted messages, timers,
// watched descriptors. The toolkit's loop then calls ProcessMessages()
// (services/MessageWindow.h).
int engineMessagesDescriptor();

// The requests to end the session: SIGTERM, SIGHUP and SIGINT.
class SessionRequests
{
public:
    // Holds them pending in the calling thread and in every thread started
    // after it, until read here: first thing in main(), before any thread
    // exists (a thread started earlier would take them itself).
    static bool block();

    SessionRequests();
    // False when the requests cannot be watched.
    bool valid() const { return m_watch.valid(); }
    // Readable while a request is pending.
    int descriptor() const { return m_watch.descriptor(); }
    // Takes every pending request; true when there was one. Never waits.
    bool takeAll();

private:
    SignalWatch m_watch;
};
