#pragma once
// A device's own thread. Declared as the device's last member, it is asked
// to end and joined first when the device goes, while everything its body
// uses still lives: no destructor has to remember to stop it.

#include <functional>
#include <thread>

class DeviceThread
{
public:
    DeviceThread() = default;
    ~DeviceThread() { join(); }
    DeviceThread(const DeviceThread&) = delete;
    DeviceThread& operator=(const DeviceThread&) = delete;

    // Runs `body` on a new thread; `stop` is what makes it return.
    void start(std::function<void()> body, std::function<void()> stop);
    // Makes the body return and waits for the thread; nothing when none runs.
    void join();

private:
    std::function<void()> m_stop;
    std::thread m_thread;
};
