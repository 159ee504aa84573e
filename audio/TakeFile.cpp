#include "TakeFile.h"

#include "WaveFile.h"
#include "runtime/FileSync.h"

namespace
{

const char* const wavLimitReason = "a WAV file holds at most 4 GiB";
const char* const shortFileReason = "the file is shorter than its header";
// The numbered names a take that could not keep its own tries, from "-2".
constexpr int lastNumber = 99;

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

// Name with "-Number" before its extension: "take.wav", 2 gives "take-2.wav".
std::string numbered(const std::string& name, int number)
{
    const std::size_t base = name.find_last_of("/\\") + 1;
    std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot <= base) dot = name.size();
    return name.substr(0, dot) + "-" + std::to_string(number) + name.substr(dot);
}

} // namespace

TTakeFile::TTakeFile(const std::string& FileName, const WAVEFORMATEX& Format, bool Capture,
                     std::function<void()> Failed)
    : FFormat(Format), FStream(std::make_unique<TFileStream>(FileName)), FCapture(Capture),
      FFailed(std::move(Failed))
{
    // A header that does not reach the file whole leaves no file: no capture
    // may append behind it, no completion size it. A capture's file must take
    // its sizes as it grows: a device that cannot go back to the header
    // (/dev/null) is no place for a take.
    WriteWaveHeader(*FStream, FFormat);
    if (Capture && !WriteWaveSizes(*FStream, 0)) {
        const TFileFailure failure = failureOf(*FStream);
        throw EFCreateError(FileName, failure.Reason, failure.Cause);
    }
    FSync = std::make_unique<TWaveSync>(SyncSteps());
    if (Capture) FSync->Start();
}

TTakeFile::~TTakeFile() = default;

TWaveSync::TSteps TTakeFile::SyncSteps()
{
    const auto sync = std::make_shared<TFileSync>(*FStream);
    TFileStream& file = *FStream;
    // A step on the stream, under the lock that orders it against the appends.
    const auto locked = [this, &file](const std::function<bool()>& step, TFileFailure& why) {
        std::lock_guard lock(FLock);
        if (step()) return true;
        why = failureOf(file);
        return false;
    };
    return {
        [sync](TFileFailure& Why) { return sync->SyncData(Why); },
        [locked, &file](std::uint32_t DataSize, bool Complete, TFileFailure& Why) {
            return locked(
                [&] {
                    return Complete ? WriteWaveEnd(file, DataSize) : WriteWaveSizes(file, DataSize);
                },
                Why);
        },
        [this, locked, &file](TFileFailure& Why) {
            const bool taken = locked([&] { return file.Commit(); }, Why);
            (taken ? FNamed : FNameRefused) = true;
            return taken;
        },
        [sync](TFileFailure& Why) { return sync->SyncName(Why); },
        [sync](TFileFailure& Why) { return sync->CheckName(Why); },
        [this] {
            if (FFailed) FFailed();
        },
    };
}

void TTakeFile::Append(const char* Data, std::uint16_t Count)
{
    {
        std::lock_guard lock(FLock);
        if (FClosed || FAppendFailure.Failed() || Count == 0) return;
        // The header counts a block once FSync has put it on the disk, so
        // that even a power cut leaves a readable take. A block that does not
        // reach the file whole is cut off again and nothing follows it.
        const std::int64_t end = FStream->Seek(0, TSeekOrigin::soEnd);
        const std::int64_t held = end - WaveHeaderSize;
        if (held < 0) {
            FAppendFailure = end < 0 ? failureOf(*FStream)
                                     : TFileFailure{FileName(), TFileCause::Other, shortFileReason};
        } else if (held + Count > MaxWaveDataSize) {
            FAppendFailure = {FileName(), TFileCause::TooLarge, wavLimitReason};
        } else if (FStream->Write(Data, Count) == Count) {
            FDataSize = static_cast<std::uint32_t>(held + Count);
            FSync->Appended(FDataSize);
            return;
        } else {
            FAppendFailure = failureOf(*FStream);
            FStream->SetSize(end);
        }
    }
    if (FFailed) FFailed();
}

TTakeFile::TOutcome TTakeFile::Complete(bool KeepEmpty)
{
    TOutcome outcome;
    std::int64_t data = 0;
    {
        // No append reaches the file once its completion has begun.
        std::lock_guard lock(FLock);
        FClosed = true;
        outcome.Failure = FAppendFailure;
        data = FStream->Size() - WaveHeaderSize;
    }
    if (outcome.Failure.Failed()) outcome.Operation = "Error writing wave file: ";
    // Nothing reached the file: it never took the name, and does not now.
    if (data == 0 && !KeepEmpty) return outcome;
    // Sizes the header cannot hold are never written: they would wrap.
    TFileFailure failure;
    if (data < 0)
        failure = {FileName(), TFileCause::Other, shortFileReason};
    else if (data > MaxWaveDataSize)
        failure = {FileName(), TFileCause::TooLarge, wavLimitReason};
    const bool sized = !failure.Failed();
    if (!FSync->Finish(sized ? std::optional(static_cast<std::uint32_t>(data)) : std::nullopt) &&
        sized)
        failure = FSync->Failure();
    if (!outcome.Failure.Failed() && failure.Failed()) {
        outcome.Failure = failure;
        outcome.Operation = FNameRefused ? "Cannot create file " + FileName() + ": "
                            : failure.Cause == TFileCause::Gone ? "Error writing wave file: "
                                                                : "Error completing wave file: ";
    }
    const bool atName = FNamed && FSync->Failure().Cause != TFileCause::Gone;
    if (atName) {
        outcome.KeptAs = FileName();
        outcome.Kept = FSync->Counted();
    } else if (FCapture && sized && data > 0) {
        outcome.KeptAs = Rescue(static_cast<std::uint32_t>(data));
        if (!outcome.KeptAs.empty()) outcome.Kept = static_cast<std::uint32_t>(data);
    }
    return outcome;
}

std::string TTakeFile::Rescue(std::uint32_t Data)
{
    for (int number = 1; number <= lastNumber; ++number) {
        const std::string name = number == 1 ? FileName() : numbered(FileName(), number);
        try {
            TTakeFile copy(name, FFormat, false);
            // A file at that name now is someone else's.
            if (!copy.Stream().TakesFreeName()) continue;
            FStream->SetPosition(WaveHeaderSize);
            copy.Stream().CopyFrom(*FStream, Data);
            const TOutcome saved = copy.Complete(true);
            if (!saved.Failure.Failed()) return name;
            if (saved.Failure.Cause != TFileCause::InUse) return {};
        } catch (const EStreamError& E) {
            // Another writer's file; anything else fails every name alike.
            if (E.Cause != TFileCause::InUse) return {};
        }
    }
    return {};
}
