/*
 * Copies bytes to and from a vector at one position that reading and writing share; Seek may leave
 * that position past the end, which Read and Write each allow for.
 */
#include "runtime/MemoryStream.h"

#include <algorithm>
#include <cstring>

std::int64_t TMemoryStream::Read(void* Buffer, std::int64_t Count)
{
    // Past the end the remainder is negative and becomes 0, so nothing is read and the position
    // stays.
    const std::int64_t count = std::clamp<std::int64_t>(
        static_cast<std::int64_t>(FBytes.size()) - FPosition, 0, std::max<std::int64_t>(Count, 0));
    // An empty vector has no data pointer to copy from, even for 0 bytes.
    if (count > 0) std::memcpy(Buffer, FBytes.data() + FPosition, static_cast<std::size_t>(count));
    FPosition += count;
    return count;
}

std::int64_t TMemoryStream::Write(const void* Buffer, std::int64_t Count)
{
    if (Count <= 0) return 0;
    // A gap left by a seek is filled with zeros: 2 bytes written at position 6 of a 4-byte stream
    // make it 8 long.
    if (FPosition + Count > static_cast<std::int64_t>(FBytes.size()))
        FBytes.resize(static_cast<std::size_t>(FPosition + Count));
    std::memcpy(FBytes.data() + FPosition, Buffer, static_cast<std::size_t>(Count));
    FPosition += Count;
    return Count;
}

std::int64_t TMemoryStream::Seek(std::int64_t Offset, TSeekOrigin Origin)
{
    const std::int64_t base = Origin == TSeekOrigin::soBeginning ? 0
                              : Origin == TSeekOrigin::soCurrent
                                  ? FPosition
                                  : static_cast<std::int64_t>(FBytes.size());
    if (base + Offset < 0) return -1;
    FPosition = base + Offset;
    return FPosition;
}

bool TMemoryStream::SetSize(std::int64_t NewSize)
{
    if (NewSize < 0) return false;
    FBytes.resize(static_cast<std::size_t>(NewSize));
    // Shrinking pulls the position back to the new end; growing leaves it alone.
    FPosition = std::min(FPosition, NewSize);
    return true;
}
