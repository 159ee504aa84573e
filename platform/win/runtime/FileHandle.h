#pragma once
// A file as the system hands it out, and its owner: a HANDLE here, kept as
// void* so that <windows.h> stays out of the streams' headers. Linux's twin:
// linux/runtime/FileHandle.h.

#include <string>

using FileHandle = void*;
// INVALID_HANDLE_VALUE.
inline FileHandle const noFileHandle = reinterpret_cast<FileHandle>(-1);

// Whether Name leads to File itself: not once the file was deleted, moved or
// replaced by another under that name. Through a link at Name only with
// ThroughLinks.
bool nameLeadsTo(const std::string& Name, FileHandle File, bool ThroughLinks = true);

// Closes its file when it goes.
class ScopedFile
{
public:
    explicit ScopedFile(FileHandle handle) : m_handle(handle) {}
    ~ScopedFile();
    ScopedFile(const ScopedFile&) = delete;
    ScopedFile& operator=(const ScopedFile&) = delete;
    FileHandle get() const { return m_handle; }
    bool valid() const { return m_handle != noFileHandle; }

private:
    const FileHandle m_handle;
};
