#include "Recorder.h"

#include "WaveFile.h"
#include "services/SleepClock.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace
{
constexpr UINT headerSize = sizeof(WAVEHDR);
// How long the blocks a reset gives back may take to come back: a device
// that still holds one after this never gives it back.
constexpr auto blocksBackTimeout = std::chrono::seconds(2);
// A sleep shorter than this is none a machine takes: the clocks' rounding.
constexpr auto shortestSleep = std::chrono::seconds(1);
// Posted to RecorderWindow by the threads of the attached file, whose serial
// WParam holds, when it can take no more of the take.
constexpr UINT fileFailedMessage = WM_APP + 1;
// Posted to RecorderWindow by a capture's suspend hold, whose serial WParam
// holds, once it is answered.
constexpr UINT suspendHoldMessage = WM_APP + 2;
// What the desktop shows of the hold.
const char* const holdReason = "Grabando sonido";

// Frames at Rate as a person reads them: "30 ms" below a tenth of a second,
// never "0 ms" for some; "1.2 s" below a minute; "12 min 5 s" from one.
std::string durationText(std::uint64_t frames, unsigned rate, char decimalSeparator)
{
    rate = rate ? rate : 1;
    char text[48];
    if (frames >= 60ull * rate) {
        const std::uint64_t seconds = frames / rate;
        std::snprintf(text, sizeof text, "%llu min %llu s",
                      static_cast<unsigned long long>(seconds / 60),
                      static_cast<unsigned long long>(seconds % 60));
    } else if (frames * 10 >= rate) {
        std::snprintf(text, sizeof text, "%.1f s", double(frames) / rate);
        std::replace(text, text + std::strlen(text), '.', decimalSeparator);
    } else {
        std::snprintf(text, sizeof text, "%llu ms",
                      static_cast<unsigned long long>((frames * 1000 + rate - 1) / rate));
    }
    return text;
}

} // namespace

void TRecorder::SetSplitChannels(bool Value)
{
    FSplitChannels = Channels() == TChannels::Stereo && Value;
}

void TRecorder::FormatChanged()
{
    SetSplitChannels(SplitChannels());
}

void TRecorder::SetNoSamples(std::uint16_t Value)
{
    ChangeFormat(&TRecorder::FNoSamples, Value, true);
}

bool TRecorder::OpenRecorder()
{
    if (IsOpen) return true;
    QueueIndex = 0;
    DoneIndex = 0;
    // The figures of an earlier capture do not describe this one.
    FLostSamples = 0;
    FLossCauses = 0;
    if (!BlockFits("Could not open the input device for recording: ")) return false;
    if (WaveFormat && !BuffersComplete()) {
        // Part of the set is missing: nothing to hand to the driver.
        SetDeviceError(MMSYSERR_NOMEM, "Could not open the input device for recording: ");
        return false;
    }
    // Without a format record the open itself refuses, as it must.
    const MMRESULT opened =
        waveInOpen(&WaveIn, static_cast<UINT>(OwnerAudio->AudioDeviceID()), WaveFormat.get(),
                   reinterpret_cast<DWORD_PTR>(&TRecorder::WaveInCallback),
                   reinterpret_cast<DWORD_PTR>(this), CALLBACK_FUNCTION | WAVE_ALLOWSYNC);
    if (opened) {
        SetDeviceError(opened, "Could not open the input device for recording: ");
        return false;
    }
    IsOpen = true;
    {
        std::lock_guard lock(FReturnLock);
        FWithDevice = 0;
    }
    InitHeaders();
    for (std::size_t i = 0; i < 4; ++i) {
        if (MMRESULT prepared = waveInPrepareHeader(WaveIn, Headers[i].get(), headerSize)) {
            CloseRecorder();
            SetDeviceError(prepared, "Error preparing header for recording: ");
            return false;
        }
    }
    if (HandOver()) {
        Halt();
        SetError("Error adding next input buffer");
        return false;
    }
    return true;
}

