/*
 * Builds the helpers common to all streams on the virtual Read, Write and Seek, turning short
 * transfers into exceptions, and words the messages of the file errors.
 */
#include "runtime/Stream.h"

#include <algorithm>
#include <vector>

EFCreateError::EFCreateError(const std::string& FileName, std::string Reason, TFileCause Cause)
    : EStreamError("Cannot create file " + FileName, std::move(Reason), Cause)
{
}

EFOpenError::EFOpenError(const std::string& FileName, std::string Reason)
    : EStreamError("Cannot open file " + FileName, std::move(Reason))
{
}

std::int64_t TStream::Size()
{
    // Measuring moves the position to the end, so it is kept here and put back afterwards.
    const std::int64_t position = Position();
    const std::int64_t size = Seek(0, TSeekOrigin::soEnd);
    SetPosition(position);
    return size;
}

void TStream::ReadBuffer(void* Buffer, std::int64_t Count)
{
    if (Count != 0 && Read(Buffer, Count) != Count) throw EReadError();
}

void TStream::WriteBuffer(const void* Buffer, std::int64_t Count)
{
    if (Count != 0 && Write(Buffer, Count) != Count)
        throw EWriteError(LastErrorText(), LastErrorCause());
}

void TStream::CopyFrom(TStream& Source, std::int64_t Count)
{
    // Holds at most 65536 bytes at a time: a Count of 150000 goes as 65536, 65536 and 18928.
    std::vector<char> buffer(static_cast<std::size_t>(std::min<std::int64_t>(Count, 1 << 16)));
    while (Count > 0) {
        const std::int64_t chunk = std::min<std::int64_t>(Count, buffer.size());
        Source.ReadBuffer(buffer.data(), chunk);
        // If this raises, the chunks before it are already written.
        WriteBuffer(buffer.data(), chunk);
        Count -= chunk;
    }
}
