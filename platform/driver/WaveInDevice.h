#pragma once
// An open input device: the core every driver shares fills the queued blocks
// on its thread and sends the notifications; the driver's backend only moves
// bytes from its source.

#include "driver/DeviceThread.h"
#include "driver/WaveDevice.h"

#include <cstdint>
#include <memory>

// What a driver gives an input device. Every call but wake() comes from the
// device thread.
class WaveInBackend
{
public:
    virtual ~WaveInBackend() = default;

    virtual bool startCapture() = 0;
    // Discards pending input; the next startCapture() begins afresh. Answers
    // the input the stream lost by its own account (an overrun, input missing
    // against its clock), none when it failed.
    virtual InputLoss stopCapture() = 0;
    // Waits for input and copies up to `bytes` of it into `dst`. Answers the
    // count, 0 when woken by wake(), or a negative value when the device is lost.
    virtual long capture(char* dst, std::size_t bytes) = 0;
    // Once input ends (endInput(), or a reset without it): copies input that
    // reached the device by that moment into `dst`, waiting briefly at most
    // for what is still on its way. Answers the count, 0 when there is no more.
    virtual long collect(char* dst, std::size_t bytes) = 0;
    // Frames the stream's clock says were due since the capture started:
    // what a device lost before its first byte took with it.
    virtual std::uint64_t framesDue() = 0;
    // Makes a wait under way (or the next one) return soon. Any thread.
    virtual void wake() = 0;
    // A device that can vanish holds a full block until input for the next
    // one arrives, so a loss always finds a block with data to give back and
    // the recorder's hand-over of it meets the loss.
    virtual bool holdsFullBlocks() const { return false; }
};

class WaveInDevice : public WaveDevice
{
public:
    WaveInDevice(const WAVEFORMATEX& format, std::unique_ptr<WaveInBackend> backend);
    ~WaveInDevice() override;

    // Starts the device thread, which sends WIM_OPEN before this returns.
    void begin(HWAVEIN handle, WaveInProc callback, DWORD_PTR instance);

    virtual MMRESULT add(WAVEHDR* header);
    virtual MMRESULT start();
    // Input ends now: what reached the device before this moment still goes
    // into the queued blocks, full ones back with WIM_DATA as usual; nothing
    // later is taken. A reset gives back the partly filled block.
    virtual MMRESULT endInput();
    // Waits until everything before the end is in the blocks (true), or until
    // a block came back or the time is up (false): the rest needs blocks.
    bool waitEnded(std::chrono::milliseconds timeout) const;
    // Sends WIM_CLOSE and ends the device thread. Refused while blocks are queued.
    virtual MMRESULT close();

    // Bytes still free in the block being filled; 0 when none is queued or
    // input is not running.
    std::size_t roomInCurrentBlock() const;
    bool isLost() const;
    // Input lost on its way to the blocks since the device was opened.
    InputLoss loss() const;
    // Counts input lost on its way to the blocks (inputLoss* cause). Any thread.
    void countLoss(std::uint64_t frames, DWORD cause);
    // Waits until the device is lost and has given back every block.
    bool waitLost(std::chrono::milliseconds timeout) const;

private:
    void run();
    void returnFront(std::unique_lock<std::mutex>& lock);
    void returnAll(std::unique_lock<std::mutex>& lock);
    // Fills the queued blocks with what collect() gives.
    void collectHeld(std::unique_lock<std::mutex>& lock);
    void notify(UINT message, DWORD_PTR param1);
    void wake() override { m_backend->wake(); }
    MMRESULT checkHeader(const WAVEHDR* header) const override;
    static bool isFull(const WAVEHDR* header);

    const std::unique_ptr<WaveInBackend> m_backend;
    const bool m_holdFullBlock;
    HWAVEIN m_handle = nullptr;
    WaveInProc m_callback = nullptr;
    DWORD_PTR m_instance = 0;

    bool m_opened = false;
    bool m_started = false;
    bool m_running = false;
    bool m_returning = false;
    // Input was asked to end; everything before the end is in the blocks.
    bool m_ending = false;
    bool m_ended = false;

    std::uint64_t m_capturedSinceStart = 0;
    // Lost before the first byte since the start: counted at the next reset,
    // with everything due until then.
    bool m_lostBeforeInput = false;
    std::uint64_t m_lostFrames = 0;
    DWORD m_lossCauses = 0;

    // Last: ended and joined first, while the backend still lives.
    DeviceThread m_thread;
};
