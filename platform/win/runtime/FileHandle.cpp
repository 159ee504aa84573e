#include "runtime/FileHandle.h"

#include <windows.h>

ScopedFile::~ScopedFile()
{
    // After a failed open there is no handle to close.
    if (valid()) CloseHandle(m_handle);
}

bool nameLeadsTo(const std::string& Name, FileHandle File, bool ThroughLinks)
{
    // No access asked for: the file's sharing mode cannot refuse the open.
    const ScopedFile named(CreateFileA(
        Name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
        OPEN_EXISTING, ThroughLinks ? 0 : FILE_FLAG_OPEN_REPARSE_POINT, nullptr));
    BY_HANDLE_FILE_INFORMATION x{}, y{};
    if (!named.valid() || !GetFileInformationByHandle(named.get(), &x) ||
        !GetFileInformationByHandle(File, &y))
        return false;
    // Wine answers a volume serial of 0 through a handle whose file was
    // renamed since it was opened, as a take's is once it took its name.
    const bool sameVolume = x.dwVolumeSerialNumber == y.dwVolumeSerialNumber ||
                            x.dwVolumeSerialNumber == 0 || y.dwVolumeSerialNumber == 0;
    return sameVolume && x.nFileIndexHigh == y.nFileIndexHigh && x.nFileIndexLow == y.nFileIndexLow;
}
