/*
 * Keeps the settings, injected failures, call counts and lists of open devices of a simulated
 * sound system behind one mutex, and builds the devices a program opens. An open goes through
 * answer(), which counts it and may refuse it, then makes a backend from the settings of that
 * moment, wraps it in a device core and lists the backend. The stepping calls pick the device
 * opened last and release the mutex before reaching into it, because device calls come back to
 * answer(), which takes the same non-recursive mutex. The lists hold plain pointers, so a device
 * must be taken off through closed() before it is gone.
 */
#include "sim/SimDriver.h"

#include "driver/WaveInDevice.h"
#include "driver/WaveOutDevice.h"
#include "sim/SimInput.h"
#include "sim/SimMixer.h"
#include "sim/SimOutput.h"

#include <algorithm>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace
{

// The services whose calls reach the driver or a device it opened, and
// whether the driver can make them fail there.
struct SimCall {
    // Compared as text with the name a test passes, so it must match the string handed to answer()
    // exactly.
    const char* service;
    // False where an injected code would have no effect, as with the device counts, which drop
    // what answer() returns.
    bool fails;
};

// failNext() and calls() accept only names listed here, while answer() counts whatever name it is
// given: a new call needs a row before a test can use it.
constexpr SimCall simCalls[] = {
    {"waveInOpen", true},
    {"waveInGetDevCapsA", true},
    {"waveInPrepareHeader", true},
    {"waveInAddBuffer", true},
    {"waveInStart", true},
    {"endWaveInput", true},
    {"waveInReset", true},
    {"waveInUnprepareHeader", true},
    {"waveInClose", true},
    {"waveOutOpen", true},
    {"waveOutPrepareHeader", true},
    {"waveOutWrite", true},
    {"waveOutReset", true},
    {"waveOutUnprepareHeader", true},
    {"waveOutClose", true},
    {"mixerGetDevCapsA", true},
    {"mixerOpen", true},
    {"mixerGetLineInfoA", true},
    {"mixerGetLineControlsA", true},
    {"mixerGetControlDetailsA", true},
    // Closing forgets the handle and destroys the mixer: nothing refuses it.
    {"mixerClose", false},
    // The counts are the driver's to tell, never to refuse.
    {"waveInGetNumDevs", false},
    {"waveOutGetNumDevs", false},
    {"mixerGetNumDevs", false},
};

// Throws for an unknown name, so a misspelt service stops the test instead of reading as a call
// that never came.
const SimCall& simCall(const std::string& service)
{
    for (const SimCall& call : simCalls)
        if (service == call.service) return call;
    throw std::invalid_argument("no call of " + service + " reaches the simulated driver");
}

} // namespace

SimDriver::SimDriver(UINT inputs, UINT outputs) : m_inputs(inputs), m_outputs(outputs) {}

SimDriver::~SimDriver() = default;

// Checked only when a device is opened or the devices are counted: lowering the count leaves open
// devices open.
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

// Read at each open. An input that is already open keeps the pacing it was built with.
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

void SimDriver::setReturnBlocksLate(bool late)
{
    std::lock_guard lock(m_mutex);
    m_returnBlocksLate = late;
}

// Each input gets its own copy when it opens, so a later change reaches only inputs opened after
// it.
void SimDriver::setSignal(Signal signal)
{
    std::lock_guard lock(m_mutex);
    m_signal = std::move(signal);
}

// The returned function owns the bytes and keeps no position; the offset alone decides what is
// copied. With 10 bytes, a request for 4 at offset 8 copies 2 and adds 2 zero bytes.
SimDriver::Signal SimDriver::bufferSignal(std::vector<char> bytes)
{
    return [bytes = std::move(bytes)](char* dst, std::size_t count, std::uint64_t offset) {
        // An offset past the end is cut to the size, which keeps the subtraction below from
        // wrapping: offset 50 of 10 bytes gives start 10 and nothing to copy.
        const std::size_t start = std::min<std::uint64_t>(offset, bytes.size());
        const std::size_t copied = std::min(count, bytes.size() - start);
        std::memcpy(dst, bytes.data() + start, copied);
        std::memset(dst + copied, 0, count - copied);
    };
}

// Reads the whole file now, not while input runs. A file that cannot be opened gives an empty
// buffer, hence zeros throughout.
SimDriver::Signal SimDriver::fileSignal(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return bufferSignal(std::vector<char>(std::istreambuf_iterator<char>(file), {}));
}

// Failures for one service queue up and are used in the order added; the skip of the second starts
// to count only when the first is used up.
void SimDriver::failNext(const std::string& service, MMRESULT code, int times, int skip)
{
    if (!simCall(service).fails)
        throw std::invalid_argument("the simulated driver cannot make " + service + " fail");
    std::lock_guard lock(m_mutex);
    m_faults[service].push_back({code, times, skip});
}

int SimDriver::calls(const std::string& service) const
{
    // Called only for its exception on an unknown name.
    simCall(service);
    std::lock_guard lock(m_mutex);
    // A service not called yet has no entry, which reads as 0.
    auto it = m_calls.find(service);
    return it == m_calls.end() ? 0 : it->second;
}

