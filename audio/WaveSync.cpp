#include "WaveSync.h"

using Clock = std::chrono::steady_clock;

TWaveSync::TWaveSync(TSteps Steps, std::chrono::milliseconds Spacing)
    : FSteps(std::move(Steps)), FSpacing(Spacing)
{
}

TWaveSync::~TWaveSync()
{
    End();
}

void TWaveSync::Start()
{
    FThread = std::thread(&TWaveSync::Run, this);
}

void TWaveSync::Appended(std::uint32_t DataSize)
{
    {
        std::lock_guard lock(FMutex);
        FAppended = DataSize;
    }
    FWake.notify_one();
}

bool TWaveSync::Finish(std::optional<std::uint32_t> DataSize)
{
    End();
    // The thread has ended: what it shared is this thread's now. A file that
    // reached the disk takes its name, complete or not; one that may not have
    // leaves the name as it was.
    if (!Failure().Failed() && (DataSize ? Cycle(*DataSize, true) : SyncData())) Name();
    bool pending = false;
    {
        std::lock_guard lock(FMutex);
        pending = FNamePending;
    }
    if (pending && Done(FSteps.SyncName)) {
        std::lock_guard lock(FMutex);
        FNamePending = false;
    }
    return !Failure().Failed();
}

TFileFailure TWaveSync::Failure() const
{
    std::lock_guard lock(FMutex);
    return FFailure;
}

std::uint32_t TWaveSync::Counted() const
{
    std::lock_guard lock(FMutex);
    return FCounted;
}

void TWaveSync::Run()
{
    std::unique_lock lock(FMutex);
    // The first block is made durable as soon as it lands.
    Clock::time_point next = Clock::now();
    while (!FEnding && !FFailure.Failed()) {
        // Data no sizes count yet, or sizes written since the last sync.
        const bool due = FAppended != FWritten || FWritten != FCounted;
        if (FNamePending) {
            FNamePending = false;
            lock.unlock();
            Done(FSteps.SyncName);
            lock.lock();
        } else if (due && Clock::now() >= next) {
            const std::uint32_t size = FAppended;
            const bool named = FNamed;
            next = Clock::now() + FSpacing;
            lock.unlock();
            if (named)
                Step(size);
            else if (Cycle(size, false))
                Name();
            lock.lock();
        } else if (due) {
            FWake.wait_until(lock, next);
        } else {
            FWake.wait(lock);
        }
    }
    const bool failed = FFailure.Failed();
    lock.unlock();
    if (failed && FSteps.Failed) FSteps.Failed();
}

bool TWaveSync::Done(const std::function<bool(TFileFailure&)>& Step)
{
    TFileFailure why;
    if (Step(why)) return true;
    // A step that failed without saying why failed all the same.
    if (!why.Failed()) why.Cause = TFileCause::Other;
    std::lock_guard lock(FMutex);
    if (!FFailure.Failed()) FFailure = why;
    return false;
}

bool TWaveSync::SyncData()
{
    std::uint32_t written = 0;
    {
        std::lock_guard lock(FMutex);
        written = FWritten;
    }
    if (!Done(FSteps.SyncData)) return false;
    std::lock_guard lock(FMutex);
    FCounted = written;
    return true;
}

bool TWaveSync::WriteSizes(std::uint32_t DataSize, bool Complete)
{
    if (!Done([&](TFileFailure& Why) { return FSteps.WriteSizes(DataSize, Complete, Why); }))
        return false;
    std::lock_guard lock(FMutex);
    FWritten = DataSize;
    return true;
}

bool TWaveSync::Cycle(std::uint32_t DataSize, bool Complete)
{
    // The sizes are written only once the data they count is on the disk,
    // and waited for before anything may depend on them.
    return SyncData() && WriteSizes(DataSize, Complete) && SyncData();
}

bool TWaveSync::Step(std::uint32_t DataSize)
{
    // One sync puts on the disk the data so far and the sizes the last cycle
    // wrote, which count only data an earlier sync made durable; the sizes
    // for the data this one made durable wait for the next cycle's sync.
    bool grown = false;
    {
        std::lock_guard lock(FMutex);
        grown = DataSize != FWritten;
    }
    return SyncData() && (!grown || WriteSizes(DataSize, false)) && Name();
}

bool TWaveSync::Name()
{
    bool named = false;
    {
        std::lock_guard lock(FMutex);
        named = FNamed;
    }
    if (named) return Done(FSteps.CheckName);
    if (!Done(FSteps.TakeName)) return false;
    {
        std::lock_guard lock(FMutex);
        FNamed = FNamePending = true;
    }
    return true;
}

void TWaveSync::End()
{
    {
        std::lock_guard lock(FMutex);
        FEnding = true;
    }
    FWake.notify_one();
    if (FThread.joinable()) FThread.join();
}
