#pragma once
// Small services of the desktop.

#include <cstdint>

// Copies the user's home directory (the folder new files go to by default)
// into lpBuffer; answers its length, or the size needed when uSize is too
// small, or 0 when there is none.
std::uint32_t GetWindowsDirectoryA(char* lpBuffer, std::uint32_t uSize);
