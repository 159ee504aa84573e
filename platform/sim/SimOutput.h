#pragma once
// A simulated output device: it takes every block at once and hears it when
// the test steps it (or in real time, or at once at full speed); what was
// heard is kept for the test to compare. It refuses the calls the test asked
// to fail.

#include "driver/WaveOutDevice.h"
#include "sim/SimDriver.h"

#include <condition_variable>
#include <mutex>
#include <vector>

class SimOutput : public WaveOutBackend
{
public:
    SimOutput(SimDriver& driver, UINT device, const WAVEFORMATEX& format, SimDriver::Pacing pacing);
    ~SimOutput() override;

    // The device core this backend serves; the test steps it through it.
    void attach(WaveOutDevice& core) { m_core = &core; }
    UINT device() const { return m_device; }
    // Hears the oldest queued block to its end and waits until it is back.
    bool step();
    // The device vanishes: what it holds is given back, at once or at the
    // next write, and writes are refused from then on.
    void lose();
    // The bytes heard since the device was opened.
    std::vector<char> played() const;

    long play(const char* src, std::size_t bytes) override;
    long long heard() override;
    bool waitHeard() override;
    void discard() override;
    void wake() override;

private:
    SimDriver& m_driver;
    const UINT m_device;
    const WAVEFORMATEX m_format;
    WaveOutDevice* m_core = nullptr;
    const SimDriver::Pacing m_pacing;
    mutable std::mutex m_mutex;
    std::condition_variable m_wakeup;
    // Taken since the last discard, and how much of it has been heard.
    std::vector<char> m_taken;
    std::uint64_t m_heard = 0;
    // Stepped: how far the test lets the device hear.
    std::uint64_t m_limit = 0;
    std::chrono::steady_clock::time_point m_clock;
    std::vector<char> m_played;
    bool m_woken = false;
    bool m_lose = false;
};

// The output device the simulated driver opens: the core every driver shares,
// which refuses first the calls a test asked to fail (SimDriver::failNext).
class SimOutputDevice final : public WaveOutDevice
{
public:
    SimOutputDevice(SimDriver& driver, const WAVEFORMATEX& format,
                    std::unique_ptr<SimOutput> backend);

    MMRESULT prepare(WAVEHDR* header) override;
    MMRESULT unprepare(WAVEHDR* header) override;
    MMRESULT write(WAVEHDR* header) override;
    MMRESULT reset() override;
    MMRESULT close() override;

private:
    SimDriver& m_driver;
};
