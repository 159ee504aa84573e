/*
 * Feeds a device core with bytes of the signal at the chosen pace, while a test steers it from
 * another thread. capture() waits until the pacing lets bytes through, then produce() fills them
 * in and moves the counters on. The steering calls change state under m_mutex and notify m_wakeup;
 * all waits share that one condition variable, so each needs its own predicate. The device class
 * at the end asks SimDriver::answer() before each core call, so an injected failure returns before
 * the core sees the call.
 */
#include "sim/SimInput.h"

#include <algorithm>
#include <cstring>

namespace
{
constexpr auto stepTimeout = SimDriver::stepTimeout;
constexpr auto realTimeChunk = SimDriver::realTimeChunk;
} // namespace

SimInput::SimInput(SimDriver& driver, UINT device, const WAVEFORMATEX& format,
                   SimDriver::Pacing pacing, SimDriver::Signal signal, bool holdsFullBlocks,
                   bool returnsBlocksLate)
    : m_driver(driver), m_device(device), m_format(format), m_pacing(pacing),
      m_signal(std::move(signal)), m_holdsFullBlocks(holdsFullBlocks),
      m_returnsBlocksLate(returnsBlocksLate)
{
}

// Calls into the driver, which therefore has to outlive its inputs.
SimInput::~SimInput()
{
    m_driver.closed(this);
}

// With 100 bytes of room, step(40) returns once the 40 are taken; a following step(SIZE_MAX) is
// cut to 60, fills the block and also waits for it to come back.
bool SimInput::step(std::size_t bytes)
{
    const std::size_t room = m_core->roomInCurrentBlock();
    if (room == 0) return false;
    bytes = std::min(bytes, room);
    // Read before the bytes are let in: afterwards the block might already be back, and the target
    // would be one too high.
    const std::uint64_t target = m_core->returnedBlocks() + 1;
    std::unique_lock lock(m_mutex);
    const std::uint64_t before = m_consumed;
    m_steps += bytes;
    m_wakeup.notify_all();
    // m_consumed is a running total, so the bytes may be taken in several reads.
    if (!m_wakeup.wait_for(lock, stepTimeout, [&] { return m_consumed >= before + bytes; }))
        return false;
    // Released so that the device thread can take m_mutex while this one waits for the block.
    lock.unlock();
    return bytes < room || m_holdsFullBlocks || m_core->waitReturned(target, stepTimeout);
}

bool SimInput::lose(std::size_t heardBytes)
{
    if (m_core->roomInCurrentBlock() == 0) return false;
    {
        std::lock_guard lock(m_mutex);
        m_heard = heardBytes;
        // Not cleared again: every later capture() fails too.
        m_lose = true;
        m_wakeup.notify_all();
    }
    return m_core->waitLost(stepTimeout);
}

void SimInput::buffer(std::size_t bytes)
{
    std::lock_guard lock(m_mutex);
    m_buffered += bytes;
}

void SimInput::drop(std::size_t bytes, DWORD cause)
{
    {
        std::lock_guard lock(m_mutex);
        // Only the signal's position moves. m_paced stays, so framesDue() leaves these bytes out;
        // they are reported through countLoss() instead, 400 bytes at 4 per frame as 100 frames.
        m_offset += bytes;
    }
    m_core->countLoss(bytes / m_format.nBlockAlign, cause);
}

// The clock and m_paced restart together because real-time pacing compares them. m_offset runs on,
// so the signal continues where it was.
bool SimInput::startCapture()
{
    std::lock_guard lock(m_mutex);
    m_started = std::chrono::steady_clock::now();
    m_paced = 0;
    return true;
}

InputLoss SimInput::stopCapture()
{
    std::unique_lock lock(m_mutex);
    // Steps not yet taken are dropped, so a later start does not deliver them.
    m_steps = 0;
    if (m_returnsBlocksLate) {
        // The reset has returned; the blocks wait for the test (or, lest a
        // test that never lets them go hang, for the step's timeout).
        m_holdingBlocks = true;
        m_wakeup.notify_all();
        m_wakeup.wait_for(lock, stepTimeout, [this] { return m_blocksReleased; });
        m_holdingBlocks = false;
        m_blocksReleased = false;
    }
    return {0, 0};
}

bool SimInput::returnHeld()
{
    std::unique_lock lock(m_mutex);
    // The reset returns at once, so the test may get here before stopCapture() holds the blocks.
    if (!m_wakeup.wait_for(lock, stepTimeout, [this] { return m_holdingBlocks; })) return false;
    m_blocksReleased = true;
    m_wakeup.notify_all();
    return true;
}

