#pragma once
// The part of an open input device that every driver shares: the queue of
// headers with their flags, the device thread and the notifications. A driver
// derives from it and only moves bytes from its source into a block.

#include "WaveAudio.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <mutex>
#include <thread>

class WaveInDevice
{
public:
    explicit WaveInDevice(const WAVEFORMATEX& format);
    virtual ~WaveInDevice();
    WaveInDevice(const WaveInDevice&) = delete;
    WaveInDevice& operator=(const WaveInDevice&) = delete;

    // Starts the device thread, which sends WIM_OPEN before this returns.
    void begin(HWAVEIN handle, WaveInProc callback, DWORD_PTR instance);

    MMRESULT prepare(WAVEHDR* header);
    MMRESULT unprepare(WAVEHDR* header);
    MMRESULT add(WAVEHDR* header);
    MMRESULT start();
    // Ends input and returns every queued block, the partly filled one with
    // its bytes, each with WIM_DATA, before it returns.
    MMRESULT reset();
    // Sends WIM_CLOSE and ends the device thread. Refused while blocks are queued.
    MMRESULT close();

    const WAVEFORMATEX& format() const { return m_format; }
    // Blocks returned with WIM_DATA so far, and a wait for that count.
    std::uint64_t returnedBlocks() const;
    bool waitReturned(std::uint64_t count, std::chrono::milliseconds timeout) const;
    // Bytes still free in the block being filled; 0 when none is queued or
    // input is not running.
    std::size_t roomInCurrentBlock() const;
    bool isLost() const;
    // Waits until the device is lost and has given back every block.
    bool waitLost(std::chrono::milliseconds timeout) const;

protected:
    // The driver's part. All run on the device thread except wake().
    virtual bool startCapture() = 0;
    // Discards pending input; the next startCapture() begins afresh.
    virtual void stopCapture() = 0;
    // Waits for input and copies up to `bytes` of it into `dst`. Answers the
    // count, 0 when woken by wake(), or a negative value when the device is lost.
    virtual long capture(char* dst, std::size_t bytes) = 0;
    // Makes a capture() under way (or the next one) return 0 soon. Any thread.
    virtual void wake() = 0;

    // A device that can vanish holds a full block until input for the next
    // one arrives, so a loss always finds a block with data to give back and
    // the recorder's hand-over of it meets the loss. Set before begin().
    void holdFullBlocks() { m_holdFullBlock = true; }

    // Derived destructors call this first, so the thread never runs into a
    // half-destroyed driver part.
    void shutdown();

private:
    void run();
    void returnFront(std::unique_lock<std::mutex>& lock);
    void returnAll(std::unique_lock<std::mutex>& lock);
    void notify(UINT message, DWORD_PTR param1);
    MMRESULT checkHeader(const WAVEHDR* header) const;
    static bool isFull(const WAVEHDR* header);

    const WAVEFORMATEX m_format;
    HWAVEIN m_handle = nullptr;
    WaveInProc m_callback = nullptr;
    DWORD_PTR m_instance = 0;

    mutable std::mutex m_mutex;
    mutable std::condition_variable m_changed;
    std::deque<WAVEHDR*> m_queue;
    bool m_opened = false;
    bool m_started = false;
    bool m_running = false;
    bool m_resetting = false;
    bool m_closing = false;
    bool m_lost = false;
    bool m_returning = false;
    bool m_holdFullBlock = false;
    std::uint64_t m_returned = 0;
    std::thread m_thread;
};
