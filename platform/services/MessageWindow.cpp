#include "services/MessageWindow.h"

#include <QCoreApplication>
#include <QEvent>
#include <QObject>

#include <map>
#include <mutex>
#include <vector>

namespace
{

std::mutex registryMutex;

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
        std::unique_lock lock(registryMutex);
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

std::map<HWND, MessageWindow*> windows;
std::uintptr_t lastHandle = 0;
Dispatcher* dispatcher = nullptr;

HWND registerWindow(MessageWindow* window)
{
    std::lock_guard lock(registryMutex);
    if (!dispatcher && QCoreApplication::instance()) {
        dispatcher = new Dispatcher;
        dispatcher->setParent(QCoreApplication::instance());
        QObject::connect(dispatcher, &QObject::destroyed, [] {
            std::lock_guard lock(registryMutex);
            dispatcher = nullptr;
        });
    }
    const HWND handle = reinterpret_cast<HWND>(++lastHandle);
    windows.emplace(handle, window);
    return handle;
}

} // namespace

MessageWindow::MessageWindow(TWndMethod handler)
    : m_handle(registerWindow(this)), m_handler(std::move(handler))
{
}

MessageWindow::~MessageWindow()
{
    std::lock_guard lock(registryMutex);
    windows.erase(m_handle);
}

BOOL PostMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    // Posting under the lock keeps the window and the dispatcher alive until
    // the event is queued.
    std::lock_guard lock(registryMutex);
    if (!dispatcher || !windows.count(hWnd)) return 0;
    QCoreApplication::postEvent(dispatcher, new MessageEvent(hWnd, Msg, wParam, lParam));
    return 1;
}

LRESULT SendMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam)
{
    TWndMethod handler;
    {
        std::lock_guard lock(registryMutex);
        auto it = windows.find(hWnd);
        if (it == windows.end()) return 0;
        handler = it->second->m_handler;
    }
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
    std::vector<HWND> handles;
    {
        std::lock_guard lock(registryMutex);
        for (const auto& entry : windows)
            handles.push_back(entry.first);
    }
    for (HWND handle : handles)
        SendMessageA(handle, WM_QUERYENDSESSION, 0, 0);
}
