#pragma once
// A file as the system hands it out, and its owner: a descriptor here.
// Windows' twin: win/runtime/FileHandle.h.

#include "posix/FileDescriptor.h"

using FileHandle = int;
constexpr FileHandle noFileHandle = -1;

// Closes its file when it goes.
using ScopedFile = FileDescriptor;
