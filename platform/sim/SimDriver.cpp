#include "sim/SimDriver.h"

#include "driver/WaveInDevice.h"
#include "sim/SimMixer.h"
#include "sim/SimOutput.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <iterator>

namespace
{
constexpr auto stepTimeout = std::chrono::seconds(10);
constexpr auto realTimeChunk = std::chrono::milliseconds(10);
} // namespace

class SimInput : public WaveInDevice
{
public:
    SimInput(SimDriver& driver, UINT device, const WAVEFORMATEX& format, SimDriver::Pacing pacing,
             SimDriver::Signal signal)
        : WaveInDevice(format), m_driver(driver), m_device(device), m_pacing(pacing),
          m_signal(std::move(signal))
    {
    }
    ~SimInput() override
    {
        shutdown();
        m_driver.closed(this);
    }

    UINT device() const { return m_device; }

    // Waits until the bytes were taken and, when they fill the block and
    // the device gives full blocks back at once, until it came back.
    bool step(std::size_t bytes)
    {
        const std::size_t room = roomInCurrentBlock();
        if (room == 0) return false;
        bytes = std::min(bytes, room);
        const std::uint64_t target = returnedBlocks() + 1;
        std::unique_lock lock(m_mutex);
        const std::uint64_t before = m_consumed;
        m_steps += bytes;
        m_wakeup.notify_all();
        if (!m_wakeup.wait_for(lock, stepTimeout, [&] { return m_consumed >= before + bytes; }))
            return false;
        lock.unlock();
        return bytes < room || m_holdsFullBlocks || waitReturned(target, stepTimeout);
    }

    void holdFull()
    {
        m_holdsFullBlocks = true;
        holdFullBlocks();
    }

    bool lose(std::size_t heardBytes)
    {
        if (roomInCurrentBlock() == 0) return false;
        {
            std::lock_guard lock(m_mutex);
            m_heard = heardBytes;
            m_lose = true;
            m_wakeup.notify_all();
        }
        return waitLost(stepTimeout);
    }

    void buffer(std::size_t bytes)
    {
        std::lock_guard lock(m_mutex);
        m_buffered += bytes;
    }

    void drop(std::size_t bytes, DWORD cause)
    {
        {
            std::lock_guard lock(m_mutex);
            m_offset += bytes;
        }
        countLoss(bytes / format().nBlockAlign, cause);
    }

protected:
    bool startCapture() override
    {
        std::lock_guard lock(m_mutex);
        m_started = std::chrono::steady_clock::now();
        m_paced = 0;
        return true;
    }

    void stopCapture() override
    {
        std::lock_guard lock(m_mutex);
        m_steps = 0;
    }

    long capture(char* dst, std::size_t bytes) override
    {
        std::unique_lock lock(m_mutex);
        std::size_t count = bytes;
        switch (m_pacing) {
        case SimDriver::Pacing::Stepped:
            m_wakeup.wait(lock, [this] { return m_woken || m_lose || m_steps > 0; });
            count = std::min(bytes, m_steps);
            break;
        case SimDriver::Pacing::RealTime: {
            const double perSecond = format().nAvgBytesPerSec;
            const auto due = m_started +
                             std::chrono::duration_cast<std::chrono::nanoseconds>(
                                 std::chrono::duration<double>(m_paced / perSecond)) +
                             realTimeChunk;
            m_wakeup.wait_until(lock, due, [this] { return m_woken || m_lose; });
            const double elapsed =
                std::chrono::duration<double>(std::chrono::steady_clock::now() - m_started).count();
            const auto available = static_cast<std::uint64_t>(elapsed * perSecond);
            const std::size_t align = format().nBlockAlign;
            count = std::min<std::uint64_t>(bytes, available - std::min(available, m_paced));
            count -= count % align;
            break;
        }
        case SimDriver::Pacing::FullSpeed:
            break;
        }
        if (m_lose) return -1;
        if (m_woken) {
            m_woken = false;
            return 0;
        }
        if (m_pacing == SimDriver::Pacing::Stepped) m_steps -= count;
        return produce(lock, dst, count);
    }

