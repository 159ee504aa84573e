/*
 * Opens an existing disk file, takes its length at opening, and reads at the offset each call
 * passes.
 */
#include "runtime/FileReadStream.h"

#include "runtime/SystemError.h"

#include <windows.h>

TFileReadStream::TFileReadStream(const std::string& FileName)
    : m_file(CreateFileA(FileName.c_str(), GENERIC_READ,
                         FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                         OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr))
{
    if (!m_file.valid()) throw EFOpenError(FileName, systemErrorText(GetLastError()));
    LARGE_INTEGER size{};
    // A throw here still closes the file, through m_file's destructor.
    if (GetFileType(m_file.get()) != FILE_TYPE_DISK || !GetFileSizeEx(m_file.get(), &size))
        throw EFOpenError(FileName, "not a regular file");
    m_fileSize = m_length = size.QuadPart;
}

std::int64_t TFileReadStream::readAt(void* buffer, std::int64_t count, std::int64_t offset)
{
    OVERLAPPED at{};
    at.Offset = static_cast<DWORD>(offset);
    // The offset travels in two halves: 0x100000005 becomes Offset 5 and OffsetHigh 1.
    at.OffsetHigh = static_cast<DWORD>(offset >> 32);
    DWORD n = 0;
    // ReadFile counts in 32 bits, so a call reads at most 1 GiB.
    const DWORD asked = static_cast<DWORD>(count < (1 << 30) ? count : (1 << 30));
    if (ReadFile(m_file.get(), buffer, asked, &n, &at)) return n;
    // Reading from the end onwards fails with this code: 0 means the end, -1 an error.
    return GetLastError() == ERROR_HANDLE_EOF ? 0 : -1;
}
