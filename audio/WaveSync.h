#pragma once
// Makes a take's WAV file durable while capture appends to it, off the
// capture path and the main thread. On a thread of its own, as soon as data
// was appended and at most every WaveSyncSpacing, a cycle syncs the file
// once: that puts on the disk the data appended so far and the header's sizes
// the previous cycle wrote; then it writes the sizes for just the data this
// sync made durable, which the next cycle's sync puts on the disk, one that
// comes even when no more data does. So after a power cut the header, old or
// new, never counts a byte that did not reach the disk, and what it counts
// ends at most two spacings, a block and a sync before the cut. The file
// takes its name after its first cycle, which syncs twice, the data and then
// its sizes, so that the previous file at that name stands until the new one
// holds counted data on the disk; the name goes on the disk next, and from
// then on every cycle checks that the name still leads to the file.

#include "runtime/Stream.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

// The least time from one cycle's start to the next. The sizes on the disk
// count a block at most two cycles after it lands: with blocks of 0.37 to
// 0.74 s (8192 frames at 22050 to 11025 Hz) a power cut takes at most 1.54 s
// and a sync's time, at 150 syncs a minute; so a disk that answers a sync
// within 0.45 s keeps a take within the 2 s it may lose.
constexpr std::chrono::milliseconds WaveSyncSpacing{400};

class TWaveSync
{
public:
    // What is done to the file. Each step answers false, with why in Why,
    // when it failed.
    struct TSteps {
        // Puts every byte written so far on the disk.
        std::function<bool(TFileFailure& Why)> SyncData;
        // Writes the header's sizes for DataSize bytes of data; Complete,
        // those of the finished file, with the pad byte after odd data.
        std::function<bool(std::uint32_t DataSize, bool Complete, TFileFailure& Why)> WriteSizes;
        // Gives the file its name, in one step.
        std::function<bool(TFileFailure& Why)> TakeName;
        // Puts the name on the disk.
        std::function<bool(TFileFailure& Why)> SyncName;
        // Whether the name still leads to the file: not when it was deleted,
        // moved or replaced (TFileCause::Gone).
        std::function<bool(TFileFailure& Why)> CheckName;
        // Told once, on the thread, when one of its steps failed: nothing
        // more of the take reaches the disk. Optional.
        std::function<void()> Failed;
    };

    explicit TWaveSync(TSteps Steps, std::chrono::milliseconds Spacing = WaveSyncSpacing);
    // Ends the thread; what it had not yet made durable stays as it is.
    ~TWaveSync();
    TWaveSync(const TWaveSync&) = delete;
    TWaveSync& operator=(const TWaveSync&) = delete;

    // Starts the thread, for a capture.
    void Start();
    // The file's data now ends DataSize bytes after the header. Waits
    // neither for the disk nor for a cycle under way.
    void Appended(std::uint32_t DataSize);
    // Ends the thread, then puts the data on the disk, with the finished
    // file's sizes for DataSize bytes when given; gives the file its name if
    // it has none yet, puts the name on the disk and checks that it leads to
    // the file. After a failed step the sizes stay as the last cycle left
    // them, counting no more than reached the disk, and a file without its
    // name does not take it.
    bool Finish(std::optional<std::uint32_t> DataSize);
    // Why the first step that failed did; nothing Failed() while none did.
    TFileFailure Failure() const;
    // The data that the header on the disk counts.
    std::uint32_t Counted() const;

private:
    void Run();
    // Answers whether Step succeeded; the first failure is kept.
    bool Done(const std::function<bool(TFileFailure&)>& Step);
    // Puts what was written on the disk, and with it the sizes last written.
    bool SyncData();
    bool WriteSizes(std::uint32_t DataSize, bool Complete);
    // The data on the disk, then its sizes, then they on the disk.
    bool Cycle(std::uint32_t DataSize, bool Complete);
    // A named file's cycle: one sync, the sizes for DataSize bytes if they
    // are more than the last, then the name checked.
    bool Step(std::uint32_t DataSize);
    // The first cycle's file takes its name; a later one's is checked.
    bool Name();
    void End();

    TSteps FSteps;
    const std::chrono::milliseconds FSpacing;
    mutable std::mutex FMutex;
    std::condition_variable FWake;
    // Under FMutex: how far the data reaches, how much of it the sizes last
    // written count and how much those on the disk do, whether the file took
    // its name and whether that name waits for the disk.
    std::uint32_t FAppended = 0;
    std::uint32_t FWritten = 0;
    std::uint32_t FCounted = 0;
    bool FNamed = false;
    bool FNamePending = false;
    bool FEnding = false;
    TFileFailure FFailure;
    std::thread FThread;
};
