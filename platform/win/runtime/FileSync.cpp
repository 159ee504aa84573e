#include "runtime/FileSync.h"

#include "runtime/SystemError.h"

#include <windows.h>

TFileSync::TFileSync(const TFileStream& File) : FHandle(TFileStream::NoHandle)
{
    if (!DuplicateHandle(GetCurrentProcess(), File.Handle(), GetCurrentProcess(), &FHandle, 0,
                         FALSE, DUPLICATE_SAME_ACCESS))
        throw EFCreateError(File.FileName(), systemErrorText(GetLastError()));
    FRegular = GetFileType(FHandle) == FILE_TYPE_DISK;
}

TFileSync::~TFileSync()
{
    CloseHandle(FHandle);
}

bool TFileSync::SyncData(std::string& Why)
{
    if (!FRegular || FlushFileBuffers(FHandle)) return true;
    Why = systemErrorText(GetLastError());
    return false;
}

bool TFileSync::SyncName(std::string&)
{
    // The commit's MoveFileEx writes the name through to the disk before it
    // returns: nothing is left to wait for.
    return true;
}
