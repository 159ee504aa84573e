#pragma once
// A file opened for reading only. SetWindow narrows it to a range of the
// file: positions and Size() then count from the range's start, and reading
// stops at its end (a WAV file's data, read in place rather than copied).
// Opened and read for Linux in linux/runtime/FileReadStream.cpp, for Windows
// in win/runtime/FileReadStream.cpp; the range is runtime/FileReadStreamRange.cpp.

#include "runtime/FileHandle.h"
#include "runtime/Stream.h"

#include <cstdint>
#include <string>

class TFileReadStream : public TStream
{
public:
    // Raises EFOpenError when FileName cannot be opened or is no regular
    // file (a folder, a pipe).
    explicit TFileReadStream(const std::string& FileName);
    TFileReadStream(const TFileReadStream&) = delete;
    TFileReadStream& operator=(const TFileReadStream&) = delete;

    std::int64_t Read(void* Buffer, std::int64_t Count) override;
    // Nothing is written: the file is read-only.
    std::int64_t Write(const void* Buffer, std::int64_t Count) override;
    std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override;
    bool SetSize(std::int64_t NewSize) override;

    // Start and Length in bytes of the whole file; a range that runs past
    // the file's end ends there. The position goes to the range's start.
    void SetWindow(std::int64_t Start, std::int64_t Length);

private:
    // Reads at an offset, without moving a shared position; answers the
    // bytes read, 0 at the end, below 0 on failure.
    std::int64_t readAt(void* buffer, std::int64_t count, std::int64_t offset);

    const ScopedFile m_file;
    std::int64_t m_fileSize = 0;
    std::int64_t m_start = 0;
    std::int64_t m_length = 0;
    std::int64_t m_position = 0;
};
