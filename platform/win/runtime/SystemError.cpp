/*
 * Looks the code up in the system's message table, in US English, without filling in any inserts.
 */
#include "runtime/SystemError.h"

#include <windows.h>

std::string systemErrorText(unsigned long code)
{
    char text[512];
    DWORD length =
        FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, code,
                       MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US), text, sizeof text, nullptr);
    // The system's texts end in a line break: "Access is denied.\r\n" becomes "Access is denied".
    while (length > 0 && (text[length - 1] == '\r' || text[length - 1] == '\n' ||
                          text[length - 1] == ' ' || text[length - 1] == '.'))
        --length;
    // Also covers codes the system has no text for.
    if (length == 0) return "error " + std::to_string(code);
    return std::string(text, length);
}
