/*
 * Fills the queued blocks with input on one device thread and gives them back through the
 * callback. Callers set flags under m_mutex and signal m_changed or wake the backend; run() acts
 * on the flags in the order reset, close, capture. The lock is released around backend reads and
 * callbacks, so blocks can be queued and flags can change meanwhile. begin() must come first,
 * since it starts the thread and waits for WIM_OPEN.
 */
#include "driver/WaveInDevice.h"

// m_holdFullBlock asks m_backend, which is declared before it and so already set; the parameter
// has been moved from by then.
WaveInDevice::WaveInDevice(const WAVEFORMATEX& format, std::unique_ptr<WaveInBackend> backend)
    : WaveDevice(format), m_backend(std::move(backend)),
      m_holdFullBlock(m_backend->holdsFullBlocks())
{
}

WaveInDevice::~WaveInDevice() = default;

void WaveInDevice::begin(HWAVEIN handle, WaveInProc callback, DWORD_PTR instance)
{
    m_handle = handle;
    m_callback = callback;
    m_instance = instance;
    m_thread.start([this] { run(); }, [this] { requestEnd(); });
    std::unique_lock lock(m_mutex);
    // m_opened is set after the WIM_OPEN callback returns, so that callback must not wait for the
    // thread inside begin().
    m_changed.wait(lock, [this] { return m_opened; });
}

// An empty block could never be filled: the device thread would spin on it.
MMRESULT WaveInDevice::checkHeader(const WAVEHDR* header) const
{
    return header && header->lpData && header->dwBufferLength > 0 ? MMSYSERR_NOERROR
                                                                  : MMSYSERR_INVALPARAM;
}

MMRESULT WaveInDevice::add(WAVEHDR* header)
{
    return enqueue(header);
}

MMRESULT WaveInDevice::start()
{
    std::lock_guard lock(m_mutex);
    if (m_lost) return MMSYSERR_NODRIVER;
    m_started = true;
    m_ending = false;
    m_ended = false;
    m_changed.notify_all();
    return MMSYSERR_NOERROR;
}

MMRESULT WaveInDevice::endInput()
{
    {
        std::lock_guard lock(m_mutex);
        // With no input running there is nothing to collect, so the end is reached at once and
        // waitEnded() does not wait.
        if (!m_started || m_lost) m_ended = true;
        if (m_ending || m_ended) return MMSYSERR_NOERROR;
        m_ending = true;
    }
    // A capture waiting for input gives way to collecting what is due.
    wake();
    return MMSYSERR_NOERROR;
}

bool WaveInDevice::waitEnded(std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_mutex);
    const std::uint64_t returned = m_returned;
    m_changed.wait_for(lock, timeout, [&] { return m_ended || m_lost || m_returned != returned; });
    return m_ended || m_lost;
}

MMRESULT WaveInDevice::close()
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_queue.empty()) return WAVERR_STILLPLAYING;
    }
    // returnFront() takes a block off the queue before its callback runs, so the last WIM_DATA may
    // still be under way here; run() finishes it before it ends.
    m_thread.join();
    return MMSYSERR_NOERROR;
}

std::size_t WaveInDevice::roomInCurrentBlock() const
{
    std::lock_guard lock(m_mutex);
    if (!m_started || m_lost || m_queue.empty()) return 0;
    const WAVEHDR* header = m_queue.front();
    // With blocks of 100 bytes, a held full one and a second with 30 recorded give 70; a full one
    // alone gives 0.
    if (isFull(header) && m_holdFullBlock && m_queue.size() > 1) header = m_queue[1];
    return header->dwBufferLength - header->dwBytesRecorded;
}

bool WaveInDevice::isLost() const
{
    std::lock_guard lock(m_mutex);
    return m_lost;
}

InputLoss WaveInDevice::loss() const
{
    std::lock_guard lock(m_mutex);
    return {m_lostFrames, m_lossCauses};
}

void WaveInDevice::countLoss(std::uint64_t frames, DWORD cause)
{
    std::lock_guard lock(m_mutex);
    m_lostFrames += frames;
    m_lossCauses |= cause;
}

bool WaveInDevice::waitLost(std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_mutex);
    // An empty queue is not enough: the last block leaves it before its callback has returned.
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

