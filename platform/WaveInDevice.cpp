/*
 * Passes the caller's blocks through a queue to one device thread, which fills them with capture()
 * and hands them back through the callback. The calling methods change flags and queue under
 * m_mutex and signal m_changed; the device thread does the capturing and takes blocks off. It
 * drops the lock around driver calls and callbacks, so other state can change meanwhile. After
 * begin(), each block needs prepare() and then add(), and input flows once start() has been called
 * as well.
 */
#include "WaveInDevice.h"

WaveInDevice::WaveInDevice(const WAVEFORMATEX& format) : WaveDevice(format) {}

WaveInDevice::~WaveInDevice() = default;

void WaveInDevice::begin(HWAVEIN handle, WaveInProc callback, DWORD_PTR instance)
{
    m_handle = handle;
    m_callback = callback;
    m_instance = instance;
    // The thread reads the three fields above without the lock, so they are set before it exists.
    m_thread = std::thread(&WaveInDevice::run, this);
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return m_opened; });
}

MMRESULT WaveInDevice::checkHeader(const WAVEHDR* header) const
{
    return header && header->lpData ? MMSYSERR_NOERROR : MMSYSERR_INVALPARAM;
}

MMRESULT WaveInDevice::prepare(WAVEHDR* header)
{
    if (MMRESULT result = checkHeader(header)) return result;
    std::lock_guard lock(m_mutex);
    header->dwFlags |= WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT WaveInDevice::add(WAVEHDR* header)
{
    if (MMRESULT result = checkHeader(header)) return result;
    std::lock_guard lock(m_mutex);
    if (!(header->dwFlags & WHDR_PREPARED)) return WAVERR_UNPREPARED;
    // A header queued twice would have its byte count cleared while it is being filled.
    if (header->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
    if (m_lost) return MMSYSERR_NODRIVER;
    header->dwFlags = (header->dwFlags & ~WHDR_DONE) | WHDR_INQUEUE;
    header->dwBytesRecorded = 0;
    m_queue.push_back(header);
    m_changed.notify_all();
    return MMSYSERR_NOERROR;
}

MMRESULT WaveInDevice::start()
{
    std::lock_guard lock(m_mutex);
    if (m_lost) return MMSYSERR_NODRIVER;
    m_started = true;
    m_changed.notify_all();
    return MMSYSERR_NOERROR;
}

MMRESULT WaveInDevice::close()
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_queue.empty()) return WAVERR_STILLPLAYING;
    }
    // The lock is released by now, because the device thread needs it to finish.
    shutdown();
    return MMSYSERR_NOERROR;
}

std::size_t WaveInDevice::roomInCurrentBlock() const
{
    std::lock_guard lock(m_mutex);
    if (!m_started || m_lost || m_queue.empty()) return 0;
    const WAVEHDR* header = m_queue.front();
    // Follows the choice run() makes: with a full 1000-byte block held in front and 200 bytes in a
    // second one of that size, the answer is 800.
    if (isFull(header) && m_holdFullBlock && m_queue.size() > 1) header = m_queue[1];
    return header->dwBufferLength - header->dwBytesRecorded;
}

bool WaveInDevice::isLost() const
{
    std::lock_guard lock(m_mutex);
    return m_lost;
}

bool WaveInDevice::waitLost(std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_mutex);
    // An empty queue is not enough, as the last block leaves it before its callback has finished.
    return m_changed.wait_for(lock, timeout,
                              [this] { return m_lost && m_queue.empty() && !m_returning; });
}

bool WaveInDevice::isFull(const WAVEHDR* header)
{
    return header->dwBytesRecorded >= header->dwBufferLength;
}

void WaveInDevice::notify(UINT message, DWORD_PTR param1)
{
    if (m_callback) m_callback(m_handle, message, m_instance, param1, 0);
}

// Enter with the lock held; it is held again on return. The callback runs without it and may call
// add(), so the header is not touched after the callback.
void WaveInDevice::returnFront(std::unique_lock<std::mutex>& lock)
{
    WAVEHDR* header = m_queue.front();
    m_queue.pop_front();
    header->dwFlags = (header->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
    m_returning = true;
    lock.unlock();
    notify(WIM_DATA, reinterpret_cast<DWORD_PTR>(header));
    lock.lock();
    m_returning = false;
    ++m_returned;
    m_changed.notify_all();
}

void WaveInDevice::returnAll(std::unique_lock<std::mutex>& lock)
{
    while (!m_queue.empty())
        returnFront(lock);
}

void WaveInDevice::run()
{
    notify(WIM_OPEN, 0);
    std::unique_lock lock(m_mutex);
    m_opened = true;
    m_changed.notify_all();
    auto stopRunning = [&] {
        if (!m_running) return;
        lock.unlock();
        stopCapture();
        lock.lock();
        m_running = false;
    };
    for (;;) {
        m_changed.wait(lock, [this] {
            return m_closing || m_resetting || (m_started && !m_lost && !m_queue.empty());
        });
        // Tested before m_closing, so a pending reset still gives the blocks back. Input then
        // needs a new start(), while m_lost stays as it is.
        if (m_resetting) {
            stopRunning();
            returnAll(lock);
            m_started = false;
            m_resetting = false;
            m_changed.notify_all();
            continue;
        }
        if (m_closing) break;
        // Capture starts only once a block is waiting, and is not stopped when the queue runs
        // empty.
        if (!m_running) {
            lock.unlock();
            const bool started = startCapture();
            lock.lock();
            m_running = started;
            if (!started) {
                // Set before the blocks go back, so a callback that queues its block again is
                // refused instead of keeping returnAll() busy.
                m_lost = true;
                returnAll(lock);
                m_changed.notify_all();
                continue;
            }
        }
        // Only this thread takes blocks off the queue, so the blocks stay put
        // while the lock is released for the read.
        WAVEHDR* header = m_queue.front();
        if (isFull(header)) {
            // A full block is held only while another can take the next input; alone, it goes back
            // at once.
            if (!m_holdFullBlock || m_queue.size() < 2) {
                returnFront(lock);
                continue;
            }
            header = m_queue[1];
        }
        const std::size_t filled = header->dwBytesRecorded;
        lock.unlock();
        const long count = capture(header->lpData + filled, header->dwBufferLength - filled);
        lock.lock();
        if (count < 0) {
            // A lost device gives back everything it holds, so the recorder
            // sees the data so far and its next hand-over is refused.
            stopRunning();
            m_lost = true;
            returnAll(lock);
            m_changed.notify_all();
            continue;
        }
        header->dwBytesRecorded += static_cast<DWORD>(count);
        // The first bytes in the second block release the full one in front: with two 1000-byte
        // blocks, 200 bytes in the second return the first. A count of 0 leaves both queued.
        if (count > 0 && header != m_queue.front())
            returnFront(lock);
        else if (!m_holdFullBlock && isFull(header))
            returnFront(lock);
    }
    stopRunning();
    lock.unlock();
    notify(WIM_CLOSE, 0);
}
