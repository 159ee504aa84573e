#include "services/MessageWindow.h"

#include <string_view>

namespace
{

// Hidden top-level windows, not message-only ones: only top-level windows
// hear the session's end (WM_QUERYENDSESSION is broadcast).
constexpr char windowClass[] = "OravelHiddenWindow";

// The messages the engine's windows take: the session's end, the
// multimedia notifications (MM_JOY1MOVE to the end of the MM_ range) and the
// engine's own (WM_APP to the end of its range). Everything else a window
// gets (creation, sizing) is the system's.
constexpr UINT firstNotification = 0x3A0;
constexpr UINT lastNotification = 0x3DF;
constexpr UINT lastPrivate = 0xBFFF;

bool engineMessage(UINT message)
{
    return message == WM_QUERYENDSESSION ||
           (message >= firstNotification && message <= lastNotification) ||
           (message >= WM_APP && message <= lastPrivate);
}

LRESULT CALLBACK windowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE) {
        const auto* creation = reinterpret_cast<const CREATESTRUCTA*>(lParam);
        SetWindowLongPtrA(window, GWLP_USERDATA,
                          reinterpret_cast<LONG_PTR>(creation->lpCreateParams));
    }
    const auto* owner =
        reinterpret_cast<const MessageWindow*>(GetWindowLongPtrA(window, GWLP_USERDATA));
    if (!owner || !engineMessage(message)) return DefWindowProcA(window, message, wParam, lParam);
    // A copy, so the handler may destroy its own window.
    const TWndMethod handler = owner->handler();
    // As DefWindowProc would, a window whose handler has nothing to say of
    // the session's end lets it come.
    TMessage delivered{message, wParam, lParam, message == WM_QUERYENDSESSION ? 1 : 0};
    if (handler) handler(delivered);
    return delivered.Result;
}

HWND createWindow(MessageWindow* owner)
{
    static const ATOM registered = [] {
        WNDCLASSA windowClassInfo{};
        windowClassInfo.lpfnWndProc = windowProc;
        windowClassInfo.hInstance = GetModuleHandleA(nullptr);
        windowClassInfo.lpszClassName = windowClass;
        return RegisterClassA(&windowClassInfo);
    }();
    if (!registered) return nullptr;
    return CreateWindowExA(WS_EX_TOOLWINDOW, windowClass, "", WS_POPUP, 0, 0, 0, 0, nullptr,
                           nullptr, GetModuleHandleA(nullptr), owner);
}

void dispatchAll(UINT first, UINT last, UINT which)
{
    MSG message;
    while (PeekMessageA(&message, nullptr, first, last, PM_REMOVE | which)) {
        // A quit asked for by a handler this pump ran belongs to the loop
        // outside it: put back, it ends that loop.
        if (message.message == WM_QUIT) {
            PostQuitMessage(static_cast<int>(message.wParam));
            return;
        }
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
}

BOOL CALLBACK queryWindow(HWND window, LPARAM)
{
    char name[sizeof windowClass + 1];
    if (GetClassNameA(window, name, sizeof name) && std::string_view(name) == windowClass)
        SendMessageA(window, WM_QUERYENDSESSION, 0, 0);
    return TRUE;
}

} // namespace

MessageWindow::MessageWindow(TWndMethod handler)
    : m_handle(createWindow(this)), m_handler(std::move(handler))
{
}

MessageWindow::~MessageWindow()
{
    // Messages still queued for it are dropped with it.
    if (m_handle) {
        SetWindowLongPtrA(m_handle, GWLP_USERDATA, 0);
        DestroyWindow(m_handle);
    }
}

void ProcessMessages()
{
    dispatchAll(0, 0, 0);
}

void DeliverPostedMessages()
{
    // Posted messages in the notifications' range alone: PM_QS_POSTMESSAGE
    // keeps the session's end (a sent message) waiting, and the range keeps
    // timers and input out.
    dispatchAll(firstNotification, lastNotification, PM_QS_POSTMESSAGE);
}

void QueryEndSession()
{
    // Each window's handler may destroy other windows; the enumeration
    // looks every handle up afresh.
    EnumThreadWindows(GetCurrentThreadId(), queryWindow, 0);
}
