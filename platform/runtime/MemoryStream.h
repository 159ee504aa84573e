/*
 * Keeps the whole content in one vector, which grows when a write passes its end.
 */
#pragma once
// A stream held in memory.

#include "runtime/Stream.h"

#include <vector>

class TMemoryStream : public TStream
{
public:
    TMemoryStream() = default;
    explicit TMemoryStream(std::vector<char> Bytes) : FBytes(std::move(Bytes)) {}

    std::int64_t Read(void* Buffer, std::int64_t Count) override;
    std::int64_t Write(const void* Buffer, std::int64_t Count) override;
    std::int64_t Seek(std::int64_t Offset, TSeekOrigin Origin) override;
    std::int64_t Size() override { return static_cast<std::int64_t>(FBytes.size()); }
    bool SetSize(std::int64_t NewSize) override;
    // Refers to the stream's own bytes, so a later Write or SetSize shows through it and may move
    // the data.
    const std::vector<char>& Bytes() const { return FBytes; }

private:
    std::vector<char> FBytes;
    // Never negative, but may exceed FBytes.size() after a Seek.
    std::int64_t FPosition = 0;
};
