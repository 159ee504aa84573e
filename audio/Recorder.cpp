#include "Recorder.h"

#include "WaveFile.h"
#include "runtime/FileSync.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstring>

namespace
{
constexpr UINT headerSize = sizeof(WAVEHDR);
// How long the blocks a reset gives back may take to come back: a device
// that still holds one after this never gives it back.
constexpr auto blocksBackTimeout = std::chrono::seconds(2);
const char* const wavLimitReason = "a WAV file holds at most 4 GiB";
const char* const shortFileReason = "the file is shorter than its header";

// The latest failure of a stream's call, as a take's file failure: one the
// system gave no code for is one all the same. A stream that says nothing
// took a seek without going there: a device that cannot go back.
TFileFailure failureOf(const TFileStream& file)
{
    const TFileCause cause = file.LastErrorCause();
    const std::string reason = file.LastErrorText();
    return {file.FileName(), cause == TFileCause::None ? TFileCause::Other : cause,
            reason.empty() ? "the file cannot go back to its header" : reason};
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
    if (!AddNextBuffer()) {
        SetError("Error adding next input buffer");
        return false;
    }
    return true;
}

bool TRecorder::StartRecording()
{
    // The attached file takes the place of one already at its name only once
    // capture runs. Until then any end of the take, a stop inside the start
    // included (a block the driver refused), discards it.
    FStarting = true;
    FFileFailure = {};
    bool started = OpenRecorder() && StartInput();
    if (started && !CommitWaveFile()) {
        StopRecording();
        started = false;
    }
    FStarting = false;
    if (!started) DiscardWaveFile();
    return started;
}

bool TRecorder::StartInput()
{
    if (MMRESULT started = waveInStart(WaveIn)) {
        SetDeviceError(started, "Error starting wave record: ");
        CloseRecorder();
        return false;
    }
    waveInBeginInput(WaveIn, WaveFormat.get());
    for (int i = 0; i < 3; ++i) {
        if (!AddNextBuffer()) {
            SetError("Error adding next input buffer");
            return false;
        }
    }
    return true;
}

bool TRecorder::AddNextBuffer()
{
    if (MMRESULT added = waveInAddBuffer(WaveIn, Headers[QueueIndex].get(), headerSize)) {
        StopRecording();
        SetDeviceError(added, "Error adding input buffer");
        return false;
    }
    {
        std::lock_guard lock(FReturnLock);
        ++FWithDevice;
    }
    QueueIndex = (QueueIndex + 1) % 4;
    return true;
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
    WAVEINLOSS loss{};
    if (waveInGetLoss(WaveIn, &loss) == MMSYSERR_NOERROR) {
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
    if (FDraining) FStoppedInDrain = true;
    const bool wasOpen = IsOpen;
    if (IsOpen && Active && !FDraining) {
        FStoppedInDrain = false;
        FDraining = true;
        FinishInput();
        FDraining = false;
        // A hand-over refused meanwhile stopped the recording then and there
        // (AddNextBuffer): that failure, in LastError, is this stop's.
        if (FStoppedInDrain) return false;
    }
    Active = false;
    // A data notification that saw Active just before it was cleared ends
    // before anything it uses is closed or released.
    for (int notifying = FNotifying.load(); notifying != 0; notifying = FNotifying.load())
        FNotifying.wait(notifying);
    const bool closed = CloseRecorder();
    const bool completed = !ToFile || CompleteWaveFile();
    while (Active)
        ProcessMessages();
    // A take that lost input still stopped as it should; the stop that ends
    // its capture tells the loss, unless a failure has more to say: its own,
    // or that of the start it ends.
    if (wasOpen && !FStarting && closed && completed && FLossCauses != 0) SetError(LossText());
    return closed && completed;
}

void TRecorder::FinishInput()
{
    if (waveInEndInput(WaveIn) != MMSYSERR_NOERROR) return;
    // The blocks keep circulating, through their posted hand-overs alone,
    // until everything up to now is in them.
    while (IsOpen && Active && waveInWaitEnded(WaveIn, 20) == WAVERR_STILLPLAYING)
        DeliverPostedMessages();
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

std::string TRecorder::LossText() const
{
    struct Cause {
        DWORD flag;
        const char* text;
    };
    static constexpr Cause causes[] = {
        {WAVEIN_LOSS_OVERRUN, "device overrun"},
        {WAVEIN_LOSS_DROPPED, "missing from what the device delivered"},
        {WAVEIN_LOSS_NO_INPUT, "the device delivered nothing before it was lost"},
    };
    std::string why;
    for (const Cause& cause : causes)
        if (FLossCauses & cause.flag) why += (why.empty() ? "" : ", ") + std::string(cause.text);
    return "Input lost: " + LostDuration() + " of sound did not reach the recorder (" + why + ")";
}

std::string TRecorder::LostDuration(char DecimalSeparator) const
{
    const unsigned rate = SampleRate() ? SampleRate() : 1;
    char text[32];
    if (FLostSamples * 10 >= rate) {
        std::snprintf(text, sizeof text, "%.1f s", double(FLostSamples) / rate);
        std::replace(text, text + std::strlen(text), '.', DecimalSeparator);
    } else {
        std::snprintf(text, sizeof text, "%llu ms",
                      static_cast<unsigned long long>((FLostSamples * 1000 + rate - 1) / rate));
    }
    return text;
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
    if (Msg.Msg == WIM_DATA && IsOpen) AddNextBuffer();
}

void TRecorder::WriteWaveFile(const std::string& FileName, TStream* LeftStream,
                              TStream* RightStream)
{
    if (ToFile) CompleteWaveFile();
    if (FileName.empty()) return;
    auto file = std::make_unique<TFileStream>(FileName);
    // A header that does not reach the file whole leaves nothing attached:
    // no capture may append behind it, no completion size it.
    WriteWaveHeader(*file, CurrentFormat());
    auto sync = std::make_unique<TWaveSync>(SyncSteps(*file));
    // A capture's file takes its name while blocks circulate: its header is
    // on the disk before, so that the name never stands for less.
    if (!LeftStream && !sync->Start()) {
        const TFileFailure failure = sync->Failure();
        throw EFCreateError(FileName, failure.Reason, failure.Cause);
    }
    {
        std::lock_guard lock(FFileLock);
        FileStream = std::move(file);
        FWaveSync = std::move(sync);
        FAppendFailure = {};
        ToFile = true;
    }
    if (!LeftStream) return;
    LeftStream->SetPosition(0);
    if (RightStream && RightStream->Size() == LeftStream->Size())
        MergeWaveChannels(*FileStream, *LeftStream, *RightStream, BitsPerSample());
    else
        FileStream->CopyFrom(*LeftStream, LeftStream->Size());
    if (!CompleteWaveFile()) throw EWriteError(FFileFailure.Reason, FFileFailure.Cause);
}

TWaveSync::TSteps TRecorder::SyncSteps(TFileStream& File)
{
    const auto sync = std::make_shared<TFileSync>(File);
    // A step on the stream, under the file lock that orders it against the
    // appends.
    const auto locked = [this, &File](const std::function<bool()>& step, TFileFailure& why) {
        std::lock_guard lock(FFileLock);
        if (step()) return true;
        why = failureOf(File);
        return false;
    };
    return {
        [sync](TFileFailure& Why) { return sync->SyncData(Why); },
        [locked, &File](std::uint32_t DataSize, bool Complete, TFileFailure& Why) {
            return locked(
                [&] {
                    return Complete ? WriteWaveEnd(File, DataSize) : WriteWaveSizes(File, DataSize);
                },
                Why);
        },
        [locked, &File](TFileFailure& Why) { return locked([&] { return File.Commit(); }, Why); },
        [sync](TFileFailure& Why) { return sync->SyncName(Why); },
    };
}

void TRecorder::AppendToFile(const char* Data, std::uint16_t Count)
{
    std::lock_guard lock(FFileLock);
    if (!ToFile || FAppendFailure.Failed() || Count == 0) return;
    // The header counts a block once FWaveSync has put it on the disk, so
    // that even a power cut leaves a readable take. A block that does not
    // reach the file whole is cut off again and nothing follows it.
    const std::int64_t end = FileStream->Seek(0, TSeekOrigin::soEnd);
    const std::int64_t held = end - WaveHeaderSize;
    if (held < 0) {
        FAppendFailure =
            end < 0 ? StreamFailure()
                    : TFileFailure{FileStream->FileName(), TFileCause::Other, shortFileReason};
        return;
    }
    if (held + Count > MaxWaveDataSize) {
        FAppendFailure = {FileStream->FileName(), TFileCause::TooLarge, wavLimitReason};
        return;
    }
    if (FileStream->Write(Data, Count) == Count) {
        FWaveSync->Appended(static_cast<std::uint32_t>(held + Count));
        return;
    }
    FAppendFailure = StreamFailure();
    FileStream->SetSize(end);
}

TFileFailure TRecorder::StreamFailure() const
{
    return failureOf(*FileStream);
}

void TRecorder::SetFileError(const std::string& Operation, TFileFailure Failure)
{
    SetError(Operation + Failure.Reason);
    FFileFailure = std::move(Failure);
}

bool TRecorder::CommitWaveFile()
{
    if (!FWaveSync || FWaveSync->TakeName()) return true;
    SetFileError("Cannot create file " + FileStream->FileName() + ": ", FWaveSync->Failure());
    return false;
}

void TRecorder::DiscardWaveFile()
{
    std::unique_ptr<TFileStream> file;
    std::unique_ptr<TWaveSync> sync;
    {
        std::lock_guard lock(FFileLock);
        file = std::move(FileStream);
        sync = std::move(FWaveSync);
        ToFile = false;
    }
    // Its thread ends before the file it uses goes.
    sync.reset();
}

bool TRecorder::CompleteWaveFile()
{
    if (FStarting) {
        DiscardWaveFile();
        return true;
    }
    std::unique_ptr<TFileStream> file;
    std::unique_ptr<TWaveSync> sync;
    TFileFailure appendFailure;
    std::int64_t data = 0;
    {
        // No append reaches the file once its completion has begun.
        std::lock_guard lock(FFileLock);
        file = std::move(FileStream);
        sync = std::move(FWaveSync);
        ToFile = false;
        appendFailure = FAppendFailure;
        if (file) data = file->Size() - WaveHeaderSize;
    }
    if (!file) return true;
    // Sizes the header cannot hold are never written: they would wrap.
    TFileFailure failure;
    if (data < 0)
        failure = {file->FileName(), TFileCause::Other, shortFileReason};
    else if (data > MaxWaveDataSize)
        failure = {file->FileName(), TFileCause::TooLarge, wavLimitReason};
    const bool sized = !failure.Failed();
    if (!sync->Finish(sized ? std::optional(static_cast<std::uint32_t>(data)) : std::nullopt) &&
        sized)
        failure = sync->Failure();
    sync.reset();
    if (appendFailure.Failed())
        SetFileError("Error writing wave file: ", appendFailure);
    else if (failure.Failed())
        SetFileError("Error completing wave file: ", failure);
    return !appendFailure.Failed() && !failure.Failed();
}
