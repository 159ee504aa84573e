#include "runtime/FileStream.h"

#include "runtime/SystemError.h"
#include "runtime/TemporaryName.h"

#include <algorithm>
#include <atomic>
#include <memory>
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

// Whether File is a file on a disk, and no folder or link.
bool isPlainFile(HANDLE file)
{
    BY_HANDLE_FILE_INFORMATION info{};
    return GetFileType(file) == FILE_TYPE_DISK && GetFileInformationByHandle(file, &info) &&
           !(info.dwFileAttributes & (FILE_ATTRIBUTE_DIRECTORY | FILE_ATTRIBUTE_REPARSE_POINT));
}

// Where File is, by the system's own spelling; empty when it cannot say.
std::string finalPath(HANDLE file)
{
    std::string path(MAX_PATH, '\0');
    for (;;) {
        const DWORD length =
            GetFinalPathNameByHandleA(file, path.data(), static_cast<DWORD>(path.size()), 0);
        // For a buffer too short, the length it needs, with the final zero.
        const bool whole = length < path.size();
        path.resize(length);
        if (whole) return path;
    }
}

void removeThrough(HANDLE file)
{
    FILE_DISPOSITION_INFO remove{TRUE};
    SetFileInformationByHandle(file, FileDispositionInfo, &remove, sizeof remove);
}

struct SearchClosing {
    void operator()(HANDLE search) const { FindClose(search); }
};

// Removes the temporaries of Name in Folder ("" or ending in a separator)
// that killed writers left: a live one holds its lock for as long as it
// lives. Each is locked before it goes, through the handle that holds the
// lock, and only if its name still leads to the file locked. A link is
// never followed: Wine follows one to a file whatever the flags, which the
// file's own path then tells.
void removeLeftovers(const std::string& folder, const std::string& name)
{
    const ScopedFile here(CreateFileA((folder + ".").c_str(), 0,
                                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr));
    std::string inHere = here.valid() ? finalPath(here.get()) : "";
    if (inHere.empty()) return;
    if (inHere.back() != '\\') inHere += '\\';
    WIN32_FIND_DATAA entry{};
    const HANDLE first = FindFirstFileA((folder + "." + name + ".*").c_str(), &entry);
    if (first == INVALID_HANDLE_VALUE) return;
    const std::unique_ptr<void, SearchClosing> search(first);
    do {
        if (!isTemporaryOf(name, entry.cFileName)) continue;
        const std::string path = folder + entry.cFileName;
        const ScopedFile file(CreateFileA(path.c_str(), GENERIC_READ | DELETE,
                                          FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                          nullptr, OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT,
                                          nullptr));
        if (file.valid() && isPlainFile(file.get()) &&
            finalPath(file.get()) == inHere + entry.cFileName && lockFile(file.get()) &&
            nameLeadsTo(path, file.get(), false))
            removeThrough(file.get());
    } while (FindNextFileA(search.get(), &entry));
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
        if (nameLeadsTo(FileName, FHandle)) {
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
    const std::string name = FReplaces.substr(folder.size());
    removeLeftovers(folder, name);
    static std::atomic<unsigned> serial{0};
    FHandle = NoHandle;
    DWORD error = ERROR_FILE_EXISTS;
    for (int attempt = 0; attempt < 100 && error == ERROR_FILE_EXISTS; ++attempt) {
        FUncommitted = folder + temporaryName(name, GetCurrentProcessId() * 7919ul +
                                                        GetTickCount() + serial++);
        FHandle = createNew(FUncommitted, Mode);
        if (FHandle == INVALID_HANDLE_VALUE) {
            error = GetLastError();
            continue;
        }
        // Until the lock is taken, another writer's removeLeftovers may take
        // the file for a killed writer's: then it is made anew.
        if ((lockFile(FHandle) || GetLastError() != ERROR_LOCK_VIOLATION) &&
            nameLeadsTo(FUncommitted, FHandle, false))
            return;
        CloseHandle(FHandle);
        FHandle = NoHandle;
    }
    if (FPrevious != NoHandle) CloseHandle(FPrevious);
    FPrevious = NoHandle;
    throw createFailed(FFileName, error);
}

TFileStream::~TFileStream()
{
    // Only the stream's own file, through its own handle, whatever its name
    // is by now.
    if (!FUncommitted.empty()) removeThrough(FHandle);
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
