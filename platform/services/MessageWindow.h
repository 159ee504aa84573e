#pragma once
// Hidden windows: a handle whose messages reach a handler on the main thread.
// Posting is thread-safe; a message for a window that no longer exists is
// dropped, and a handle is looked up, never dereferenced. Defined for Linux
// in linux/services/MessageWindow.cpp, over the engine's event loop; for
// Windows in win/services/MessageWindow.cpp, as hidden top-level windows.
// Posting and sending are services/WindowMessages.h.

#include "services/WindowMessages.h"

#include <functional>

using TWndMethod = std::function<void(TMessage&)>;

class MessageWindow
{
public:
    // Created and destroyed on the main thread. The handler may destroy the
    // window (and its owner) while it handles a message.
    explicit MessageWindow(TWndMethod handler);
    ~MessageWindow();
    MessageWindow(const MessageWindow&) = delete;
    MessageWindow& operator=(const MessageWindow&) = delete;

    HWND handle() const { return m_handle; }
    const TWndMethod& handler() const { return m_handler; }

private:
    const HWND m_handle;
    const TWndMethod m_handler;
};

// Handles what is pending on the main thread: posted messages, and the
// descriptors and timers the engine's event loop watches.
void ProcessMessages();
// Delivers the messages posted so far and nothing else: no input, no timer,
// no session's end, so no handler can take away what the caller still uses.
void DeliverPostedMessages();
// Sends WM_QUERYENDSESSION to every hidden window that still exists.
void QueryEndSession();
