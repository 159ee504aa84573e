#pragma once
// The WAV file a take goes to. It is made beside its name with its header,
// takes its blocks whole on the device's thread, is made durable off that
// thread by a TWaveSync, takes its name once its first data is on the disk
// (until then the file at that name stays as it was), and is completed, or
// discarded so that the name stays as it was.

#include "WaveSync.h"
#include "runtime/FileStream.h"
#include "types/WaveTypes.h"

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

class TTakeFile
{
public:
    // How a completed take ended up.
    struct TOutcome {
        // What failed, if anything, and the operation it failed, as the
        // engine's message begins with it ("Error writing wave file: ").
        TFileFailure Failure;
        std::string Operation;
        // The file that holds the take, and the data its header counts:
        // FileName, or, when the take could not stay there (its name was
        // taken by another file, or it was deleted, moved or replaced), a
        // copy under the first free name of FileName, "NAME-2.wav",
        // "NAME-3.wav" and so on; empty when there is none.
        std::string KeptAs;
        std::uint32_t Kept = 0;
    };

    // Makes the file for FileName with a header for Format; raises
    // EFCreateError or EWriteError. For a capture (Capture set) the sync
    // thread starts, and Failed is told, on the device's or the sync thread,
    // the first time the file can take no more of the take: a block could
    // not be appended, a sync failed, the file could not take its name or
    // its name no longer leads to it.
    TTakeFile(const std::string& FileName, const WAVEFORMATEX& Format, bool Capture,
              std::function<void()> Failed = {});
    // Ends the sync thread; a file that has not taken its name yet is
    // removed, and the name stays as it was.
    ~TTakeFile();
    TTakeFile(const TTakeFile&) = delete;
    TTakeFile& operator=(const TTakeFile&) = delete;

    const std::string& FileName() const { return FStream->FileName(); }
    // The stream, for what is written before a capture or in its place (a
    // copy, a merge). Never while blocks are appended.
    TFileStream& Stream() { return *FStream; }

    // The device's thread: appends a block whole, or cuts it off again and
    // takes nothing more.
    void Append(const char* Data, std::uint16_t Count);
    // The data appended whole so far. Any thread.
    std::uint32_t DataSize() const { return FDataSize; }

    // Takes no more blocks, writes the sizes of what the file holds (and the
    // pad byte after odd data), puts it on the disk and in its name's place.
    // A file that holds no data is kept only with KeepEmpty: else it is
    // removed, and the file at its name stays as it was.
    TOutcome Complete(bool KeepEmpty);

private:
    TWaveSync::TSteps SyncSteps();
    // Copies the data to the first free name of FileName; answers that name,
    // empty when none could take it.
    std::string Rescue(std::uint32_t Data);

    const WAVEFORMATEX FFormat;
    const std::unique_ptr<TFileStream> FStream;
    // A capture's file that could not stay at its name is saved beside it.
    const bool FCapture;
    // Orders the device thread's appends against the sync thread's header
    // writes and the completion.
    std::mutex FLock;
    // Under FLock: the first append that failed; the file takes no more
    // blocks after it, nor once its completion began.
    TFileFailure FAppendFailure;
    bool FClosed = false;
    std::atomic<std::uint32_t> FDataSize{0};
    std::function<void()> FFailed;
    // Set on the sync thread: the file took its name, or could not.
    std::atomic<bool> FNamed{false};
    std::atomic<bool> FNameRefused{false};
    // Declared last: its thread ends before anything it uses goes.
    std::unique_ptr<TWaveSync> FSync;
};