void WaveInDevice::returnFront(std::unique_lock<std::mutex>& lock)
{
    WAVEHDR* header = m_queue.front();
    m_queue.pop_front();
    header->dwFlags = (header->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
    m_returning = true;
    lock.unlock();
    // Called unlocked so that the callback can use methods that take m_mutex; the header is not
    // touched afterwards, as its owner may already be reusing it.
    notify(WIM_DATA, reinterpret_cast<DWORD_PTR>(header));
    lock.lock();
    m_returning = false;
    ++m_returned;
    m_changed.notify_all();
}

void WaveInDevice::returnAll(std::unique_lock<std::mutex>& lock)
{
    // The test is repeated after each callback, so a block queued during one goes back too.
    while (!m_queue.empty())
        returnFront(lock);
}

void WaveInDevice::collectHeld(std::unique_lock<std::mutex>& lock)
{
    // Only this thread takes blocks off the queue, so they stay put while the
    // lock is released (a reset that returned before its blocks came back
    // lets the main thread queue more meanwhile, which are filled too).
    for (std::size_t i = 0; i < m_queue.size(); ++i) {
        WAVEHDR* header = m_queue[i];
        while (!isFull(header)) {
            const std::size_t filled = header->dwBytesRecorded;
            lock.unlock();
            const long count =
                m_backend->collect(header->lpData + filled, header->dwBufferLength - filled);
            lock.lock();
            if (count <= 0) return;
            header->dwBytesRecorded += static_cast<DWORD>(count);
            m_capturedSinceStart += static_cast<std::uint64_t>(count);
        }
    }
}

void WaveInDevice::run()
{
    notify(WIM_OPEN, 0);
    std::unique_lock lock(m_mutex);
    m_opened = true;
    m_changed.notify_all();
    // The lock must be off for countLoss(), which takes m_mutex itself; m_running makes a second
    // call do nothing.
    auto stopRunning = [&] {
        if (!m_running) return;
        lock.unlock();
        const InputLoss lost = m_backend->stopCapture();
        if (lost.causes != 0) countLoss(lost.frames, lost.causes);
        lock.lock();
        m_running = false;
    };
    for (;;) {
        m_changed.wait(lock, [this] {
            return m_closing || m_resetting ||
                   (m_started && !m_lost && !m_ended && !m_queue.empty());
        });
        if (m_resetting) {
            // Everything that reached the device before the reset goes back
            // in the blocks, the partly filled one included.
            if (m_running) collectHeld(lock);
            stopRunning();
            if (m_lostBeforeInput) {
                m_lostBeforeInput = false;
                lock.unlock();
                countLoss(m_backend->framesDue(), inputLossNoInput);
                lock.lock();
            }
            returnAll(lock);
            m_started = false;
            m_ending = false;
            m_ended = false;
            m_resetting = false;
            m_changed.notify_all();
            continue;
        }
        // Tested after the reset, so a reset pending together with the close still gives its
        // blocks back.
        if (m_closing) break;
        if (!m_running) {
            lock.unlock();
            // Capture begins with the first queued block, not in start(), and keeps running when
            // the queue empties.
            const bool started = m_backend->startCapture();
            lock.lock();
            m_running = started;
            m_capturedSinceStart = 0;
            if (!started) {
                m_lost = true;
                m_lostBeforeInput = true;
                returnAll(lock);
                m_changed.notify_all();
                continue;
            }
        }
        // Only this thread takes blocks off the queue, so the blocks stay put
        // while the lock is released for the read.
        WAVEHDR* header = m_queue.front();
        // Say two blocks of 100 bytes: the first fills and is held, the next read goes to the
        // second, and its first bytes release the first. A full block with no successor goes back
        // at once.
        if (isFull(header)) {
            if (!m_holdFullBlock || m_queue.size() < 2) {
                returnFront(lock);
                continue;
            }
            header = m_queue[1];
        }
        const std::size_t filled = header->dwBytesRecorded;
        // Copied under the lock because endInput() may set it during the read: a woken capture()
        // then answers 0 with ending false, and the next pass collects.
        const bool ending = m_ending;
        lock.unlock();
        const long count =
            ending ? m_backend->collect(header->lpData + filled, header->dwBufferLength - filled)
                   : m_backend->capture(header->lpData + filled, header->dwBufferLength - filled);
        lock.lock();
        if (count < 0) {
            // A lost device gives back everything it holds, so the recorder
            // sees the data so far and its next hand-over is refused.
            stopRunning();
            m_lost = true;
            m_lostBeforeInput = m_capturedSinceStart == 0;
            returnAll(lock);
            m_changed.notify_all();
            continue;
        }
        // Nothing more is due; a partly filled block stays queued until a reset.
        if (count == 0 && ending) {
            m_ended = true;
            m_changed.notify_all();
            continue;
        }
        header->dwBytesRecorded += static_cast<DWORD>(count);
        m_capturedSinceStart += static_cast<std::uint64_t>(count);
        if (count > 0 && header != m_queue.front())
            returnFront(lock);
        else if (!m_holdFullBlock && isFull(header))
            returnFront(lock);
    }
    // Capture stops before WIM_CLOSE, the last notification sent.
    stopRunning();
    lock.unlock();
    notify(WIM_CLOSE, 0);
}
