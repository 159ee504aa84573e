#include "services/MessageWindow.h"

#include "services/HandleTable.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <mutex>
#include <vector>

namespace
{

// Guards the dispatcher, and the hand-over of a posted message from the
// posting thread to the main thread.
std::mutex postMutex;

const QEvent::Type messageEventType = static_cast<QEvent::Type>(QEvent::registerEventType());

struct MessageEvent : QEvent {
    MessageEvent(HWND window, UINT msg, WPARAM wParam, LPARAM lParam)
        : QEvent(messageEventType), window(window), msg(msg), wParam(wParam), lParam(lParam)
    {
    }
    HWND window;
    UINT msg;
    WPARAM wParam;
    LPARAM lParam;
};

// Posted messages go to one long-lived object, which looks the window up at
// delivery: a window destroyed meanwhile, even by the handler of an earlier
// message, simply misses its messages.
class Dispatcher : public QObject
{
public:
    bool event(QEvent* e) override
    {
        // Events of ours come from other threads: they are read under the
        // lock they were posted under, so the hand-over is ours to see, not
        // only Qt's.
        std::unique_lock lock(postMutex);
        if (e->type() != messageEventType) {
            lock.unlock();
            return QObject::event(e);
        }
        const auto* m = static_cast<MessageEvent*>(e);
        const HWND window = m->window;
        const UINT msg = m->msg;
        const WPARAM wParam = m->wParam;
        const LPARAM lParam = m->lParam;
        lock.unlock();
        SendMessageA(window, msg, wParam, lParam);
        return true;
    }
};

// The windows that exist; a message for a handle not in it is dropped.
HandleTable<HWND, MessageWindow*> windows;
Dispatcher* dispatcher = nullptr;

HWND registerWindow(MessageWindow* window)
{
    {
        std::lock_guard lock(postMutex);
        if (!dispatcher && QCoreApplication::instance()) {
            dispatcher = new Dispatcher;
            dispatcher->setParent(QCoreApplication::instance());
            QObject::connect(dispatcher, &QObject::destroyed, [] {
                std::lock_guard lock(postMutex);
                dispatcher = nullptr;
            });
        }
    }
    return windows.add(window);
}

} // namespace

MessageWindow::MessageWindow(TWndMethod handler)
    : m_handle(registerWindow(this)), m_handler(std::move(handler))
{
}

MessageWindow::~MessageWindow()
{
    windows.remove(m_handle);
}

BOOL PostMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    // Posting under the lock keeps the window and the dispatcher alive until
    // the event is queued.
    std::lock_guard lock(postMutex);
    if (!dispatcher || !windows.contains(hWnd)) return 0;
    QCoreApplication::postEvent(dispatcher, new MessageEvent(hWnd, Msg, wParam, lParam));
    return 1;
}

LRESULT SendMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    TWndMethod handler;
    if (!windows.visit(hWnd, [&](MessageWindow* window) { handler = window->m_handler; })) return 0;
    // A copy, so the handler may destroy its own window.
    TMessage message{Msg, wParam, lParam, 0};
    if (handler) handler(message);
    return message.Result;
}

void ProcessMessages()
{
    // Inside the handler of a posted message the event loop does not hand
    // out the messages posted before it again; delivering them here does.
    QCoreApplication::sendPostedEvents();
    QCoreApplication::processEvents(QEventLoop::AllEvents);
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
    QCoreApplication::sendPostedEvents();
}

void QueryEndSession()
{
    for (HWND handle : windows.handles())
        SendMessageA(handle, WM_QUERYENDSESSION, 0, 0);
}