bool TRecorder::StartRecording()
{
    // A start that fails discards its file. A recorder capturing already is
    // stopped by a refused hand-over, which completes its take.
    const bool fresh = !IsOpen;
    if (fresh) FPhase = TPhase::Starting;
    FFileFailure = {};
    if (fresh) {
        FKeptFileName.clear();
        FKeptSamples = 0;
        FLastPeak = 0;
        FClippedSamples = 0;
    }
    const bool started = OpenRecorder() && StartInput();
    if (!started && fresh) DiscardWaveFile();
    if (started) FCaptured = true;
    if (started && fresh) {
        FAsleepAtStart = timeAsleep();
        FTimeAsleep = {};
        // The machine stays awake from now until the take is complete.
        const HWND window = RecorderWindow->handle();
        const WPARAM serial = ++FHoldSerial;
        FSuspendHolder = SuspendHold::Holder::Asking;
        FSuspendHoldProblem.clear();
        FSuspendHold =
            std::make_unique<SuspendHold>(holdReason, OwnerAudio->ParentWindow, [window, serial] {
                PostMessageA(window, suspendHoldMessage, serial, 0);
            });
    }
    if (fresh) FPhase = started ? TPhase::Capturing : TPhase::Idle;
    return started;
}

bool TRecorder::StartInput()
{
    if (MMRESULT started = waveInStart(WaveIn)) {
        SetDeviceError(started, "Error starting wave record: ");
        CloseRecorder();
        return false;
    }
    beginWaveInput(WaveIn, WaveFormat.get());
    for (int i = 0; i < 3; ++i) {
        if (HandOver()) {
            // A start's take is its own to discard; one that was capturing
            // already ends as at any refused hand-over, complete.
            if (FPhase == TPhase::Starting)
                Halt();
            else
                StopRecording();
            SetError("Error adding next input buffer");
            return false;
        }
    }
    return true;
}

bool TRecorder::AddNextBuffer()
{
    if (MMRESULT added = HandOver()) {
        StopRecording();
        SetDeviceError(added, "Error adding input buffer");
        return false;
    }
    return true;
}

MMRESULT TRecorder::HandOver()
{
    if (MMRESULT added = waveInAddBuffer(WaveIn, Headers[QueueIndex].get(), headerSize))
        return added;
    {
        std::lock_guard lock(FReturnLock);
        ++FWithDevice;
    }
    QueueIndex = (QueueIndex + 1) % 4;
    return MMSYSERR_NOERROR;
}

bool TRecorder::CloseRecorder()
{
    if (!IsOpen) {
        SetError("Recorder already closed");
        return true;
    }
    if (waveInReset(WaveIn)) {
        SetError("Error in waveInReset");
        return false;
    }
    if (!WaitForBlocks()) return false;
    // Complete now that the reset has ended the input.
    InputLoss loss{};
    if (waveInputLoss(WaveIn, &loss) == MMSYSERR_NOERROR) {
        FLostSamples = loss.frames;
        FLossCauses = loss.causes;
    }
    for (std::size_t i = 0; i < 4; ++i) {
        if (MMRESULT unprepared = waveInUnprepareHeader(WaveIn, Headers[i].get(), headerSize)) {
            SetDeviceError(unprepared, "Error in waveInUnprepareHeader");
            return false;
        }
    }
    if (waveInClose(WaveIn)) {
        SetError("Error closing input device");
        return false;
    }
    IsOpen = false;
    return true;
}

bool TRecorder::StopRecording()
{
    // The stop under way ends the take.
    if (FPhase == TPhase::Draining) return false;
    const bool wasOpen = IsOpen;
    MMRESULT refused = MMSYSERR_NOERROR;
    if (IsOpen && Active) {
        FPhase = TPhase::Draining;
        refused = FinishInput();
    }
    const bool closed = Halt();
    if (wasOpen) {
        const auto asleep =
            std::chrono::duration_cast<std::chrono::milliseconds>(timeAsleep() - FAsleepAtStart);
        FTimeAsleep = asleep >= shortestSleep ? asleep : std::chrono::milliseconds(0);
    }
    const bool completed = !ToFile || CompleteWaveFile();
    // The take is complete: the machine may sleep again.
    FSuspendHold.reset();
    while (Active)
        ProcessMessages();
    FPhase = TPhase::Idle;
    // A take that lost input, or slept, still stopped as it should; the stop
    // that ends its capture tells the gap, unless a failure has more to say:
    // its own, or that of the start it ends.
    if (wasOpen && closed && completed && (FLossCauses != 0 || FTimeAsleep.count() != 0))
        SetError(GapText());
    // A hand-over refused while the input drained ended the take then: that
    // failure is this stop's.
    if (refused) {
        SetDeviceError(refused, "Error adding input buffer");
        return false;
    }
    return closed && completed;
}