// Replaces the former value, so pass the total since the start, not an increment.
void SimDriver::setTimeAsleep(std::chrono::nanoseconds asleep)
{
    std::lock_guard lock(m_mutex);
    m_timeAsleep = asleep;
}

std::chrono::nanoseconds SimDriver::timeAsleep()
{
    std::lock_guard lock(m_mutex);
    return m_timeAsleep;
}

// Takes m_mutex itself, so callers must not hold it. Counting comes first, so refused calls count
// too. With times 2 and skip 1, the first call succeeds, the second and third get the code, and
// the fourth succeeds again.
MMRESULT SimDriver::answer(const char* service)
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
    // Copied out because the erase below destroys the entry that `fault` refers to.
    const MMRESULT code = fault.code;
    if (--fault.times <= 0) it->second.erase(it->second.begin());
    return code;
}

UINT SimDriver::inputDeviceCount()
{
    // Called only to count; its lock is released before the next line takes the mutex again.
    answer("waveInGetNumDevs");
    std::lock_guard lock(m_mutex);
    return m_inputs;
}

MMRESULT SimDriver::inputDeviceName(UINT deviceId, std::string& name)
{
    if (MMRESULT result = answer("waveInGetDevCapsA")) return result;
    name = "Simulated input " + std::to_string(deviceId);
    return MMSYSERR_NOERROR;
}

UINT SimDriver::outputDeviceCount()
{
    answer("waveOutGetNumDevs");
    std::lock_guard lock(m_mutex);
    return m_outputs;
}

// Tests the injected failure first, then the number, then whether the device is taken; `device` is
// set only on success.
MMRESULT SimDriver::openInput(UINT deviceId, const WAVEFORMATEX& format,
                              std::unique_ptr<WaveInDevice>& device)
{
    if (MMRESULT result = answer("waveInOpen")) return result;
    std::lock_guard lock(m_mutex);
    // The mapper stands for device 0. With no inputs even that is refused, since 0 >= 0.
    const UINT id = deviceId == WAVE_MAPPER ? 0 : deviceId;
    if (id >= m_inputs) return MMSYSERR_BADDEVICEID;
    if (std::any_of(m_openInputs.begin(), m_openInputs.end(),
                    [&](SimInput* in) { return in->device() == id; }))
        return MMSYSERR_ALLOCATED;
    auto backend = std::make_unique<SimInput>(*this, id, format, m_pacing, m_signal,
                                              m_holdFullBlocks, m_returnBlocksLate);
    // The core takes over the backend below, so the plain pointer for the list has to be taken
    // first.
    SimInput* input = backend.get();
    auto core = std::make_unique<SimInputDevice>(*this, format, std::move(backend));
    // The backend reaches its core through this pointer when stepped, so it must be set before the
    // backend is listed.
    input->attach(*core);
    m_openInputs.push_back(input);
    m_lastInputFormat = format;
    // Kept as asked for, so a test can tell WAVE_MAPPER from 0.
    m_lastInputDevice = deviceId;
    device = std::move(core);
    return MMSYSERR_NOERROR;
}

// Runs from the input's destructor and takes m_mutex, so an input must not be destroyed while that
// is held. The others keep their order, and the one opened before becomes current again.
void SimDriver::closed(SimInput* input)
{
    std::lock_guard lock(m_mutex);
    m_openInputs.erase(std::remove(m_openInputs.begin(), m_openInputs.end(), input),
                       m_openInputs.end());
}

// The pointer outlives the lock but does not keep the device alive: it must not be closed while a
// step is using it.
SimInput* SimDriver::currentInput() const
{
    std::lock_guard lock(m_mutex);
    return m_openInputs.empty() ? nullptr : m_openInputs.back();
}

bool SimDriver::deliverNextBlock()
{
    SimInput* input = currentInput();
    // step() cuts the size down to the room left in the current block.
    return input && input->step(SIZE_MAX);
}

bool SimDriver::deliverBytes(std::size_t bytes)
{
    SimInput* input = currentInput();
    // Zero is refused here because step() would answer true for it with nothing taken.
    return input && bytes > 0 && input->step(bytes);
}

bool SimDriver::loseInput(std::size_t heardBytes)
{
    SimInput* input = currentInput();
    return input && input->lose(heardBytes);
}

bool SimDriver::bufferInput(std::size_t bytes)
{
    SimInput* input = currentInput();
    if (input) input->buffer(bytes);
    return input != nullptr;
}

bool SimDriver::dropInput(std::size_t bytes, DWORD cause)
{
    SimInput* input = currentInput();
    if (input) input->drop(bytes, cause);
    return input != nullptr;
}

bool SimDriver::returnHeldBlocks()
{
    SimInput* input = currentInput();
    return input && input->returnHeld();
}

std::uint64_t SimDriver::returnedBlocks() const
{
    SimInput* input = currentInput();
    return input ? input->core().returnedBlocks() : 0;
}

// `count` is a total, not a number of further blocks; gives up after stepTimeout.
bool SimDriver::waitReturned(std::uint64_t count) const
{
    SimInput* input = currentInput();
    return input && input->core().waitReturned(count, stepTimeout);
}

