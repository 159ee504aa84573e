/*
 * Copies HOME and answers its length; a null or short buffer gets the length plus terminator, an
 * unset or empty HOME 0.
 */
#include "services/Shell.h"

#include <cstdlib>
#include <cstring>

const char PathDelimiter = '/';

std::uint32_t defaultDirectory(char* buffer, std::uint32_t size)
{
    const char* home = std::getenv("HOME");
    if (!home || !*home) return 0;
    const auto length = static_cast<std::uint32_t>(std::strlen(home));
    if (!buffer || length >= size) return length + 1;
    std::memcpy(buffer, home, length + 1);
    return length;
}
