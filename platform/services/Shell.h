#pragma once
// Small services of the desktop. Defined for Linux in
// linux/services/Shell.cpp, for Windows in win/services/Shell.cpp.

#include <cstdint>

// Copies the folder new files go to by default (the user's home on Linux,
// the Documents folder on Windows) into lpBuffer, as GetWindowsDirectoryA
// does the system's folder: answers its length, or the size needed when
// uSize is too small, or 0 when there is none.
std::uint32_t GetDefaultDirectoryA(char* lpBuffer, std::uint32_t uSize);

// What separates a folder from the name of a file in it.
extern const char PathDelimiter;