    long collect(char* dst, std::size_t bytes) override
    {
        std::unique_lock lock(m_mutex);
        const std::size_t count = std::min(bytes, m_buffered);
        m_buffered -= count;
        return produce(lock, dst, count);
    }

    std::uint64_t framesDue() override
    {
        std::lock_guard lock(m_mutex);
        return (m_paced + m_heard) / format().nBlockAlign;
    }

    void wake() override
    {
        std::lock_guard lock(m_mutex);
        m_woken = true;
        m_wakeup.notify_all();
    }

private:
    // Fills `dst` with the next `count` bytes of the signal.
    long produce(std::unique_lock<std::mutex>& lock, char* dst, std::size_t count)
    {
        m_paced += count;
        const std::uint64_t offset = m_offset;
        lock.unlock();
        if (m_signal)
            m_signal(dst, count, offset);
        else
            std::memset(dst, format().wBitsPerSample == 8 ? 0x80 : 0, count);
        lock.lock();
        m_offset += count;
        m_consumed += count;
        m_wakeup.notify_all();
        return static_cast<long>(count);
    }

    SimDriver& m_driver;
    const UINT m_device;
    const SimDriver::Pacing m_pacing;
    const SimDriver::Signal m_signal;
    std::mutex m_mutex;
    std::condition_variable m_wakeup;
    std::size_t m_steps = 0;
    bool m_woken = false;
    bool m_lose = false;
    bool m_holdsFullBlocks = false;
    std::chrono::steady_clock::time_point m_started;
    std::uint64_t m_paced = 0;
    std::uint64_t m_offset = 0;
    std::uint64_t m_consumed = 0;
    // Input the device took in without passing it on yet; a reset collects it.
    std::size_t m_buffered = 0;
    // Input heard and never delivered when the device was lost.
    std::size_t m_heard = 0;
};

SimDriver::SimDriver(UINT inputs, UINT outputs) : m_inputs(inputs), m_outputs(outputs) {}

SimDriver::~SimDriver() = default;

void SimDriver::setInputDevices(UINT count)
{
    std::lock_guard lock(m_mutex);
    m_inputs = count;
}

void SimDriver::setOutputDevices(UINT count)
{
    std::lock_guard lock(m_mutex);
    m_outputs = count;
}

void SimDriver::setPacing(Pacing pacing)
{
    std::lock_guard lock(m_mutex);
    m_pacing = pacing;
}

void SimDriver::setHoldFullBlocks(bool hold)
{
    std::lock_guard lock(m_mutex);
    m_holdFullBlocks = hold;
}

void SimDriver::setSignal(Signal signal)
{
    std::lock_guard lock(m_mutex);
    m_signal = std::move(signal);
}

SimDriver::Signal SimDriver::bufferSignal(std::vector<char> bytes)
{
    return [bytes = std::move(bytes)](char* dst, std::size_t count, std::uint64_t offset) {
        const std::size_t start = std::min<std::uint64_t>(offset, bytes.size());
        const std::size_t copied = std::min(count, bytes.size() - start);
        std::memcpy(dst, bytes.data() + start, copied);
        std::memset(dst + copied, 0, count - copied);
    };
}

SimDriver::Signal SimDriver::fileSignal(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return bufferSignal(std::vector<char>(std::istreambuf_iterator<char>(file), {}));
}

void SimDriver::failNext(const std::string& service, MMRESULT code, int times, int skip)
{
    std::lock_guard lock(m_mutex);
    m_faults[service].push_back({code, times, skip});
}

int SimDriver::calls(const std::string& service) const
{
    std::lock_guard lock(m_mutex);
    auto it = m_calls.find(service);
    return it == m_calls.end() ? 0 : it->second;
}

