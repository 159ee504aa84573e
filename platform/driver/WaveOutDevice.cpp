/*
 * Feeds queued blocks to the backend's sink on a device thread and posts WOM_DONE for each once it
 * has been heard. Each round of run() first returns the blocks that heard() covers, then offers
 * the sink more of the first block not wholly taken, or waits if there is none. Both steps count
 * bytes from the last discard(): m_taken is what the sink accepted, and m_ends holds the position
 * where each wholly taken block ends.
 */
#include "driver/WaveOutDevice.h"

WaveOutDevice::WaveOutDevice(const WAVEFORMATEX& format, std::unique_ptr<WaveOutBackend> backend)
    : WaveDevice(format), m_backend(std::move(backend))
{
}

WaveOutDevice::~WaveOutDevice() = default;

void WaveOutDevice::begin(HWAVEOUT handle, WindowPoster poster)
{
    m_handle = handle;
    m_post = std::move(poster);
    // Posted before the thread exists, so it leads every WOM_DONE.
    post(WOM_OPEN, nullptr);
    m_thread.start([this] { run(); }, [this] { requestEnd(); });
}

MMRESULT WaveOutDevice::checkHeader(const WAVEHDR* header) const
{
    // An empty block may come without data, since run() never reads from it.
    return header && (header->lpData || header->dwBufferLength == 0) ? MMSYSERR_NOERROR
                                                                     : MMSYSERR_INVALPARAM;
}

MMRESULT WaveOutDevice::write(WAVEHDR* header)
{
    return enqueue(header);
}

MMRESULT WaveOutDevice::close()
{
    {
        std::lock_guard lock(m_mutex);
        if (!m_queue.empty()) return WAVERR_STILLPLAYING;
    }
    // The thread posts every WOM_DONE before it ends, so WOM_CLOSE comes last.
    m_thread.join();
    post(WOM_CLOSE, nullptr);
    return MMSYSERR_NOERROR;
}

std::optional<std::uint64_t> WaveOutDevice::waitFrontTaken(std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_mutex);
    if (!m_changed.wait_for(lock, timeout, [this] { return !m_ends.empty(); })) return {};
    return m_ends.front();
}

void WaveOutDevice::post(UINT message, WAVEHDR* header) const
{
    if (m_post)
        m_post(message, reinterpret_cast<WPARAM>(m_handle), reinterpret_cast<LPARAM>(header));
}

void WaveOutDevice::returnFront()
{
    WAVEHDR* header = m_queue.front();
    m_queue.pop_front();
    header->dwFlags = (header->dwFlags & ~WHDR_INQUEUE) | WHDR_DONE;
    ++m_returned;
    m_changed.notify_all();
    // Posted under the lock: a close that finds the queue empty cannot post
    // WOM_CLOSE ahead of this.
    post(WOM_DONE, header);
}

void WaveOutDevice::returnAll()
{
    while (!m_queue.empty())
        returnFront();
    // Positions restart at 0 to match heard(), so discard() has to come before this.
    m_ends.clear();
    m_partial = 0;
    m_taken = 0;
}

void WaveOutDevice::loseDevice(std::unique_lock<std::mutex>& lock)
{
    m_lost = true;
    lock.unlock();
    m_backend->discard();
    lock.lock();
    returnAll();
}

void WaveOutDevice::run()
{
    std::unique_lock lock(m_mutex);
    for (;;) {
        // Once the device is lost, queued blocks no longer wake the thread; only a reset or a
        // close does.
        m_changed.wait(
            lock, [this] { return m_closing || m_resetting || (!m_lost && !m_queue.empty()); });
        if (m_resetting) {
            lock.unlock();
            m_backend->discard();
            lock.lock();
            returnAll();
            m_resetting = false;
            m_changed.notify_all();
            continue;
        }
        if (m_closing) break;

        lock.unlock();
        const long long done = m_backend->heard();
        lock.lock();
        if (done < 0) {
            loseDevice(lock);
            continue;
        }
        // With two blocks of 4000 bytes taken, m_ends holds 4000 and 8000; at 5000 heard, only the
        // first goes back.
        while (!m_ends.empty() && m_ends.front() <= static_cast<std::uint64_t>(done)) {
            m_ends.pop_front();
            returnFront();
        }

        // Only this thread takes blocks off the queue, so the block stays put
        // while the lock is released for the transfer.
        if (m_ends.size() < m_queue.size()) {
            // The first m_ends.size() blocks are already in the sink, so this index is the next
            // one to feed.
            const WAVEHDR* header = m_queue[m_ends.size()];
            const std::size_t left = header->dwBufferLength - m_partial;
            long count = 0;
            // An empty block skips the transfer and ends where the block before it did, so it
            // still returns in order.
            if (left > 0) {
                const char* src = header->lpData + m_partial;
                lock.unlock();
                count = m_backend->play(src, left);
                lock.lock();
            }
            if (count < 0) {
                loseDevice(lock);
                continue;
            }
            m_partial += static_cast<std::size_t>(count);
            m_taken += static_cast<std::uint64_t>(count);
            // A partial transfer leaves the block current: after 1500 of 4000 bytes, the next
            // round offers 2500.
            if (m_partial == header->dwBufferLength) {
                m_ends.push_back(m_taken);
                m_partial = 0;
                m_changed.notify_all();
            }
            continue;
        }
        // Every queued block is in the sink, so only playback can bring progress.
        lock.unlock();
        const bool waited = m_backend->waitHeard();
        lock.lock();
        if (!waited) loseDevice(lock);
    }
}
