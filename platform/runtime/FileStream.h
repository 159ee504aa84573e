#pragma once
// A file as a stream. Unbuffered: every write reaches the system at once.
// Defined for Linux in linux/runtime/FileStream.cpp, for Windows in
// win/runtime/FileStream.cpp; reading and writing the whole of a count, in
// as many system calls as it takes, in runtime/FileStreamTransfer.cpp.

#include "runtime/FileHandle.h"
#include "runtime/Stream.h"

#include <string>

class TFileStream : public TStream
{
public:
    using THandle = FileHandle;
    static inline THandle const NoHandle = noFileHandle;

    // Makes a new, empty file for FileName, for reading and writing. It is
    // written beside FileName under a temporary name (runtime/TemporaryName.h)
    // and takes FileName at Commit(): in place of a file already there, which
    // stays as it is and locked against other writers (another recorder)
    // until then, or only if the name is still free. Destroyed before
    // Commit(), the stream removes its file and FileName is as it was; the
    // files that writers killed before then left beside FileName go when the
    // next stream for it is made. A FileName that is no regular file (a
    // device) is written directly. Raises EFCreateError on failure, with the
    // cause; a lock held by another writer is TFileCause::InUse.
    explicit TFileStream(const std::string& FileName);
    ~TFileStream() override;
    TFileStream(const TFileStream&) = delete;
    TFileStream& operator=(const TFileStream&) = delete;

    std::int64_t Read(void* Buffer, std::int64_t Count) override;
    std::int64_t Write(const void* Buffer, std::int64_t Count) override;
    std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override;
    bool SetSize(std::int64_t NewSize) override;
    // Puts the new file in FileName's place, in one step: whoever opens
    // FileName finds the old file (or none) or the new one, never a mix.
    // Nothing waits for the disk: TFileSync makes the name durable. False,
    // with LastErrorText and LastErrorCause, when the file could not take
    // that place, as when another writer took the free name first (InUse).
    bool Commit();
    std::string LastErrorText() const override { return FLastErrorText; }
    TFileCause LastErrorCause() const override { return FLastErrorCause; }
    // Before Commit(): whether the file is to take a name that no file had
    // when the stream was made.
    bool TakesFreeName() const { return !FReplaces.empty() && FPrevious == NoHandle; }
    THandle Handle() const { return FHandle; }
    const std::string& FileName() const { return FFileName; }

private:
    // One system call's worth of Read and Write: the bytes it moved, or 0 or
    // less when it moved none (a failure noted, and a write the disk takes
    // nothing of noted as a full disk).
    std::int64_t ReadSome(void* Buffer, std::int64_t Count);
    std::int64_t WriteSome(const void* Buffer, std::int64_t Count);
    void NoteError(int Error);
    // Creates the new file beside FReplaces, under a name of its own, with
    // Mode (less the umask on Linux) or the attributes Mode, and locks it.
    void CreateBeside(unsigned Mode);

    THandle FHandle = NoHandle;
    std::string FFileName;
    std::string FLastErrorText;
    TFileCause FLastErrorCause = TFileCause::None;
    // The file removed when the stream ends uncommitted; empty once committed.
    std::string FUncommitted;
    // The name the new file takes at Commit(), and the lock on the file
    // there until then, if any.
    std::string FReplaces;
    THandle FPrevious = NoHandle;
};

// The kind of a system error code: errno on Linux, GetLastError() on Windows.
TFileCause FileCauseOf(int SystemError);
