#pragma once
// Small services of the desktop. Defined for Linux in
// linux/services/Shell.cpp, for Windows in win/services/Shell.cpp.

#include <cstdint>

// Ours, with GetWindowsDirectoryA's contract: copies the folder new files go
// to by default (the user's home on Linux, the Documents folder on Windows)
// into buffer, and answers its length, or the size needed when size is too
// small, or 0 when there is none.
std::uint32_t defaultDirectory(char* buffer, std::uint32_t size);

// What separates a folder from the name of a file in it.
extern const char PathDelimiter;
