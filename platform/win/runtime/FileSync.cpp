/*
 * Flushes a stream's data and checks that its name still leads to its file, through a duplicate
 * handle that stays valid once the stream closes its own; anything but a disk file passes both at
 * once.
 */
#include "runtime/FileSync.h"

#include "runtime/SystemError.h"

#include <windows.h>

namespace
{

const char* const goneReason = "the file was deleted, moved or replaced while it was written";

} // namespace

TFileSync::TFileSync(const TFileStream& File)
    : FHandle(TFileStream::NoHandle), FFileName(File.FileName())
{
    // A throwing constructor skips the destructor, and a failed duplication leaves no handle to
    // close.
    if (!DuplicateHandle(GetCurrentProcess(), File.Handle(), GetCurrentProcess(), &FHandle, 0,
                         FALSE, DUPLICATE_SAME_ACCESS)) {
        const DWORD error = GetLastError();
        throw EFCreateError(FFileName, systemErrorText(error),
                            FileCauseOf(static_cast<int>(error)));
    }
    FRegular = GetFileType(FHandle) == FILE_TYPE_DISK;
}

TFileSync::~TFileSync()
{
    CloseHandle(FHandle);
}

bool TFileSync::SyncData(TFileFailure& Why)
{
    if (!FRegular || FlushFileBuffers(FHandle)) return true;
    const DWORD error = GetLastError();
    const TFileCause cause = FileCauseOf(static_cast<int>(error));
    // None would read as no failure, so an error code of 0 is reported as Other.
    Why = {FFileName, cause == TFileCause::None ? TFileCause::Other : cause,
           systemErrorText(error)};
    return false;
}

bool TFileSync::SyncName(TFileFailure&)
{
    // The commit's MoveFileEx writes the name through to the disk before it
    // returns: nothing is left to wait for.
    return true;
}

bool TFileSync::CheckName(TFileFailure& Why)
{
    if (!FRegular || nameLeadsTo(FFileName, FHandle)) return true;
    Why = {FFileName, TFileCause::Gone, goneReason};
    return false;
}
