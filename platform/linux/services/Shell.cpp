/*
 * Answers the home directory from HOME, or 0 when that is unset or empty.
 */
#include "services/Shell.h"

#include <cstdlib>
#include <cstring>

const char PathDelimiter = '/';

std::uint32_t GetDefaultDirectoryA(char* lpBuffer, std::uint32_t uSize)
{
    const char* home = std::getenv("HOME");
    if (!home || !*home) return 0;
    const auto length = static_cast<std::uint32_t>(std::strlen(home));
    // The size asked for counts the terminator; the length returned on success does not.
    if (!lpBuffer || length >= uSize) return length + 1;
    std::memcpy(lpBuffer, home, length + 1);
    return length;
}
