/*
 * Pairs a thread with the call that ends it, made just before joining.
 */
#include "driver/DeviceThread.h"

void DeviceThread::start(std::function<void()> body, std::function<void()> stop)
{
    m_stop = std::move(stop);
    m_thread = std::thread(std::move(body));
}

void DeviceThread::join()
{
    if (!m_thread.joinable()) return;
    m_stop();
    m_thread.join();
}