bool SimDriver::hasOpenInput() const
{
    return currentInput() != nullptr;
}

WAVEFORMATEX SimDriver::lastInputFormat() const
{
    std::lock_guard lock(m_mutex);
    return m_lastInputFormat;
}

UINT SimDriver::lastInputDevice() const
{
    std::lock_guard lock(m_mutex);
    return m_lastInputDevice;
}

// Follows the same order as openInput, including the mapper and the single open per device.
MMRESULT SimDriver::openOutput(UINT deviceId, const WAVEFORMATEX& format,
                               std::unique_ptr<WaveOutDevice>& device)
{
    if (MMRESULT result = answer("waveOutOpen")) return result;
    std::lock_guard lock(m_mutex);
    const UINT id = deviceId == WAVE_MAPPER ? 0 : deviceId;
    if (id >= m_outputs) return MMSYSERR_BADDEVICEID;
    if (std::any_of(m_openOutputs.begin(), m_openOutputs.end(),
                    [&](SimOutput* out) { return out->device() == id; }))
        return MMSYSERR_ALLOCATED;
    auto backend = std::make_unique<SimOutput>(*this, id, format, m_pacing);
    SimOutput* output = backend.get();
    auto core = std::make_unique<SimOutputDevice>(*this, format, std::move(backend));
    output->attach(*core);
    m_openOutputs.push_back(output);
    m_lastOutputFormat = format;
    // Keeps the bytes of an earlier device from being taken for this one's.
    m_lastPlayed.clear();
    device = std::move(core);
    return MMSYSERR_NOERROR;
}

void SimDriver::closed(SimOutput* output)
{
    // Fetched before the lock, so m_mutex is not held during a call into the output.
    std::vector<char> played = output->played();
    std::lock_guard lock(m_mutex);
    // Only the output listed last leaves its bytes behind. With A and then B open, closing A saves
    // nothing, and closing B saves B's.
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

// Asks the open output if there is one, otherwise gives the bytes saved when the last one closed.
std::vector<char> SimDriver::playedBytes() const
{
    SimOutput* output = currentOutput();
    if (output) return output->played();
    std::lock_guard lock(m_mutex);
    return m_lastPlayed;
}

// The number returned is the index in m_mixers; entries are not removed, so it stays valid.
UINT SimDriver::addMixer(MixerLayout layout, std::map<DWORD, std::vector<DWORD>> values)
{
    std::lock_guard lock(m_mutex);
    m_mixers.push_back({std::move(layout), std::move(values)});
    return static_cast<UINT>(m_mixers.size() - 1);
}

void SimDriver::changeMixerControl(UINT device, DWORD id, std::vector<DWORD> values)
{
    // The open handles are collected under the lock and told after it: mixerValues() takes the
    // same mutex, so a mixer reading the new value from within changed() would otherwise deadlock.
    std::vector<SimMixer*> open;
    {
        std::lock_guard lock(m_mutex);
        // at() throws std::out_of_range for a mixer that was not added.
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
    answer("mixerGetNumDevs");
    std::lock_guard lock(m_mutex);
    return static_cast<UINT>(m_mixers.size());
}

MMRESULT SimDriver::mixerCaps(UINT deviceId, std::string& productName, DWORD& destinations)
{
    if (MMRESULT result = answer("mixerGetDevCapsA")) return result;
    std::lock_guard lock(m_mutex);
    // Tested after answer(), so a call with a bad number is still counted and can use up an
    // injected failure.
    if (deviceId >= m_mixers.size()) return MMSYSERR_BADDEVICEID;
    productName = m_mixers[deviceId].layout.productName;
    destinations = static_cast<DWORD>(m_mixers[deviceId].layout.destinations.size());
    return MMSYSERR_NOERROR;
}

// Unlike wave devices, one mixer can be open several times, each handle with its own entry in
// m_openMixers.
MMRESULT SimDriver::openMixer(UINT deviceId, std::unique_ptr<MixerDevice>& device)
{
    if (MMRESULT result = answer("mixerOpen")) return result;
    std::lock_guard lock(m_mutex);
    if (deviceId >= m_mixers.size()) return MMSYSERR_BADDEVICEID;
    auto mixer = std::make_unique<SimMixer>(*this, deviceId, m_mixers[deviceId].layout);
    m_openMixers.push_back(mixer.get());
    device = std::move(mixer);
    return MMSYSERR_NOERROR;
}

// An empty result means that no values were set for this control.
std::vector<DWORD> SimDriver::mixerValues(UINT device, DWORD id) const
{
    std::lock_guard lock(m_mutex);
    const auto& values = m_mixers.at(device).values;
    auto it = values.find(id);
    return it == values.end() ? std::vector<DWORD>() : it->second;
}

void SimDriver::closed(SimMixer* mixer)
{
    std::lock_guard lock(m_mutex);
    m_openMixers.erase(std::remove(m_openMixers.begin(), m_openMixers.end(), mixer),
                       m_openMixers.end());
}
