/*
 * Builds and recognises temporary names by one shared layout, so the two functions must change
 * together.
 */
#include "runtime/TemporaryName.h"

#include <algorithm>
#include <cstdio>

namespace
{

constexpr std::size_t digits = 6;

} // namespace

std::string temporaryName(std::string_view name, unsigned long number)
{
    char suffix[digits + 2];
    // The mask keeps six digits at most, so dot, digits and terminator exactly fill the 8 bytes:
    // 0x1234567 gives ".234567".
    std::snprintf(suffix, sizeof suffix, ".%06lx", number & 0xFFFFFF);
    return "." + std::string(name) + suffix;
}

bool isTemporaryOf(std::string_view name, std::string_view entry)
{
    const std::size_t stem = name.size() + 2;
    // The length is compared first, which keeps the indexing after it in range even for an empty
    // entry.
    return entry.size() == stem + digits && entry[0] == '.' &&
           entry.substr(1, name.size()) == name && entry[stem - 1] == '.' &&
           std::all_of(entry.begin() + stem, entry.end(),
                       [](char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'); });
}
