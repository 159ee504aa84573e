#pragma once
// Simulated sound devices for tests and benchmarks: a configurable number of
// devices, an input signal, stepped, real-time or full-speed pacing, failures
// injected on the calls the driver and its devices answer, named by their
// service, and counters of those calls.

#include "driver/MixerDevice.h"
#include "driver/WaveDriver.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

class SimInput;
class SimInputDevice;
class SimOutput;
class SimOutputDevice;
class SimMixer;

class SimDriver : public WaveDriver
{
public:
    enum class Pacing { Stepped, RealTime, FullSpeed };
    // How long a step waits for the device thread to take it.
    static constexpr auto stepTimeout = std::chrono::seconds(10);
    // How often a device paced in real time moves input or output.
    static constexpr auto realTimeChunk = std::chrono::milliseconds(10);
    // Fills `bytes` bytes of input starting at stream offset `offset`.
    using Signal = std::function<void(char* dst, std::size_t bytes, std::uint64_t offset)>;

    explicit SimDriver(UINT inputs = 1, UINT outputs = 1);
    ~SimDriver() override;

    void setInputDevices(UINT count);
    void setOutputDevices(UINT count);
    void setPacing(Pacing pacing);
    void setSignal(Signal signal);
    // Devices opened from now on behave like devices that can vanish: they
    // hold a full block until input for the next one arrives.
    void setHoldFullBlocks(bool hold);
    // Devices opened from now on return the blocks of a reset late, as
    // Windows' devices may: the reset returns at once, and the blocks stay
    // with the device until returnHeldBlocks().
    void setReturnBlocksLate(bool late);
    // Input taken from bytes at hand or from a raw file; silence after its end.
    static Signal bufferSignal(std::vector<char> bytes);
    static Signal fileSignal(const std::string& path);

    // The machine has slept for `asleep` since it started: the clocks the
    // simulated devices run on (none until set).
    void setTimeAsleep(std::chrono::nanoseconds asleep);
    std::chrono::nanoseconds timeAsleep() override;

    // The next `times` calls of `service` that reach the driver, after `skip`
    // that succeed, answer `code` and do nothing else. The services whose
    // calls reach it: the opens (waveInOpen, waveOutOpen, mixerOpen), the
    // capability queries (waveInGetDevCapsA, mixerGetDevCapsA), the calls on
    // an open wave device that answer a code (waveInPrepareHeader,
    // waveInAddBuffer, waveInStart, endWaveInput, waveInReset,
    // waveInUnprepareHeader, waveInClose; waveOutPrepareHeader, waveOutWrite,
    // waveOutReset, waveOutUnprepareHeader, waveOutClose) and the queries of
    // an open mixer (mixerGetLineInfoA, mixerGetLineControlsA,
    // mixerGetControlDetailsA). A call the services refuse first (a bad
    // handle, parameter or format) never reaches it. Any other service is
    // refused (std::invalid_argument).
    void failNext(const std::string& service, MMRESULT code, int times = 1, int skip = 0);
    // The calls of `service` that reached the driver: those above, and
    // mixerClose (which no mixer can refuse).
    int calls(const std::string& service) const;

    // Stepping the most recently opened input device. Each answers whether
    // the device took the step; they return once the callback has run.
    bool deliverNextBlock();
    bool deliverBytes(std::size_t bytes);
    // The device vanishes: its next read fails. It had heard `heardBytes` of
    // input that it never delivered (what a loss before the first byte takes).
    bool loseInput(std::size_t heardBytes = 0);
    // The device takes in `bytes` of input without passing them on, as a
    // device does with less than a period: only a reset collects them.
    bool bufferInput(std::size_t bytes);
    // The device loses the next `bytes` of input (inputLossOverrun or
    // inputLossDropped): the signal skips them, and the loss is counted.
    bool dropInput(std::size_t bytes, DWORD cause);
    // Waits until a reset gave up waiting for the blocks the input device's
    // stop holds (setReturnBlocksLate), and lets them come back; answers
    // whether it did.
    bool returnHeldBlocks();
    std::uint64_t returnedBlocks() const;
    // Waits until the input device has returned `count` blocks in all.
    bool waitReturned(std::uint64_t count) const;
    bool hasOpenInput() const;
    WAVEFORMATEX lastInputFormat() const;
    UINT lastInputDevice() const;

    UINT inputDeviceCount() override;
    // "Simulated input N".
    MMRESULT inputDeviceName(UINT deviceId, std::string& name) override;
    UINT outputDeviceCount() override;
    MMRESULT openInput(UINT deviceId, const WAVEFORMATEX& format,
                       std::unique_ptr<WaveInDevice>& device) override;

    // Output devices are paced like input (setPacing). Stepping the most
    // recently opened one: the oldest queued block is heard to its end and
    // comes back; answers whether it did.
    bool completeNextBlock();
    // The output device vanishes.
    bool loseOutput();
    bool hasOpenOutput() const;
    WAVEFORMATEX lastOutputFormat() const;
    // The bytes the most recently opened output device has played.
    std::vector<char> playedBytes() const;
    MMRESULT openOutput(UINT deviceId, const WAVEFORMATEX& format,
                        std::unique_ptr<WaveOutDevice>& device) override;
    // Mixers, numbered from 0 in the order added. `values` holds each
    // control's values by identifier, one per channel of its line (zeros
    // when not given).
    UINT addMixer(MixerLayout layout, std::map<DWORD, std::vector<DWORD>> values = {});
    // Sets a control's values and, as a device does, posts
    // MM_MIXM_CONTROL_CHANGE to each open handle of that mixer.
    void changeMixerControl(UINT device, DWORD id, std::vector<DWORD> values);
    int openMixers() const;

    UINT mixerDeviceCount() override;
    MMRESULT mixerCaps(UINT deviceId, std::string& productName, DWORD& destinations) override;
    MMRESULT openMixer(UINT deviceId, std::unique_ptr<MixerDevice>& device) override;

private:
    friend class SimInput;
    friend class SimInputDevice;
    friend class SimOutput;
    friend class SimOutputDevice;
    friend class SimMixer;
    struct Fault {
        MMRESULT code;
        int times;
        int skip;
    };
    struct SimMixerState {
        MixerLayout layout;
        std::map<DWORD, std::vector<DWORD>> values;
    };
    // A call of `service` reached the driver: counts it, and answers the
    // failure a test injected for it, if any.
    MMRESULT answer(const char* service);
    // The devices, most recently opened last, forget themselves as they close.
    void closed(SimInput* input);
    void closed(SimOutput* output);
    void closed(SimMixer* mixer);
    SimInput* currentInput() const;
    SimOutput* currentOutput() const;
    std::vector<DWORD> mixerValues(UINT device, DWORD id) const;

    mutable std::mutex m_mutex;
    UINT m_inputs;
    UINT m_outputs;
    Pacing m_pacing = Pacing::Stepped;
    bool m_holdFullBlocks = false;
    bool m_returnBlocksLate = false;
    std::chrono::nanoseconds m_timeAsleep{0};
    Signal m_signal;
    std::map<std::string, std::vector<Fault>> m_faults;
    std::map<std::string, int> m_calls;
    std::vector<SimInput*> m_openInputs;
    std::vector<SimOutput*> m_openOutputs;
    std::vector<SimMixer*> m_openMixers;
    WAVEFORMATEX m_lastInputFormat{};
    UINT m_lastInputDevice = 0;
    WAVEFORMATEX m_lastOutputFormat{};
    std::vector<char> m_lastPlayed;
    std::vector<SimMixerState> m_mixers;
};
