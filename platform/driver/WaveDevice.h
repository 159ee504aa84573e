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

    // The calls of the wave services on an open device (these, and their
    // direction's) are virtual: the core answers them as every driver shares,
    // and a driver's device may refuse one first, as winmm lets a driver do;
    // the simulated driver's refuse the calls a test asks to fail.
    virtual MMRESULT prepare(WAVEHDR* header);
    virtual MMRESULT unprepare(WAVEHDR* header);
    // Has the device thread give back every queued block, each with its
    // notification, before it returns.
    virtual MMRESULT reset();

    const WAVEFORMATEX& format() const { return m_format; }
    // Blocks given back so far, and a wait for that count.
    std::uint64_t returnedBlocks() const;
    bool waitReturned(std::uint64_t count, std::chrono::milliseconds timeout) const;

protected:
    // The first half of a reset: the device thread is asked to give back
    // every queued block, and this returns at once. A device whose reset
    // returns before its blocks come back, as winmm's may, stops here.
    void requestReset();
    // Makes a wait of the backend under way (or the next one) return soon.
    // Any thread.
    virtual void wake() = 0;
    virtual MMRESULT checkHeader(const WAVEHDR* header) const = 0;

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
