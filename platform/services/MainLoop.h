#pragma once
// The main thread's loop for programs without windows of their own (the
// tools): posted tasks, timers, and the requests to end the program. Hidden
// windows' messages are delivered while it runs. On Linux it is the engine's
// own event loop (linux/services/MainLoop.cpp); on Windows the thread's
// message loop (win/services/MainLoop.cpp).

#include <chrono>
#include <functional>
#include <initializer_list>
#include <memory>
#include <string>

namespace MainLoop
{
using Task = std::function<void()>;
// Runs `task` on the main thread, after what was posted before it. Any thread.
void post(Task task);
// Runs `handler` on the main thread after `interval`, and again each interval
// when `repeat`; answers an id for stopTimer().
int startTimer(std::chrono::milliseconds interval, Task handler, bool repeat = false);
void stopTimer(int id);
// Runs until quit(); answers its code.
int run();
void quit(int code = 0);
} // namespace MainLoop

// What asks a program to end, each with the exit status of a program that
// ends for it: 128 + the number of the signal, as shells report it.
enum class StopRequest { HangUp = 129, Interrupt = 130, Terminate = 143 };

// Turns the requests to end the program into calls on the main loop.
// Linux: SIGHUP, SIGINT and SIGTERM, blocked in the calling thread and in
// every thread started after it: make it first thing in main(), before any
// thread exists. Windows: Ctrl-C is Interrupt, Ctrl-Break Terminate, and the
// console's closing HangUp.
class StopRequests
{
public:
    explicit StopRequests(std::initializer_list<StopRequest> which);
    ~StopRequests();
    StopRequests(const StopRequests&) = delete;
    StopRequests& operator=(const StopRequests&) = delete;

    // Empty when the requests can be watched; else why not.
    const std::string& error() const;
    // Calls `handler` on the main loop for each request; an empty handler
    // leaves further requests waiting, unanswered.
    void onRequest(std::function<void(StopRequest)> handler);

    struct Watch;

private:
    std::shared_ptr<Watch> m_watch;
};
