/*
 * Confines reading to a range of the file: callers' positions count from m_start, and Read and
 * Seek work within the m_length that SetWindow sets.
 */
#include "runtime/FileReadStream.h"

#include <algorithm>

std::int64_t TFileReadStream::Read(void* Buffer, std::int64_t Count)
{
    std::int64_t done = 0;
    // A position past the range's end leaves a negative remainder, which becomes 0; with 10 bytes
    // left, a Count of 50 becomes 10.
    Count = std::clamp<std::int64_t>(m_length - m_position, 0, std::max<std::int64_t>(Count, 0));
    while (done < Count) {
        const std::int64_t n =
            readAt(static_cast<char*>(Buffer) + done, Count - done, m_start + m_position + done);
        if (n <= 0) break;
        done += n;
    }
    m_position += done;
    return done;
}

std::int64_t TFileReadStream::Write(const void*, std::int64_t)
{
    return 0;
}

std::int64_t TFileReadStream::Seek(std::int64_t Offset, TSeekOrigin Origin)
{
    const std::int64_t base = Origin == TSeekOrigin::soBeginning ? 0
                              : Origin == TSeekOrigin::soCurrent ? m_position
                                                                 : m_length;
    if (base + Offset < 0) return -1;
    m_position = base + Offset;
    return m_position;
}

bool TFileReadStream::SetSize(std::int64_t)
{
    return false;
}

void TFileReadStream::SetWindow(std::int64_t Start, std::int64_t Length)
{
    // Start is clamped first, since the room for Length depends on it: in a 100-byte file, 40 and
    // 80 give 40 and 60.
    m_start = std::clamp<std::int64_t>(Start, 0, m_fileSize);
    m_length = std::clamp<std::int64_t>(Length, 0, m_fileSize - m_start);
    m_position = 0;
}