MMRESULT SimDriver::intercept(const char* service)
{
    std::lock_guard lock(m_mutex);
    ++m_calls[service];
    auto it = m_faults.find(service);
    if (it == m_faults.end() || it->second.empty()) return MMSYSERR_NOERROR;
    Fault& fault = it->second.front();
    if (fault.skip > 0) {
        --fault.skip;
        return MMSYSERR_NOERROR;
    }
    const MMRESULT code = fault.code;
    if (--fault.times <= 0) it->second.erase(it->second.begin());
    return code;
}

UINT SimDriver::inputDeviceCount()
{
    std::lock_guard lock(m_mutex);
    return m_inputs;
}

UINT SimDriver::outputDeviceCount()
{
    std::lock_guard lock(m_mutex);
    return m_outputs;
}

MMRESULT SimDriver::openInput(UINT deviceId, const WAVEFORMATEX& format,
                              std::unique_ptr<WaveInDevice>& device)
{
    std::lock_guard lock(m_mutex);
    const UINT id = deviceId == WAVE_MAPPER ? 0 : deviceId;
    if (id >= m_inputs) return MMSYSERR_BADDEVICEID;
    if (std::any_of(m_open.begin(), m_open.end(), [&](SimInput* in) { return in->device() == id; }))
        return MMSYSERR_ALLOCATED;
    auto input = std::make_unique<SimInput>(*this, id, format, m_pacing, m_signal);
    if (m_holdFullBlocks) input->holdFull();
    m_open.push_back(input.get());
    m_lastFormat = format;
    m_lastDevice = deviceId;
    device = std::move(input);
    return MMSYSERR_NOERROR;
}

void SimDriver::closed(SimInput* input)
{
    std::lock_guard lock(m_mutex);
    m_open.erase(std::remove(m_open.begin(), m_open.end(), input), m_open.end());
}

SimInput* SimDriver::current() const
{
    std::lock_guard lock(m_mutex);
    return m_open.empty() ? nullptr : m_open.back();
}

bool SimDriver::deliverNextBlock()
{
    SimInput* input = current();
    return input && input->step(SIZE_MAX);
}

bool SimDriver::deliverBytes(std::size_t bytes)
{
    SimInput* input = current();
    return input && bytes > 0 && input->step(bytes);
}

bool SimDriver::loseInput(std::size_t heardBytes)
{
    SimInput* input = current();
    return input && input->lose(heardBytes);
}

bool SimDriver::bufferInput(std::size_t bytes)
{
    SimInput* input = current();
    if (input) input->buffer(bytes);
    return input != nullptr;
}

bool SimDriver::dropInput(std::size_t bytes, DWORD cause)
{
    SimInput* input = current();
    if (input) input->drop(bytes, cause);
    return input != nullptr;
}

std::uint64_t SimDriver::returnedBlocks() const
{
    SimInput* input = current();
    return input ? input->returnedBlocks() : 0;
}

bool SimDriver::waitReturned(std::uint64_t count) const
{
    SimInput* input = current();
    return input && input->waitReturned(count, stepTimeout);
}

bool SimDriver::hasOpenInput() const
{
    return current() != nullptr;
}

WAVEFORMATEX SimDriver::lastInputFormat() const
{
    std::lock_guard lock(m_mutex);
    return m_lastFormat;
}

UINT SimDriver::lastInputDevice() const
{
    std::lock_guard lock(m_mutex);
    return m_lastDevice;
}

MMRESULT SimDriver::openOutput(UINT deviceId, const WAVEFORMATEX& format,
                               std::unique_ptr<WaveOutDevice>& device)
{
    std::lock_guard lock(m_mutex);
    const UINT id = deviceId == WAVE_MAPPER ? 0 : deviceId;
    if (id >= m_outputs) return MMSYSERR_BADDEVICEID;
    if (std::any_of(m_openOutputs.begin(), m_openOutputs.end(),
                    [&](SimOutput* out) { return out->device() == id; }))
        return MMSYSERR_ALLOCATED;
    auto output = std::make_unique<SimOutput>(*this, id, format, m_pacing);
    m_openOutputs.push_back(output.get());
    m_lastOutputFormat = format;
    m_lastPlayed.clear();
    device = std::move(output);
    return MMSYSERR_NOERROR;
}

