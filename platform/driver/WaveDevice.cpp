/*
 * Keeps a header's flags and its place in the queue in step under one mutex. A header must be
 * prepared before it can be queued, and while it is queued it can be neither prepared, unprepared
 * nor queued again. Requests to reset or end only set a flag and wake whoever waits; reset() then
 * blocks until that flag is cleared.
 */
#include "driver/WaveDevice.h"

MMRESULT WaveDevice::prepare(WAVEHDR* header)
{
    if (MMRESULT result = checkHeader(header)) return result;
    std::lock_guard lock(m_mutex);
    if (header->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
    header->dwFlags |= WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT WaveDevice::enqueue(WAVEHDR* header)
{
    if (MMRESULT result = checkHeader(header)) return result;
    std::lock_guard lock(m_mutex);
    if (!(header->dwFlags & WHDR_PREPARED)) return WAVERR_UNPREPARED;
    if (header->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
    if (m_lost) return MMSYSERR_NODRIVER;
    // A reused block still carries WHDR_DONE from its last trip; left set, it would look finished
    // while queued.
    header->dwFlags = (header->dwFlags & ~WHDR_DONE) | WHDR_INQUEUE;
    header->dwBytesRecorded = 0;
    m_queue.push_back(header);
    m_changed.notify_all();
    return MMSYSERR_NOERROR;
}

MMRESULT WaveDevice::unprepare(WAVEHDR* header)
{
    if (MMRESULT result = checkHeader(header)) return result;
    std::lock_guard lock(m_mutex);
    if (header->dwFlags & WHDR_INQUEUE) return WAVERR_STILLPLAYING;
    header->dwFlags &= ~WHDR_PREPARED;
    return MMSYSERR_NOERROR;
}

MMRESULT WaveDevice::reset()
{
    requestReset();
    std::unique_lock lock(m_mutex);
    m_changed.wait(lock, [this] { return !m_resetting; });
    return MMSYSERR_NOERROR;
}

void WaveDevice::requestReset()
{
    {
        std::lock_guard lock(m_mutex);
        m_resetting = true;
        m_changed.notify_all();
    }
    // Notifying m_changed doesn't end a wait inside the backend, so wake() follows, once the flag
    // is visible.
    wake();
}

std::uint64_t WaveDevice::returnedBlocks() const
{
    std::lock_guard lock(m_mutex);
    return m_returned;
}

bool WaveDevice::waitReturned(std::uint64_t count, std::chrono::milliseconds timeout) const
{
    std::unique_lock lock(m_mutex);
    // `count` is a running total: with 3 returned, waiting for two more takes 5. False means the
    // timeout passed first.
    return m_changed.wait_for(lock, timeout, [&] { return m_returned >= count; });
}

void WaveDevice::requestEnd()
{
    {
        std::lock_guard lock(m_mutex);
        m_closing = true;
        m_changed.notify_all();
    }
    wake();
}
