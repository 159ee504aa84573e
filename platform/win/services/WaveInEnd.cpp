#include "services/WaveAudio.h"

#include "driver/InputClock.h"

#include <map>
#include <mutex>
#include <optional>

// winmm's reset gives back the partly filled block with the bytes it holds,
// which is the end of input this engine needs: nothing waits behind it. What
// winmm does not tell is input it threw away, for want of a queued block or
// in its driver's overrun; the input position (the frames put into blocks)
// against the time run finds it.

namespace
{

struct Capture {
    InputClock clock;
    std::optional<InputLoss> loss;
};

std::mutex lock;
std::map<HWAVEIN, Capture> captures;

// The frames put into blocks so far, the partly filled one's included.
std::optional<std::uint64_t> framesDelivered(HWAVEIN hwi)
{
    MMTIME position{};
    position.wType = TIME_SAMPLES;
    if (waveInGetPosition(hwi, &position, sizeof position) != MMSYSERR_NOERROR ||
        position.wType != TIME_SAMPLES)
        return std::nullopt;
    return position.u.sample;
}

} // namespace

MMRESULT beginWaveInput(HWAVEIN hwi, const WAVEFORMATEX* format)
{
    if (!hwi) return MMSYSERR_INVALHANDLE;
    if (!format || format->nSamplesPerSec == 0) return MMSYSERR_INVALPARAM;
    // winmm hands input over a driver period at a time: 10 ms in Wine, up to
    // some tens of ms on Windows' drivers; a tenth of a second covers both.
    const unsigned rate = format->nSamplesPerSec;
    Capture capture{InputClock(rate, rate / 20), std::nullopt};
    capture.clock.start(std::chrono::steady_clock::now());
    std::lock_guard guard(lock);
    captures.erase(hwi);
    captures.emplace(hwi, std::move(capture));
    return MMSYSERR_NOERROR;
}

MMRESULT endWaveInput(HWAVEIN hwi)
{
    if (!hwi) return MMSYSERR_INVALHANDLE;
    const auto now = std::chrono::steady_clock::now();
    const std::optional<std::uint64_t> delivered = framesDelivered(hwi);
    std::lock_guard guard(lock);
    const auto found = captures.find(hwi);
    if (found == captures.end() || !delivered) return MMSYSERR_NOERROR;
    const std::uint64_t missing = found->second.clock.missing(now, *delivered);
    found->second.loss = InputLoss{missing, missing ? inputLossDropped : 0u};
    return MMSYSERR_NOERROR;
}

MMRESULT waitWaveInputEnded(HWAVEIN hwi, DWORD)
{
    return hwi ? MMSYSERR_NOERROR : MMSYSERR_INVALHANDLE;
}

MMRESULT waveInputLoss(HWAVEIN hwi, InputLoss* loss)
{
    if (!hwi) return MMSYSERR_INVALHANDLE;
    if (!loss) return MMSYSERR_INVALPARAM;
    std::lock_guard guard(lock);
    const auto found = captures.find(hwi);
    // Nothing measured (input never began, or never ended): nothing known lost.
    *loss = found != captures.end() && found->second.loss ? *found->second.loss : InputLoss{};
    if (found != captures.end()) captures.erase(found);
    return MMSYSERR_NOERROR;
}
