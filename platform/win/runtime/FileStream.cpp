#include "runtime/FileStream.h"

#include "runtime/SystemError.h"

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <windows.h>

namespace
{

// Every writer locks this byte of the file at FileName, far past any data
// (Windows' locks are mandatory, so it must hold none), and keeps it locked
// on whatever file it puts there: a second writer is refused.
constexpr DWORD lockOffsetHigh = 0x7FFFFFFF;
constexpr DWORD lockOffsetLow = 0xFFFFFFFE;

bool lockFile(HANDLE file)
{
    OVERLAPPED at{};
    at.Offset = lockOffsetLow;
    at.OffsetHigh = lockOffsetHigh;
    return LockFileEx(file, LOCKFILE_EXCLUSIVE_LOCK | LOCKFILE_FAIL_IMMEDIATELY, 0, 1, 0, &at);
}

const char* const inUseText = "the file is in use by another program";

// At most a gigabyte a call: the system counts in 32 bits.
DWORD systemCount(std::int64_t count)
{
    return static_cast<DWORD>(std::min<std::int64_t>(count, 1 << 30));
}

EFCreateError createFailed(const std::string& name, DWORD error)
{
    // Another writer holds the file: another take, whose lock or sharing
    // mode refuses this one, or any program that shares no writing.
    if (error == ERROR_LOCK_VIOLATION || error == ERROR_SHARING_VIOLATION)
        return EFCreateError(name, inUseText, TFileCause::InUse);
    return EFCreateError(name, systemErrorText(error), FileCauseOf(static_cast<int>(error)));
}

// A new file for writing, which its own handle can delete whatever its name.
HANDLE createNew(const std::string& name, DWORD attributes)
{
    return CreateFileA(name.c_str(), GENERIC_READ | GENERIC_WRITE | DELETE,
                       FILE_SHARE_READ | FILE_SHARE_DELETE, nullptr, CREATE_NEW, attributes,
                       nullptr);
}

bool sameFile(HANDLE a, HANDLE b)
{
    BY_HANDLE_FILE_INFORMATION x{}, y{};
    return GetFileInformationByHandle(a, &x) && GetFileInformationByHandle(b, &y) &&
           x.dwVolumeSerialNumber == y.dwVolumeSerialNumber &&
           x.nFileIndexHigh == y.nFileIndexHigh && x.nFileIndexLow == y.nFileIndexLow;
}

bool namesFile(const std::string& name, HANDLE file)
{
    const HANDLE named =
        CreateFileA(name.c_str(), 0, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                    nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (named == INVALID_HANDLE_VALUE) return false;
    const bool same = sameFile(named, file);
    CloseHandle(named);
    return same;
}

// Whether a writer holds the file at Name, as every writer does with its take.
bool heldByWriter(const std::string& name)
{
    const HANDLE held = CreateFileA(name.c_str(), GENERIC_READ,
                                    FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                                    OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (held == INVALID_HANDLE_VALUE) return GetLastError() == ERROR_SHARING_VIOLATION;
    const bool locked = !lockFile(held) && GetLastError() == ERROR_LOCK_VIOLATION;
    CloseHandle(held);
    return locked;
}

} // namespace

TFileStream::TFileStream(const std::string& FileName) : FFileName(FileName)
{
    // The file may change between the open and the lock (a writer put its
    // take in place): then the lock is taken again on the new one.
    for (int attempt = 0; attempt < 8; ++attempt) {
        FHandle = CreateFileA(FileName.c_str(), GENERIC_READ | GENERIC_WRITE,
                              FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr,
                              OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
        if (FHandle == INVALID_HANDLE_VALUE && GetLastError() == ERROR_FILE_NOT_FOUND) {
            // The name stays free until Commit(), which takes it only if it
            // still is: a file never stands there before what the caller
            // wrote first (a header) could be on the disk.
            FReplaces = FileName;
            CreateBeside(FILE_ATTRIBUTE_NORMAL);
            return;
        }
        if (FHandle == INVALID_HANDLE_VALUE) throw createFailed(FileName, GetLastError());
        if (!lockFile(FHandle)) {
            const DWORD error = GetLastError();
            CloseHandle(FHandle);
            throw createFailed(FileName, error);
        }
        // A device (NUL, a pipe) is written directly.
        if (GetFileType(FHandle) != FILE_TYPE_DISK) return;
        if (namesFile(FileName, FHandle)) {
            BY_HANDLE_FILE_INFORMATION held{};
            GetFileInformationByHandle(FHandle, &held);
            FPrevious = FHandle;
            FReplaces = FileName;
            // The new take keeps the attributes of the one it replaces.
            const DWORD attributes =
                held.dwFileAttributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                         FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_ARCHIVE);
            CreateBeside(attributes ? attributes : FILE_ATTRIBUTE_NORMAL);
            return;
        }
        CloseHandle(FHandle);
    }
    throw EFCreateError(FileName, "the file keeps changing", TFileCause::InUse);
}

void TFileStream::CreateBeside(unsigned Mode)
{
    // In the same folder, so that the rename is one step on one volume.
    const std::size_t slash = FReplaces.find_last_of("\\/");
    const std::string folder = slash == std::string::npos ? "" : FReplaces.substr(0, slash + 1);
    const std::string name = slash == std::string::npos ? FReplaces : FReplaces.substr(slash + 1);
    static std::atomic<unsigned> serial{0};
    FHandle = NoHandle;
    for (int attempt = 0; attempt < 100 && FHandle == INVALID_HANDLE_VALUE; ++attempt) {
        char suffix[32];
        std::snprintf(suffix, sizeof suffix, ".%06lx",
                      (GetCurrentProcessId() * 7919ul + GetTickCount() + serial++) & 0xFFFFFF);
        FUncommitted = folder + "." + name + suffix;
        FHandle = createNew(FUncommitted, Mode);
        if (FHandle == INVALID_HANDLE_VALUE && GetLastError() != ERROR_FILE_EXISTS) break;
    }
    if (FHandle == INVALID_HANDLE_VALUE) {
        const DWORD error = GetLastError();
        if (FPrevious != NoHandle) CloseHandle(FPrevious);
        FPrevious = NoHandle;
        throw createFailed(FFileName, error);
    }
    lockFile(FHandle);
}

TFileStream::~TFileStream()
{
    // Only the stream's own file, through its own handle, whatever its name
    // is by now.
    if (!FUncommitted.empty()) {
        FILE_DISPOSITION_INFO remove{TRUE};
        SetFileInformationByHandle(FHandle, FileDispositionInfo, &remove, sizeof remove);
    }
    CloseHandle(FHandle);
    if (FPrevious != NoHandle) CloseHandle(FPrevious);
}

bool TFileStream::Commit()
{
    if (!FReplaces.empty()) {
        // Windows refuses to replace a file that is open, so the old one's
        // lock goes a moment before the new file takes its place. Without
        // one, the name is taken only if it is still free.
        const DWORD replace = FPrevious != NoHandle ? MOVEFILE_REPLACE_EXISTING : 0;
        if (FPrevious != NoHandle) CloseHandle(FPrevious);
        FPrevious = NoHandle;
        if (!MoveFileExA(FUncommitted.c_str(), FReplaces.c_str(),
                         replace | MOVEFILE_WRITE_THROUGH)) {
            const DWORD error = GetLastError();
            if ((error == ERROR_ALREADY_EXISTS || error == ERROR_FILE_EXISTS) &&
                heldByWriter(FReplaces)) {
                FLastErrorText = inUseText;
                FLastErrorCause = TFileCause::InUse;
            } else {
                NoteError(static_cast<int>(error));
            }
            return false;
        }
        FReplaces.clear();
    }
    FUncommitted.clear();
    return true;
}

void TFileStream::NoteError(int Error)
{
    FLastErrorText = systemErrorText(static_cast<DWORD>(Error));
    FLastErrorCause = FileCauseOf(Error);
}

TFileCause FileCauseOf(int SystemError)
{
    switch (static_cast<DWORD>(SystemError)) {
    case ERROR_SUCCESS:
        return TFileCause::None;
    case ERROR_FILE_NOT_FOUND:
    case ERROR_PATH_NOT_FOUND:
    case ERROR_INVALID_DRIVE:
    case ERROR_BAD_NETPATH:
        return TFileCause::NotFound;
    case ERROR_ACCESS_DENIED:
        return TFileCause::AccessDenied;
    case ERROR_SHARING_VIOLATION:
    case ERROR_LOCK_VIOLATION:
        return TFileCause::InUse;
    case ERROR_DISK_FULL:
    case ERROR_HANDLE_DISK_FULL:
        return TFileCause::DiskFull;
    case ERROR_FILE_TOO_LARGE:
        return TFileCause::TooLarge;
    case ERROR_WRITE_PROTECT:
        return TFileCause::ReadOnlyFileSystem;
    default:
        return TFileCause::Other;
    }
}

std::int64_t TFileStream::ReadSome(void* Buffer, std::int64_t Count)
{
    DWORD n = 0;
    if (ReadFile(FHandle, Buffer, systemCount(Count), &n, nullptr)) return n;
    NoteError(static_cast<int>(GetLastError()));
    return -1;
}

std::int64_t TFileStream::WriteSome(const void* Buffer, std::int64_t Count)
{
    DWORD n = 0;
    if (!WriteFile(FHandle, Buffer, systemCount(Count), &n, nullptr)) {
        NoteError(static_cast<int>(GetLastError()));
        return -1;
    }
    // Taken without a failure, nothing means no room.
    if (n == 0) NoteError(static_cast<int>(ERROR_DISK_FULL));
    return n;
}

std::int64_t TFileStream::Seek(std::int64_t Offset, TSeekOrigin Origin)
{
    const DWORD method = Origin == TSeekOrigin::soBeginning ? FILE_BEGIN
                         : Origin == TSeekOrigin::soCurrent ? FILE_CURRENT
                                                            : FILE_END;
    LARGE_INTEGER distance{}, position{};
    distance.QuadPart = Offset;
    if (SetFilePointerEx(FHandle, distance, &position, method)) return position.QuadPart;
    NoteError(static_cast<int>(GetLastError()));
    return -1;
}

bool TFileStream::SetSize(std::int64_t NewSize)
{
    // Where the next write goes stays where it was, as with ftruncate.
    const std::int64_t position = Seek(0, TSeekOrigin::soCurrent);
    if (position < 0 || Seek(NewSize, TSeekOrigin::soBeginning) < 0) return false;
    const bool cut = SetEndOfFile(FHandle);
    if (!cut) NoteError(static_cast<int>(GetLastError()));
    Seek(position, TSeekOrigin::soBeginning);
    return cut;
}
