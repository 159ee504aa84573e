#pragma once
// Makes a WAV file durable while capture appends to it, off the capture path
// and the main thread. On a thread of its own, as soon as data was appended
// and at most every WaveSyncSpacing, a cycle puts the data on the disk, then
// writes the header's sizes for just that data and puts them on the disk
// too. So after a power cut the header never counts a byte that did not reach
// the disk, and what it counts ends at most a spacing, a block and a cycle
// before the cut. A name the file took is put on the disk first.

#include "runtime/Stream.h"

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>

// The least time from one cycle's start to the next. With blocks of 0.37 to
// 0.74 s (8192 frames at 22050 to 11025 Hz) that is about one cycle a block.
constexpr std::chrono::milliseconds WaveSyncSpacing{500};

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
    };

    explicit TWaveSync(TSteps Steps, std::chrono::milliseconds Spacing = WaveSyncSpacing);
    // Ends the thread; what it had not yet made durable stays as it is.
    ~TWaveSync();
    TWaveSync(const TWaveSync&) = delete;
    TWaveSync& operator=(const TWaveSync&) = delete;

    // For a capture, before its blocks circulate: writes the header's sizes
    // for no data and puts the file on the disk, so that it may take its
    // name, and starts the thread.
    bool Start();
    // Gives the file its name without waiting for the disk; the thread puts
    // the name on the disk.
    bool TakeName();
    // The file's data now ends DataSize bytes after the header. Waits
    // neither for the disk nor for a cycle under way.
    void Appended(std::uint32_t DataSize);
    // Ends the thread, then puts the data on the disk, with the finished
    // file's sizes for DataSize bytes when given; gives the file its name if it has none yet
    // and puts the name on the disk. After a failed step the sizes stay as
    // the last cycle left them, counting no more than reached the disk, and
    // a file without its name does not take it.
    bool Finish(std::optional<std::uint32_t> DataSize);
    // Why the first step that failed did; nothing Failed() while none did.
    TFileFailure Failure() const;

private:
    void Run();
    // Answers whether Step succeeded; the first failure is kept.
    bool Done(const std::function<bool(TFileFailure&)>& Step);
    // The data on the disk, then its sizes, then they on the disk.
    bool Cycle(std::uint32_t DataSize, bool Complete);
    void End();

    TSteps FSteps;
    const std::chrono::milliseconds FSpacing;
    mutable std::mutex FMutex;
    std::condition_variable FWake;
    // Under FMutex: how far the data reaches, how much of it the header
    // counts on the disk, whether a name waits for the disk.
    std::uint32_t FAppended = 0;
    std::uint32_t FDurable = 0;
    bool FNamePending = false;
    bool FEnding = false;
    TFileFailure FFailure;
    // The caller's thread only.
    bool FNamed = false;
    std::thread FThread;
};
