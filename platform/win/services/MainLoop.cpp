#include "services/MainLoop.h"

#include "types/BasicTypes.h"

#include <algorithm>
#include <cstdio>
#include <deque>
#include <fcntl.h>
#include <io.h>
#include <map>
#include <mutex>

namespace
{

constexpr UINT taskMessage = WM_APP + 1;

// The programs with a main loop, the tools, write their texts as on Linux:
// lines end in LF alone, not CR LF.
const bool binaryStreams = [] {
    for (FILE* stream : {stdin, stdout, stderr})
        _setmode(_fileno(stream), _O_BINARY);
    return true;
}();

// The loop's own window: message-only, so that it hears no broadcast and
// needs no display. Created on the main thread at the first use, never
// destroyed (as the thread's queue is not).
class Loop
{
public:
    static Loop& instance()
    {
        static Loop* loop = new Loop;
        return *loop;
    }

    void post(MainLoop::Task task)
    {
        {
            std::lock_guard lock(m_lock);
            m_tasks.push_back(std::move(task));
        }
        PostMessageA(m_window, taskMessage, 0, 0);
    }

    int startTimer(std::chrono::milliseconds interval, MainLoop::Task handler, bool repeat)
    {
        const int id = m_nextTimer++;
        m_timers[id] = {std::move(handler), repeat};
        SetTimer(m_window, id, static_cast<UINT>(std::max<long long>(interval.count(), 1)),
                 nullptr);
        return id;
    }

    void stopTimer(int id)
    {
        if (m_timers.erase(id)) KillTimer(m_window, id);
    }

private:
    struct Timer {
        MainLoop::Task handler;
        bool repeat;
    };

    Loop()
    {
        WNDCLASSA windowClass{};
        windowClass.lpfnWndProc = proc;
        windowClass.hInstance = GetModuleHandleA(nullptr);
        windowClass.lpszClassName = "OravelMainLoop";
        RegisterClassA(&windowClass);
        m_window = CreateWindowExA(0, windowClass.lpszClassName, "", 0, 0, 0, 0, 0, HWND_MESSAGE,
                                   nullptr, windowClass.hInstance, nullptr);
    }

    static LRESULT CALLBACK proc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
    {
        if (message == taskMessage) {
            Loop::instance().runTask();
            return 0;
        }
        if (message == WM_TIMER) {
            Loop::instance().runTimer(static_cast<int>(wParam));
            return 0;
        }
        return DefWindowProcA(window, message, wParam, lParam);
    }

    // One message a task, so each runs once and in order.
    void runTask()
    {
        MainLoop::Task task;
        {
            std::lock_guard lock(m_lock);
            if (m_tasks.empty()) return;
            task = std::move(m_tasks.front());
            m_tasks.pop_front();
        }
        task();
    }

    void runTimer(int id)
    {
        const auto found = m_timers.find(id);
        if (found == m_timers.end()) return;
        // A copy: the handler may stop its own timer.
        const MainLoop::Task handler = found->second.handler;
        if (!found->second.repeat) stopTimer(id);
        handler();
    }

    HWND m_window = nullptr;
    std::mutex m_lock;
    std::deque<MainLoop::Task> m_tasks;
    std::map<int, Timer> m_timers;
    int m_nextTimer = 1;
};

} // namespace

void MainLoop::post(Task task)
{
    Loop::instance().post(std::move(task));
}

int MainLoop::startTimer(std::chrono::milliseconds interval, Task handler, bool repeat)
{
    return Loop::instance().startTimer(interval, std::move(handler), repeat);
}

void MainLoop::stopTimer(int id)
{
    Loop::instance().stopTimer(id);
}

int MainLoop::run()
{
    Loop::instance();
    MSG message;
    while (GetMessageA(&message, nullptr, 0, 0) > 0) {
        TranslateMessage(&message);
        DispatchMessageA(&message);
    }
    return static_cast<int>(message.wParam);
}

void MainLoop::quit(int code)
{
    PostQuitMessage(code);
}

// The console's control events come on a thread of their own: each is
// posted to the main loop, where the current handler takes it.
struct StopRequests::Watch {
    std::mutex lock;
    std::function<void(StopRequest)> handler;
    std::string error;
    unsigned accepted = 0; // bits of the accepted requests' codes
};

namespace
{

std::mutex watchLock;
std::shared_ptr<StopRequests::Watch> currentWatch;

unsigned bitOf(StopRequest request)
{
    return 1u << (static_cast<int>(request) - 128);
}

BOOL WINAPI consoleEvent(DWORD event)
{
    StopRequest request;
    switch (event) {
    case CTRL_C_EVENT:
        request = StopRequest::Interrupt;
        break;
    case CTRL_BREAK_EVENT:
        request = StopRequest::Terminate;
        break;
    case CTRL_CLOSE_EVENT:
        request = StopRequest::HangUp;
        break;
    default:
        return FALSE;
    }
    std::shared_ptr<StopRequests::Watch> watch;
    {
        std::lock_guard lock(watchLock);
        watch = currentWatch;
    }
    if (!watch || !(watch->accepted & bitOf(request))) return FALSE;
    MainLoop::post([watch, request] {
        std::function<void(StopRequest)> handler;
        {
            std::lock_guard lock(watch->lock);
            handler = watch->handler;
        }
        if (handler) handler(request);
    });
    // The system ends the process once this returns from the console's
    // closing: the program ends on its own first.
    if (event == CTRL_CLOSE_EVENT) Sleep(INFINITE);
    return TRUE;
}

} // namespace

StopRequests::StopRequests(std::initializer_list<StopRequest> which)
{
    Loop::instance();
    auto watch = std::make_shared<Watch>();
    for (StopRequest request : which)
        watch->accepted |= bitOf(request);
    {
        std::lock_guard lock(watchLock);
        currentWatch = watch;
    }
    if (!SetConsoleCtrlHandler(consoleEvent, TRUE)) watch->error = "the console refused";
    m_watch = std::move(watch);
}

StopRequests::~StopRequests()
{
    onRequest({});
    std::lock_guard lock(watchLock);
    if (currentWatch == m_watch) currentWatch.reset();
}

const std::string& StopRequests::error() const
{
    return m_watch->error;
}

void StopRequests::onRequest(std::function<void(StopRequest)> handler)
{
    std::lock_guard lock(m_watch->lock);
    m_watch->handler = std::move(handler);
}