void SimDriver::closed(SimOutput* output)
{
    std::vector<char> played = output->played();
    std::lock_guard lock(m_mutex);
    if (!m_openOutputs.empty() && m_openOutputs.back() == output) m_lastPlayed = std::move(played);
    m_openOutputs.erase(std::remove(m_openOutputs.begin(), m_openOutputs.end(), output),
                        m_openOutputs.end());
}

SimOutput* SimDriver::currentOutput() const
{
    std::lock_guard lock(m_mutex);
    return m_openOutputs.empty() ? nullptr : m_openOutputs.back();
}

bool SimDriver::completeNextBlock()
{
    SimOutput* output = currentOutput();
    return output && output->step();
}

bool SimDriver::loseOutput()
{
    SimOutput* output = currentOutput();
    if (output) output->lose();
    return output != nullptr;
}

bool SimDriver::hasOpenOutput() const
{
    return currentOutput() != nullptr;
}

WAVEFORMATEX SimDriver::lastOutputFormat() const
{
    std::lock_guard lock(m_mutex);
    return m_lastOutputFormat;
}

std::vector<char> SimDriver::playedBytes() const
{
    SimOutput* output = currentOutput();
    if (output) return output->played();
    std::lock_guard lock(m_mutex);
    return m_lastPlayed;
}

UINT SimDriver::addMixer(MixerLayout layout, std::map<DWORD, std::vector<DWORD>> values)
{
    std::lock_guard lock(m_mutex);
    m_mixers.push_back({std::move(layout), std::move(values)});
    return static_cast<UINT>(m_mixers.size() - 1);
}

void SimDriver::changeMixerControl(UINT device, DWORD id, std::vector<DWORD> values)
{
    std::vector<SimMixer*> open;
    {
        std::lock_guard lock(m_mutex);
        m_mixers.at(device).values[id] = std::move(values);
        std::copy_if(m_openMixers.begin(), m_openMixers.end(), std::back_inserter(open),
                     [&](SimMixer* mixer) { return mixer->device() == device; });
    }
    for (SimMixer* mixer : open)
        mixer->changed(id);
}

int SimDriver::openMixers() const
{
    std::lock_guard lock(m_mutex);
    return static_cast<int>(m_openMixers.size());
}

UINT SimDriver::mixerDeviceCount()
{
    std::lock_guard lock(m_mutex);
    return static_cast<UINT>(m_mixers.size());
}

MMRESULT SimDriver::mixerCaps(UINT deviceId, std::string& productName, DWORD& destinations)
{
    std::lock_guard lock(m_mutex);
    if (deviceId >= m_mixers.size()) return MMSYSERR_BADDEVICEID;
    productName = m_mixers[deviceId].layout.productName;
    destinations = static_cast<DWORD>(m_mixers[deviceId].layout.destinations.size());
    return MMSYSERR_NOERROR;
}

MMRESULT SimDriver::openMixer(UINT deviceId, std::unique_ptr<MixerDevice>& device)
{
    std::lock_guard lock(m_mutex);
    if (deviceId >= m_mixers.size()) return MMSYSERR_BADDEVICEID;
    auto mixer = std::make_unique<SimMixer>(*this, deviceId, m_mixers[deviceId].layout);
    m_openMixers.push_back(mixer.get());
    device = std::move(mixer);
    return MMSYSERR_NOERROR;
}

std::vector<DWORD> SimDriver::mixerValues(UINT device, DWORD id) const
{
    std::lock_guard lock(m_mutex);
    const auto& values = m_mixers.at(device).values;
    auto it = values.find(id);
    return it == values.end() ? std::vector<DWORD>() : it->second;
}

void SimDriver::mixerClosed(SimMixer* mixer)
{
    std::lock_guard lock(m_mutex);
    m_openMixers.erase(std::remove(m_openMixers.begin(), m_openMixers.end(), mixer),
                       m_openMixers.end());
}
