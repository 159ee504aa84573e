#pragma once
// An open output device: the core every driver shares plays the queued
// blocks on its thread and posts the notifications to the callback window;
// the driver's backend only moves bytes into its sink and says how much of
// them has been heard.
//
// A block counts as played, and goes back with WOM_DONE, once its last byte
// has been heard, so nothing is left in the sink when the last block is back
// and a close after it cuts nothing off; a reset drops what is in the sink.

#include "driver/DeviceThread.h"
#include "driver/WaveDevice.h"
#include "types/WindowTypes.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <optional>

// What a driver gives an output device. Every call but wake() comes from the
// device thread.
class WaveOutBackend
{
public:
    virtual ~WaveOutBackend() = default;

    // Moves up to `bytes` of `src` into the sink, waiting for room; answers
    // the count taken, 0 when woken, or a negative value when the device is lost.
    virtual long play(const char* src, std::size_t bytes) = 0;
    // How many of the bytes taken since the last discard() have been heard;
    // negative when the device is lost.
    virtual long long heard() = 0;
    // Waits a little for more to be heard, or until woken; false when lost.
    virtual bool waitHeard() = 0;
    // Drops what the sink holds; counting starts again from 0.
    virtual void discard() = 0;
    // Makes a wait under way (or the next one) return soon. Any thread.
    virtual void wake() = 0;
};

class WaveOutDevice : public WaveDevice
{
public:
    WaveOutDevice(const WAVEFORMATEX& format, std::unique_ptr<WaveOutBackend> backend);
    ~WaveOutDevice() override;

    // Posts WOM_OPEN through `poster` (empty: no notifications) and starts the
    // device thread.
    void begin(HWAVEOUT handle, WindowPoster poster);

    virtual MMRESULT write(WAVEHDR* header);
    // Ends the device thread and posts WOM_CLOSE. Refused while blocks are queued.
    virtual MMRESULT close();

    // Waits until the oldest queued block is wholly in the sink and answers
    // where it ends (bytes taken since the last reset); nothing when no block
    // is queued by the deadline.
    std::optional<std::uint64_t> waitFrontTaken(std::chrono::milliseconds timeout) const;

private:
    void run();
    // Called with m_mutex held.
    void returnFront();
    void returnAll();
    void loseDevice(std::unique_lock<std::mutex>& lock);
    void post(UINT message, WAVEHDR* header) const;
    void wake() override { m_backend->wake(); }
    MMRESULT checkHeader(const WAVEHDR* header) const override;

    const std::unique_ptr<WaveOutBackend> m_backend;
    HWAVEOUT m_handle = nullptr;
    WindowPoster m_post;

    // Where each block at the front of the queue that is wholly in the sink
    // ends; the block after them is being taken, m_partial bytes so far.
    std::deque<std::uint64_t> m_ends;
    std::size_t m_partial = 0;
    std::uint64_t m_taken = 0;

    // Last: ended and joined first, while the backend still lives.
    DeviceThread m_thread;
};