bool TRecorder::Halt()
{
    Active = false;
    // A data notification that saw Active just before it was cleared ends
    // before anything it uses is closed or released.
    for (int notifying = FNotifying.load(); notifying != 0; notifying = FNotifying.load())
        FNotifying.wait(notifying);
    return CloseRecorder();
}

void TRecorder::Break()
{
    // A device lost mid-take stopped the recording at its refused hand-over.
    if (IsOpen) StopRecording();
    if (const auto& onRecordFailed = OwnerAudio->OnRecordFailed) onRecordFailed(this);
}

MMRESULT TRecorder::FinishInput()
{
    FDrainRefusal = MMSYSERR_NOERROR;
    if (endWaveInput(WaveIn) != MMSYSERR_NOERROR) return MMSYSERR_NOERROR;
    // The blocks keep circulating, through their posted hand-overs alone,
    // until everything up to now is in them, or until one is refused.
    while (IsOpen && Active && !FDrainRefusal &&
           waitWaveInputEnded(WaveIn, 20) == WAVERR_STILLPLAYING)
        DeliverPostedMessages();
    return FDrainRefusal;
}

void TRecorder::ReleaseDevice()
{
    if (!IsOpen || waveInReset(WaveIn) != MMSYSERR_NOERROR || !WaitForBlocks()) return;
    for (std::size_t i = 0; i < 4; ++i)
        waveInUnprepareHeader(WaveIn, Headers[i].get(), headerSize);
    if (waveInClose(WaveIn) != MMSYSERR_NOERROR) return;
    IsOpen = false;
    Active = false;
}

bool TRecorder::WaitForBlocks()
{
    std::unique_lock lock(FReturnLock);
    if (FReturned.wait_for(lock, blocksBackTimeout, [this] { return FWithDevice == 0; }))
        return true;
    SetError("Error in waveInReset: " + std::to_string(FWithDevice) +
             (FWithDevice == 1 ? " block" : " blocks") + " did not come back from the device");
    return false;
}

void TRecorder::BlockReturned()
{
    // Notified under the lock: once the stop sees the count reach 0, this
    // thread touches nothing of the recorder's but FNotifying.
    std::lock_guard lock(FReturnLock);
    --FWithDevice;
    FReturned.notify_all();
}

std::string TRecorder::GapText() const
{
    struct Cause {
        DWORD flag;
        const char* text;
    };
    static constexpr Cause causes[] = {
        {inputLossOverrun, "device overrun"},
        {inputLossDropped, "missing from what the device delivered"},
        {inputLossNoInput, "the device delivered nothing before it was lost"},
    };
    std::string why;
    for (const Cause& cause : causes)
        if (FLossCauses & cause.flag) why += (why.empty() ? "" : ", ") + std::string(cause.text);
    const std::string lost = FLossCauses == 0
                                 ? ""
                                 : "Input lost: " + LostDuration() +
                                       " of sound did not reach the recorder (" + why + ")";
    const std::string asleep = FTimeAsleep.count() == 0
                                   ? ""
                                   : "The machine was asleep for " + AsleepDuration() +
                                         " during the take: that time was not recorded";
    return lost + (lost.empty() || asleep.empty() ? "" : ". ") + asleep;
}

std::string TRecorder::LostDuration(char DecimalSeparator) const
{
    return durationText(FLostSamples, SampleRate(), DecimalSeparator);
}

std::string TRecorder::KeptDuration(char DecimalSeparator) const
{
    return durationText(FKeptSamples, SampleRate(), DecimalSeparator);
}

std::string TRecorder::AsleepDuration(char DecimalSeparator) const
{
    return durationText(static_cast<std::uint64_t>(FTimeAsleep.count()), 1000, DecimalSeparator);
}

void TRecorder::InitHeaders()
{
    for (std::size_t i = 0; i < 4; ++i)
        *Headers[i] = WAVEHDR{Blocks[i].get(), BlockSize(), 0, 0, 0, 0, nullptr, 0};
}

