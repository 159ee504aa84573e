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

bool TWaveSync::Start()
{
    // A RIFF size of 0, as the header is first written, is no file every
    // reader opens.
    if (!Done([this](TFileFailure& Why) { return FSteps.WriteSizes(0, false, Why); }) ||
        !Done(FSteps.SyncData))
        return false;
    FThread = std::thread(&TWaveSync::Run, this);
    return true;
}

bool TWaveSync::TakeName()
{
    if (!Done(FSteps.TakeName)) return false;
    FNamed = true;
    {
        std::lock_guard lock(FMutex);
        FNamePending = true;
    }
    FWake.notify_one();
    return true;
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
    if (!Failure().Failed()) {
        if (DataSize)
            Cycle(*DataSize, true);
        else
            Done(FSteps.SyncData);
    }
    // A file that reached the disk takes its name, complete or not; one that
    // may not have leaves the name as it was. The thread has ended:
    // FNamePending is this thread's now.
    if (!FNamed && !Failure().Failed() && Done(FSteps.TakeName)) FNamed = FNamePending = true;
    if (FNamePending && Done(FSteps.SyncName)) FNamePending = false;
    return !Failure().Failed();
}

TFileFailure TWaveSync::Failure() const
{
    std::lock_guard lock(FMutex);
    return FFailure;
}

void TWaveSync::Run()
{
    std::unique_lock lock(FMutex);
    // The first block is made durable as soon as it lands.
    Clock::time_point next = Clock::now();
    while (!FEnding && !FFailure.Failed()) {
        if (FNamePending) {
            FNamePending = false;
            lock.unlock();
            Done(FSteps.SyncName);
            lock.lock();
        } else if (FAppended != FDurable && Clock::now() >= next) {
            const std::uint32_t size = FAppended;
            next = Clock::now() + FSpacing;
            lock.unlock();
            const bool durable = Cycle(size, false);
            lock.lock();
            if (durable) FDurable = size;
        } else if (FAppended != FDurable) {
            FWake.wait_until(lock, next);
        } else {
            FWake.wait(lock);
        }
    }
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

bool TWaveSync::Cycle(std::uint32_t DataSize, bool Complete)
{
    // The sizes are written only once the data they count is on the disk,
    // and waited for before the next cycle may count more.
    return Done(FSteps.SyncData) &&
           Done([&](TFileFailure& Why) { return FSteps.WriteSizes(DataSize, Complete, Why); }) &&
           Done(FSteps.SyncData);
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
