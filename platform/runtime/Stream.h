#pragma once
// Streams of bytes with a position: the base of the file stream and the
// memory stream, and the errors they raise.

#include "runtime/Exception.h"

#include <cstdint>
#include <string>

// Why a file could not be created, written or put in its place, in kinds
// that both platforms tell apart, for a program that says it in its own words.
enum class TFileCause {
    None,               // no failure, or none the error describes
    NotFound,           // a folder on the way does not exist
    AccessDenied,       // no permission to write there
    InUse,              // another program holds the file (another take among them)
    DiskFull,           // no room left on the disk, or in the user's quota
    TooLarge,           // the file reached the largest size it may have
    ReadOnlyFileSystem, // the file system or the medium is read-only
    Gone,               // the file was deleted, moved or replaced under its name
    Other,              // Reason alone says why
};

// What kept a file (a take's) from being written or put in its name's
// place: the file, the kind of cause (for words of the program's own) and
// the system's own words, as LastError gives them. Cause is TFileCause::None
// while nothing failed.
struct TFileFailure {
    std::string FileName;
    TFileCause Cause = TFileCause::None;
    std::string Reason;

    bool Failed() const { return Cause != TFileCause::None; }
};

class EStreamError : public Exception
{
public:
    explicit EStreamError(std::string Message, std::string Reason = {},
                          TFileCause Cause = TFileCause::None)
        : Exception(std::move(Message)), Reason(std::move(Reason)), Cause(Cause)
    {
    }
    // The system's explanation, in its own words, for the log and the
    // command line; empty when there is none.
    std::string Reason;
    // Its kind, set by the errors of the file streams that write.
    TFileCause Cause;
};

// Creating a file failed.
class EFCreateError : public EStreamError
{
public:
    EFCreateError(const std::string& FileName, std::string Reason,
                  TFileCause Cause = TFileCause::Other);
};

// Opening a file for reading failed.
class EFOpenError : public EStreamError
{
public:
    EFOpenError(const std::string& FileName, std::string Reason);
};

class EReadError : public EStreamError
{
public:
    EReadError() : EStreamError("Stream read error") {}
};

// A write fell short; Reason and Cause say why when the stream knows.
class EWriteError : public EStreamError
{
public:
    explicit EWriteError(std::string Reason = {}, TFileCause Cause = TFileCause::None)
        : EStreamError("Stream write error", std::move(Reason), Cause)
    {
    }
};

enum class TSeekOrigin { soBeginning, soCurrent, soEnd };

class TStream
{
public:
    virtual ~TStream() = default;

    // Answer the bytes moved, which may be fewer than asked for.
    virtual std::int64_t Read(void* Buffer, std::int64_t Count) = 0;
    virtual std::int64_t Write(const void* Buffer, std::int64_t Count) = 0;
    // Answers the new position, or -1 when the stream cannot move there.
    virtual std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) = 0;
    virtual std::int64_t Size();
    virtual bool SetSize(std::int64_t NewSize) = 0;
    // Why the latest write that fell short, or call that failed, did, as
    // far as the stream knows: the system's words and their kind.
    virtual std::string LastErrorText() const { return {}; }
    virtual TFileCause LastErrorCause() const { return TFileCause::None; }

    std::int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
    void SetPosition(std::int64_t Pos) { Seek(Pos, TSeekOrigin::soBeginning); }
    // Raise EReadError / EWriteError (with the stream's LastErrorText and
    // LastErrorCause) when fewer bytes than asked for move.
    void ReadBuffer(void* Buffer, std::int64_t Count);
    void WriteBuffer(const void* Buffer, std::int64_t Count);
    // Copies Count bytes from Source's position; raises as the two above.
    void CopyFrom(TStream& Source, std::int64_t Count);
};
