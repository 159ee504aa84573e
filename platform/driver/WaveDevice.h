#pragma once
// What an open input or output device shares: its format, the queue of
// headers with their flags, the reset that gives every queued block back and
// the request that ends the device thread. WaveInDevice and WaveOutDevice,
// the only two, add their direction, their thread and their backend: the
// data below is theirs, no backend's.

#include "driver/WaveDriver.h"
#include "types/WaveTypes.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>

class WaveDevice
{
public:
    explicit WaveDevice(const WAVEFORMATEX& format) : m_format(format) {}
    virtual ~WaveDevice() = default;
    WaveDevice(const WaveDevice&) = delete;
    WaveDevice& operator=(const WaveDevice&) = delete;

    MMRESULT prepare(WAVEHDR* header);
    MMRESULT unprepare(WAVEHDR* header);
    // Has the device thread give back every queued block, each with its
    // notification, before it returns (unless the device returns them late).
    MMRESULT reset();

    const WAVEFORMATEX& format() const { return m_format; }
    // Blocks given back so far, and a wait for that count.
    std::uint64_t returnedBlocks() const;
    bool waitReturned(std::uint64_t count, std::chrono::milliseconds timeout) const;

protected:
    // Makes a wait of the backend under way (or the next one) return soon.
    // Any thread.
    virtual void wake() = 0;
    virtual MMRESULT checkHeader(const WAVEHDR* header) const = 0;
    // A device whose reset returns before its blocks come back.
    virtual bool returnsLate() const { return false; }

    // Asks the device thread to end: its DeviceThread's stop.
    void requestEnd();
    // Queues a prepared header for the device thread, its bytes recorded 0.
    MMRESULT enqueue(WAVEHDR* header);

    const WAVEFORMATEX m_format;
    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::deque<WAVEHDR*> m_queue;
    bool m_resetting = false;
    bool m_closing = false;
    bool m_lost = false;
    std::uint64_t m_returned = 0;

private:
    const OpenDevice m_open;
};