bool TRecorder::CheckTrigger(const char* LP, std::uint16_t Count)
{
    if (Triggered) return true;
    if (Count == 0) return false;
    const auto level = static_cast<std::int16_t>(FTrigLevel.load());
    bool found = false;
    if (BitsPerSample() == TBPS::_8) {
        const auto* samples = reinterpret_cast<const unsigned char*>(LP);
        for (std::size_t k = 0; k < Count && !found; ++k)
            found = samples[k] >= level;
    } else {
        const auto* bytes = reinterpret_cast<const unsigned char*>(LP);
        for (std::size_t k = 0; k < Count / 2u && !found; ++k)
            found = static_cast<std::int16_t>(bytes[2 * k] | bytes[2 * k + 1] << 8) >= level;
    }
    Triggered = found;
    return found;
}

void TRecorder::MeasureLevel(const char* Data, std::uint16_t Count)
{
    int peak = 0;
    std::uint64_t clipped = 0;
    const auto* bytes = reinterpret_cast<const unsigned char*>(Data);
    if (BitsPerSample() == TBPS::_8) {
        // Unsigned around 128: 0 is full scale below, 255 above.
        for (std::size_t k = 0; k < Count; ++k) {
            peak = std::max(peak, std::abs(bytes[k] - 128) * 256);
            clipped += bytes[k] == 0 || bytes[k] == 255;
        }
    } else {
        for (std::size_t k = 0; k + 1 < Count; k += 2) {
            const auto sample = static_cast<std::int16_t>(bytes[k] | bytes[k + 1] << 8);
            peak = std::max(peak, std::abs(int{sample}));
            clipped += sample == -32768 || sample == 32767;
        }
    }
    FLastPeak = static_cast<std::uint16_t>(peak);
    FClippedSamples += clipped;
}

void TRecorder::SplitBuffer(char* LP, char* RP, std::uint16_t& Count)
{
    if (Count == 0) return;
    Count /= 2;
    // The left channel is packed in place: a write never overtakes a read.
    const std::size_t sampleSize = BitsPerSample() == TBPS::_8 ? 1 : 2;
    const std::size_t frames = Count / sampleSize;
    for (std::size_t j = 0; j < frames; ++j) {
        char frame[4];
        std::memcpy(frame, LP + 2 * j * sampleSize, 2 * sampleSize);
        std::memcpy(LP + j * sampleSize, frame, sampleSize);
        std::memcpy(RP + j * sampleSize, frame + sampleSize, sampleSize);
    }
}

void TRecorder::WaveInCallback(HWAVEIN, UINT uMsg, DWORD_PTR dwInstance, DWORD_PTR dwParam1,
                               DWORD_PTR)
{
    TRecorder* recorder = reinterpret_cast<TRecorder*>(dwInstance);
    // Counted before Active is read: StopRecording clears Active and then
    // waits for the count, so either this sees the stop or the stop waits.
    ++recorder->FNotifying;
    recorder->DeviceNotification(uMsg, reinterpret_cast<const WAVEHDR*>(dwParam1), recorder);
    if (--recorder->FNotifying == 0) recorder->FNotifying.notify_all();
}

void TRecorder::DeviceNotification(UINT Msg, const WAVEHDR* Header, TObject* Sender)
{
    switch (Msg) {
    case WIM_OPEN:
        Active = true;
        break;
    case WIM_CLOSE:
        Active = false;
        break;
    case WIM_DATA:
        if (Active)
            DataNotification(Sender);
        else
            KeepCapturedBlock(Header);
        // A block the device gave back; the window route's messages name none.
        if (Header) BlockReturned();
        break;
    default:
        break;
    }
}

void TRecorder::DataNotification(TObject* Sender)
{
    if (DeliverBlock(DoneIndex, Sender) != 0) {
        PostMessageA(RecorderWindow->handle(), WIM_DATA, 0, 0);
        DoneIndex = (DoneIndex + 1) % 4;
    }
}

void TRecorder::KeepCapturedBlock(const WAVEHDR* Header)
{
    if (!Header || Header->dwBytesRecorded == 0) return;
    for (int i = 0; i < 4; ++i)
        if (Headers[i].get() == Header) DeliverBlock(i, this);
}