// Answers the bytes delivered, 0 when woken and -1 once the device is lost.
long SimInput::capture(char* dst, std::size_t bytes)
{
    std::unique_lock lock(m_mutex);
    std::size_t count = bytes;
    switch (m_pacing) {
    case SimDriver::Pacing::Stepped:
        m_wakeup.wait(lock, [this] { return m_woken || m_lose || m_steps > 0; });
        count = std::min(bytes, m_steps);
        break;
    case SimDriver::Pacing::RealTime: {
        const double perSecond = m_format.nAvgBytesPerSec;
        // Due one chunk after the time the bytes so far stand for. At 176400 bytes a second with
        // 17640 delivered, that is 100 + 10 ms; by then 19404 are available, so 1764 are read.
        const auto due = m_started +
                         std::chrono::duration_cast<std::chrono::nanoseconds>(
                             std::chrono::duration<double>(m_paced / perSecond)) +
                         realTimeChunk;
        m_wakeup.wait_until(lock, due, [this] { return m_woken || m_lose; });
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - m_started).count();
        const auto available = static_cast<std::uint64_t>(elapsed * perSecond);
        const std::size_t align = m_format.nBlockAlign;
        // collect() also raises m_paced and can put it ahead of the clock; the inner min then
        // gives 0 instead of wrapping.
        count = std::min<std::uint64_t>(bytes, available - std::min(available, m_paced));
        // Whole frames only. The rest stays due, since m_paced grows only by what is delivered.
        count -= count % align;
        break;
    }
    case SimDriver::Pacing::FullSpeed:
        break;
    }
    if (m_lose) return -1;
    if (m_woken) {
        // One wake ends one read. A wake that comes between reads is kept for the next.
        m_woken = false;
        return 0;
    }
    if (m_pacing == SimDriver::Pacing::Stepped) m_steps -= count;
    return produce(lock, dst, count);
}

// Takes the buffered amount in as many reads as needed, and answers 0 once it is used up.
long SimInput::collect(char* dst, std::size_t bytes)
{
    std::unique_lock lock(m_mutex);
    const std::size_t count = std::min(bytes, m_buffered);
    m_buffered -= count;
    return produce(lock, dst, count);
}

std::uint64_t SimInput::framesDue()
{
    std::lock_guard lock(m_mutex);
    // Input heard but never delivered counts as due: 800 bytes delivered and 400 heard make 300
    // frames of 4 bytes.
    return (m_paced + m_heard) / m_format.nBlockAlign;
}

void SimInput::wake()
{
    std::lock_guard lock(m_mutex);
    m_woken = true;
    m_wakeup.notify_all();
}

// Must be entered with the lock held. It is let go while the signal runs, so a slow signal does
// not block the steering calls.
long SimInput::produce(std::unique_lock<std::mutex>& lock, char* dst, std::size_t count)
{
    m_paced += count;
    const std::uint64_t offset = m_offset;
    lock.unlock();
    if (m_signal)
        m_signal(dst, count, offset);
    else
        std::memset(dst, m_format.wBitsPerSample == 8 ? 0x80 : 0, count);
    lock.lock();
    // Added to rather than set from `offset`, so a drop() made while the lock was free is kept.
    m_offset += count;
    // Raised only after `dst` is filled, because step() waits for it.
    m_consumed += count;
    m_wakeup.notify_all();
    return static_cast<long>(count);
}

SimInputDevice::SimInputDevice(SimDriver& driver, const WAVEFORMATEX& format,
                               std::unique_ptr<SimInput> backend)
    : SimInputDevice(driver, format, *backend, std::move(backend))
{
}

// `backend` is a reference, so nothing is moved until the base is built, and `*backend` in the
// call above is valid whichever argument is evaluated first.
SimInputDevice::SimInputDevice(SimDriver& driver, const WAVEFORMATEX& format, SimInput& input,
                               std::unique_ptr<SimInput>&& backend)
    : WaveInDevice(format, std::move(backend)), m_driver(driver), m_input(input)
{
}

MMRESULT SimInputDevice::prepare(WAVEHDR* header)
{
    if (MMRESULT result = m_driver.answer("waveInPrepareHeader")) return result;
    return WaveInDevice::prepare(header);
}

MMRESULT SimInputDevice::unprepare(WAVEHDR* header)
{
    if (MMRESULT result = m_driver.answer("waveInUnprepareHeader")) return result;
    return WaveInDevice::unprepare(header);
}

MMRESULT SimInputDevice::add(WAVEHDR* header)
{
    if (MMRESULT result = m_driver.answer("waveInAddBuffer")) return result;
    return WaveInDevice::add(header);
}

MMRESULT SimInputDevice::start()
{
    if (MMRESULT result = m_driver.answer("waveInStart")) return result;
    return WaveInDevice::start();
}

MMRESULT SimInputDevice::endInput()
{
    if (MMRESULT result = m_driver.answer("endWaveInput")) return result;
    return WaveInDevice::endInput();
}

MMRESULT SimInputDevice::reset()
{
    if (MMRESULT result = m_driver.answer("waveInReset")) return result;
    // With late blocks the reset is only requested; the wait for the test is in stopCapture().
    if (!m_input.returnsBlocksLate()) return WaveInDevice::reset();
    // As Windows' devices may: the reset returns at once, and the blocks
    // come back once the test lets them (returnHeld).
    requestReset();
    return MMSYSERR_NOERROR;
}

MMRESULT SimInputDevice::close()
{
    // A refused close does not reach the core, so the device stays open and can be closed again.
    if (MMRESULT result = m_driver.answer("waveInClose")) return result;
    return WaveInDevice::close();
}
