#pragma once
// A simulated input device: it takes input from the driver's signal when the
// test steps it (or in real time, or at once at full speed), and can hold
// input back, lose input, vanish, or hold a reset's blocks, as the test asks;
// and refuses the calls the test asked to fail.

#include "driver/WaveInDevice.h"
#include "sim/SimDriver.h"

#include <chrono>
#include <condition_variable>
#include <mutex>

class SimInput : public WaveInBackend
{
public:
    SimInput(SimDriver& driver, UINT device, const WAVEFORMATEX& format, SimDriver::Pacing pacing,
             SimDriver::Signal signal, bool holdsFullBlocks, bool returnsBlocksLate);
    ~SimInput() override;

    // The device core this backend serves; the test steps it through it.
    void attach(WaveInDevice& core) { m_core = &core; }
    WaveInDevice& core() const { return *m_core; }
    UINT device() const { return m_device; }

    // Lets `bytes` of input in and waits until they were taken and, when
    // they fill the block and the device gives full blocks back at once,
    // until it came back.
    bool step(std::size_t bytes);
    // Makes the next read fail; `heardBytes` of input had reached the device
    // and were never delivered.
    bool lose(std::size_t heardBytes);
    // Takes in `bytes` without passing them on: only the end of input
    // collects them.
    void buffer(std::size_t bytes);
    // Loses the next `bytes` of input, and counts them as lost.
    void drop(std::size_t bytes, DWORD cause);
    // Waits until a reset holds the blocks (returnsBlocksLate) and lets them
    // come back; false when none did before the step's timeout.
    bool returnHeld();
    // Its device's reset returns before the blocks come back.
    bool returnsBlocksLate() const { return m_returnsBlocksLate; }

    bool holdsFullBlocks() const override { return m_holdsFullBlocks; }
    bool startCapture() override;
    InputLoss stopCapture() override;
    long capture(char* dst, std::size_t bytes) override;
    long collect(char* dst, std::size_t bytes) override;
    std::uint64_t framesDue() override;
    void wake() override;

private:
    // Fills `dst` with the next `count` bytes of the signal.
    long produce(std::unique_lock<std::mutex>& lock, char* dst, std::size_t count);

    SimDriver& m_driver;
    const UINT m_device;
    const WAVEFORMATEX m_format;
    const SimDriver::Pacing m_pacing;
    const SimDriver::Signal m_signal;
    const bool m_holdsFullBlocks;
    const bool m_returnsBlocksLate;
    WaveInDevice* m_core = nullptr;
    std::mutex m_mutex;
    std::condition_variable m_wakeup;
    std::size_t m_steps = 0;
    bool m_woken = false;
    bool m_lose = false;
    // A reset holds the blocks; the test let them go.
    bool m_holdingBlocks = false;
    bool m_blocksReleased = false;
    std::chrono::steady_clock::time_point m_started;
    std::uint64_t m_paced = 0;
    std::uint64_t m_offset = 0;
    std::uint64_t m_consumed = 0;
    // Input the device took in without passing it on yet.
    std::size_t m_buffered = 0;
    // Input heard and never delivered when the device was lost.
    std::size_t m_heard = 0;
};

// The input device the simulated driver opens: the core every driver shares,
// which refuses first the calls a test asked to fail (SimDriver::failNext).
class SimInputDevice final : public WaveInDevice
{
public:
    SimInputDevice(SimDriver& driver, const WAVEFORMATEX& format,
                   std::unique_ptr<SimInput> backend);

    MMRESULT prepare(WAVEHDR* header) override;
    MMRESULT unprepare(WAVEHDR* header) override;
    MMRESULT add(WAVEHDR* header) override;
    MMRESULT start() override;
    MMRESULT endInput() override;
    MMRESULT reset() override;
    MMRESULT close() override;

private:
    SimInputDevice(SimDriver& driver, const WAVEFORMATEX& format, SimInput& input,
                   std::unique_ptr<SimInput>&& backend);

    SimDriver& m_driver;
    SimInput& m_input;
};
