#pragma once
// Hidden windows: a handle whose messages reach a handler on the main thread.
// Posting is thread-safe; a message for a window that no longer exists is
// dropped, and a handle is looked up, never dereferenced.

#include "types/WindowTypes.h"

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

#ifndef _WIN32
// Windows has these three of its own.

// Queues the message for the window's handler on the engine's event loop;
// FALSE when the window does not exist.
BOOL PostMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
// Posts to `window` for a device that reports to it; empty for no window.
WindowPoster posterTo(HWND window);
// Runs the window's handler at once (main thread only); 0 when it does not exist.
LRESULT SendMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
#endif

// Handles what is pending on the main thread: posted messages, and the
// descriptors and timers the engine's event loop watches.
void ProcessMessages();
// Delivers the messages posted so far and nothing else: no input, no timer,
// no session's end, so no handler can take away what the caller still uses.
void DeliverPostedMessages();
// Sends WM_QUERYENDSESSION to every hidden window that still exists.
void QueryEndSession();
