#pragma once
// Names into the fixed fields of the services' records (szPname, szName).

#include <algorithm>
#include <cstddef>
#include <cstring>
#include <string>

// Copies at most size - 1 bytes of `text`, never ending inside a UTF-8
// character, and terminates the copy.
inline void copyName(char* target, std::size_t size, const std::string& text)
{
    std::size_t length = std::min(text.size(), size - 1);
    if (length < text.size())
        while (length > 0 && (static_cast<unsigned char>(text[length]) & 0xC0) == 0x80)
            --length;
    std::memcpy(target, text.data(), length);
    target[length] = '\0';
}
