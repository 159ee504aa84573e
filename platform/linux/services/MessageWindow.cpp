#include "services/MessageWindow.h"

#include "posix/EventLoop.h"
#include "services/HandleTable.h"

#include <vector>

namespace
{

// The windows that exist; a message for a handle not in it is dropped, also
// when the window went between the posting and the delivery.
HandleTable<HWND, MessageWindow*> windows;

} // namespace

MessageWindow::MessageWindow(TWndMethod handler)
    : m_handle(windows.add(this)), m_handler(std::move(handler))
{
}

MessageWindow::~MessageWindow()
{
    windows.remove(m_handle);
}

BOOL PostMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    if (!windows.contains(hWnd)) return 0;
    EventLoop::instance().post([=] { SendMessageA(hWnd, Msg, wParam, lParam); });
    return 1;
}

LRESULT SendMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    TWndMethod handler;
    if (!windows.visit(hWnd, [&](MessageWindow* window) { handler = window->handler(); })) return 0;
    // A copy, so the handler may destroy its own window.
    TMessage message{Msg, wParam, lParam, 0};
    if (handler) handler(message);
    return message.Result;
}

void ProcessMessages()
{
    EventLoop::instance().processPending();
}

WindowPoster posterTo(HWND window)
{
    if (!window) return {};
    return [window](UINT Msg, WPARAM wParam, LPARAM lParam) {
        PostMessageA(window, Msg, wParam, lParam);
    };
}

void DeliverPostedMessages()
{
    EventLoop::instance().processPosted();
}

void QueryEndSession()
{
    for (HWND handle : windows.handles())
        SendMessageA(handle, WM_QUERYENDSESSION, 0, 0);
}
