#pragma once
// `bytes` pseudo-random bytes, the same every time and on every platform,
// whose sequence only repeats after 2^32 - 1 bytes: a dropped, doubled or
// reordered stretch of input does not match the expected bytes by chance.

#include <cstddef>
#include <cstdint>
#include <vector>

inline std::vector<char> testPattern(std::size_t bytes)
{
    std::vector<char> out(bytes);
    // xorshift32 passes through every nonzero state before it repeats.
    std::uint32_t state = 0x2545F491u;
    for (char& byte : out) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<char>(state >> 24);
    }
    return out;
}
