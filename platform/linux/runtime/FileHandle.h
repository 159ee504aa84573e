#pragma once
// A file as the system hands it out, and its owner: a descriptor here.
// Windows' twin: win/runtime/FileHandle.h.

#include "posix/FileDescriptor.h"

#include <string>

using FileHandle = int;
constexpr FileHandle noFileHandle = -1;

// Whether Name leads to File itself: not once the file was deleted, moved or
// replaced by another under that name. Through a symbolic link at Name only
// with ThroughLinks.
bool nameLeadsTo(const std::string& Name, FileHandle File, bool ThroughLinks = true);

// Closes its file when it goes.
using ScopedFile = FileDescriptor;
