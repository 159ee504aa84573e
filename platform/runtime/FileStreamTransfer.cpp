#include "runtime/FileStream.h"

namespace
{

// Moves Count bytes in as many steps as the system takes: step(done) moves
// some of the rest and answers how many, 0 or less when it moved none.
template <typename Step> std::int64_t transfer(std::int64_t Count, Step step)
{
    std::int64_t done = 0;
    while (done < Count) {
        const std::int64_t n = step(done);
        if (n <= 0) break;
        done += n;
    }
    return done;
}

} // namespace

std::int64_t TFileStream::Read(void* Buffer, std::int64_t Count)
{
    return transfer(Count, [&](std::int64_t done) {
        return ReadSome(static_cast<char*>(Buffer) + done, Count - done);
    });
}

std::int64_t TFileStream::Write(const void* Buffer, std::int64_t Count)
{
    return transfer(Count, [&](std::int64_t done) {
        return WriteSome(static_cast<const char*>(Buffer) + done, Count - done);
    });
}