std::uint16_t TRecorder::DeliverBlock(int i, TObject* Sender)
{
    char* LP = Blocks[i].get();
    char* RP = RightBlocks[i].get();
    auto Count = static_cast<std::uint16_t>(Headers[i]->dwBytesRecorded);
    if (Count > 0) MeasureLevel(LP, Count);
    if (CheckTrigger(LP, Count)) {
        if (ToFile) AppendToFile(LP, Count);
        if (const auto& onRecord = OwnerAudio->OnRecord) {
            if (FSplitChannels) {
                SplitBuffer(LP, RP, Count);
                onRecord(Sender, LP, RP, Count);
            } else {
                onRecord(Sender, LP, nullptr, Count);
            }
        }
    }
    return Count;
}

void TRecorder::RecorderWndProc(TMessage& Msg)
{
    // Inside a start or a stop, a failure is theirs to answer.
    const bool ownBreak = IsOpen && FPhase == TPhase::Capturing;
    if (Msg.Msg == WIM_DATA && IsOpen && FPhase == TPhase::Draining) {
        // The drain's stop answers for a refusal.
        if (!FDrainRefusal) FDrainRefusal = HandOver();
    } else if (Msg.Msg == WIM_DATA && IsOpen) {
        // A device lost mid-take refuses its blocks.
        if (!AddNextBuffer() && ownBreak) Break();
    } else if (Msg.Msg == fileFailedMessage && ownBreak && ToFile &&
               static_cast<WPARAM>(Msg.WParam) == FFileSerial) {
        Break();
    } else if (Msg.Msg == suspendHoldMessage && FSuspendHold &&
               static_cast<WPARAM>(Msg.WParam) == FHoldSerial) {
        FSuspendHolder = FSuspendHold->holder();
        FSuspendHoldProblem = FSuspendHold->problem();
        if (const auto& onSuspendHold = OwnerAudio->OnSuspendHold) onSuspendHold(this);
    }
}

void TRecorder::WriteWaveFile(const std::string& FileName, TStream* LeftStream,
                              TStream* RightStream)
{
    if (ToFile) CompleteWaveFile();
    if (FileName.empty()) return;
    // The file's threads tell its failure to the main thread; a message of
    // a file detached since is dropped there.
    const HWND window = RecorderWindow->handle();
    const WPARAM serial = ++FFileSerial;
    auto take =
        std::make_unique<TTakeFile>(FileName, CurrentFormat(), !LeftStream, [window, serial] {
            PostMessageA(window, fileFailedMessage, serial, 0);
        });
    {
        std::lock_guard lock(FFileLock);
        FTake = std::move(take);
        FCaptured = false;
        ToFile = true;
    }
    if (!LeftStream) return;
    TFileStream& file = FTake->Stream();
    LeftStream->SetPosition(0);
    if (RightStream && RightStream->Size() == LeftStream->Size())
        MergeWaveChannels(file, *LeftStream, *RightStream, BitsPerSample());
    else
        file.CopyFrom(*LeftStream, LeftStream->Size());
    if (!CompleteWaveFile()) throw EWriteError(FFileFailure.Reason, FFileFailure.Cause);
}

void TRecorder::AppendToFile(const char* Data, std::uint16_t Count)
{
    std::lock_guard lock(FFileLock);
    if (FTake) FTake->Append(Data, Count);
}

void TRecorder::SetFileError(const std::string& Operation, TFileFailure Failure)
{
    SetError(Operation + Failure.Reason);
    FFileFailure = std::move(Failure);
}

void TRecorder::DiscardWaveFile()
{
    std::unique_ptr<TTakeFile> take;
    {
        std::lock_guard lock(FFileLock);
        take = std::move(FTake);
        ToFile = false;
    }
}

bool TRecorder::CompleteWaveFile()
{
    FKeptFileName.clear();
    FKeptSamples = 0;
    std::unique_ptr<TTakeFile> take;
    {
        // No append reaches the file once its completion has begun.
        std::lock_guard lock(FFileLock);
        take = std::move(FTake);
        ToFile = false;
    }
    if (!take) return true;
    // A capture that brought no data leaves the file at its name as it was.
    const TTakeFile::TOutcome outcome = take->Complete(!FCaptured);
    FKeptFileName = outcome.KeptAs;
    FKeptSamples = outcome.Kept / std::max<WORD>(CurrentFormat().nBlockAlign, 1);
    if (outcome.Failure.Failed()) {
        SetFileError(outcome.Operation, outcome.Failure);
        return false;
    }
    if (outcome.KeptAs.empty())
        SetError("Nothing was recorded: the take ended before any input reached it, and " +
                 take->FileName() + " stays as it was");
    return true;
}
