#pragma once
// Streams of bytes with a position: the base of the file stream and the
// memory stream, and the errors they raise.

#include "runtime/Exception.h"

#include <cstdint>
#include <string>

class EStreamError : public Exception
{
public:
    using Exception::Exception;
};

// Creating a file failed; Reason holds the system's explanation for the log.
class EFCreateError : public EStreamError
{
public:
    EFCreateError(const std::string& FileName, std::string Reason);
    std::string Reason;
};

// Opening a file for reading failed; Reason holds the system's explanation.
class EFOpenError : public EStreamError
{
public:
    EFOpenError(const std::string& FileName, std::string Reason);
    std::string Reason;
};

class EReadError : public EStreamError
{
public:
    EReadError() : EStreamError("Stream read error") {}
};

class EWriteError : public EStreamError
{
public:
    EWriteError() : EStreamError("Stream write error") {}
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

    std::int64_t Position() { return Seek(0, TSeekOrigin::soCurrent); }
    void SetPosition(std::int64_t Pos) { Seek(Pos, TSeekOrigin::soBeginning); }
    // Raise EReadError / EWriteError when fewer bytes than asked for move.
    void ReadBuffer(void* Buffer, std::int64_t Count);
    void WriteBuffer(const void* Buffer, std::int64_t Count);
    // Copies Count bytes from Source's position; raises as the two above.
    void CopyFrom(TStream& Source, std::int64_t Count);
};
