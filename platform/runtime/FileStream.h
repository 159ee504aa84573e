#pragma once
// A file as a stream. Unbuffered: every write reaches the system at once.

#include "runtime/Stream.h"

#include <string>

class TFileStream : public TStream
{
public:
#ifdef _WIN32
    using THandle = void*; // a HANDLE
    static inline THandle const NoHandle = reinterpret_cast<THandle>(-1);
#else
    using THandle = int; // a descriptor
    static constexpr THandle NoHandle = -1;
#endif

    // Makes a new, empty file for FileName, for reading and writing, and
    // locks FileName so that no other writer (another recorder) can take it
    // while the stream lives. A file already at FileName is left as it is
    // until Commit(): the new file is written beside it under a temporary
    // name. Destroyed before Commit(), the stream removes its file and
    // FileName is as it was. A FileName that is no regular file (a device)
    // is written directly. Raises EFCreateError on failure, with the cause;
    // a lock held by another writer is TFileCause::InUse.
    explicit TFileStream(const std::string& FileName);
    ~TFileStream() override;
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;

    std::int64_t Read(void* Buffer, std::int64_t Count) override;
    std::int64_t Write(const void* Buffer, std::int64_t Count) override;
    std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override;
    bool SetSize(std::int64_t NewSize) override;
    // Waits until the data written so far is on the disk.
    bool FlushToDisk();
    // Puts the new file in FileName's place, in one step: whoever opens
    // FileName finds the old file or the new one, never a mix. False, with
    // LastErrorText, when the file could not take that place.
    bool Commit();
    std::string LastErrorText() const override
    {
        return FLastErrorText;
    }
    TFileCause LastErrorCause() const override
    {
        return FLastErrorCause;
    }
    THandle Handle() const
    {
        return FHandle;
    }
    const std::string& FileName() const
    {
        return FFileName;
    }

private:
    void NoteError(int Error);
    // Writes beside the file FHandle holds, which stays locked until
    // Commit(); the new file gets the old one's permission bits or
    // attributes, Mode.
    void CreateReplacement(unsigned Mode);

    THandle FHandle = NoHandle;
    std::string FFileName;
    std::string FLastErrorText;
    TFileCause FLastErrorCause = TFileCause::None;
    // The file removed when the stream ends uncommitted; empty once committed.
    std::string FUncommitted;
    // What the new file replaces at Commit(), and the lock on it until then.
    std::string FReplaces;
    THandle FPrevious = NoHandle;
};

// The kind of a system error code: errno here, GetLastError() on Windows.
TFileCause FileCauseOf(int SystemError);
