#include "runtime/FileStream.h"

#include "posix/FileDescriptor.h"
#include "runtime/TemporaryName.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <memory>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

bool sameFile(const struct stat& a, const struct stat& b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

EFCreateError createFailed(const std::string& name, int error)
{
    return EFCreateError(name, std::strerror(error), FileCauseOf(error));
}

const char* const inUseText = "the file is in use by another program";

// The lock is held by another writer (another take), or could not be had.
EFCreateError lockRefused(const std::string& name, int error)
{
    if (error == EWOULDBLOCK) return EFCreateError(name, inUseText, TFileCause::InUse);
    return createFailed(name, error);
}

// Gives the file at From the name To if no file has it; answers 0 or the
// error, EWOULDBLOCK when a writer holds the file at To.
int takeFreeName(const std::string& from, const std::string& to)
{
    int error = ::renameat2(AT_FDCWD, from.c_str(), AT_FDCWD, to.c_str(), RENAME_NOREPLACE) == 0
                    ? 0
                    : errno;
    if (error == EINVAL || error == ENOSYS || error == ENOTSUP) {
        // A file system that cannot refuse to replace in the same step.
        struct stat taken {
        };
        if (::lstat(to.c_str(), &taken) != 0 && errno == ENOENT)
            return ::rename(from.c_str(), to.c_str()) == 0 ? 0 : errno;
        error = EEXIST;
    }
    if (error == EEXIST) {
        const FileDescriptor held(::open(to.c_str(), O_RDONLY | O_CLOEXEC));
        if (held.valid() && ::flock(held.get(), LOCK_SH | LOCK_NB) != 0 && errno == EWOULDBLOCK)
            error = EWOULDBLOCK;
    }
    return error;
}

struct DirectoryClosing {
    void operator()(DIR* folder) const { ::closedir(folder); }
};

// Removes the temporaries of Name in Folder that killed writers left: a live
// one holds its lock for as long as it lives. Each is locked before it goes,
// and goes only if its name still leads to the file locked.
void removeLeftovers(const std::string& folder, const std::string& name)
{
    const std::unique_ptr<DIR, DirectoryClosing> entries(::opendir(folder.c_str()));
    if (!entries) return;
    const int at = ::dirfd(entries.get());
    while (const dirent* entry = ::readdir(entries.get())) {
        struct stat seen {
        }, locked{}, named{};
        // Never through a link, and never opening anything but a file.
        if (!isTemporaryOf(name, entry->d_name) ||
            ::fstatat(at, entry->d_name, &seen, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(seen.st_mode))
            continue;
        const FileDescriptor file(
            ::openat(at, entry->d_name, O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC));
        if (file.valid() && ::flock(file.get(), LOCK_EX | LOCK_NB) == 0 &&
            ::fstat(file.get(), &locked) == 0 &&
            ::fstatat(at, entry->d_name, &named, AT_SYMLINK_NOFOLLOW) == 0 &&
            sameFile(locked, named))
            ::unlinkat(at, entry->d_name, 0);
    }
}

} // namespace

TFileStream::TFileStream(const std::string& FileName) : FFileName(FileName)
{
    // Every writer locks the file at FileName before it touches anything and
    // keeps a lock on whatever file it puts there, so a second writer is
    // refused, at the latest when it would take a free name. The file may
    // change between the open and the lock (a writer put its take in place):
    // then the lock is taken again on the new one.
    for (int attempt = 0; attempt < 8; ++attempt) {
        FHandle = ::open(FileName.c_str(), O_RDWR | O_CLOEXEC);
        if (FHandle < 0 && errno == ENOENT) {
            // The name stays free until Commit(), which takes it only if
            // it still is: a file never stands there before what the caller
            // wrote first (a header) could be on the disk.
            FReplaces = FileName;
            CreateBeside(0666);
            return;
        }
        if (FHandle < 0) throw createFailed(FileName, errno);
        struct stat held {
        };
        if (::flock(FHandle, LOCK_EX | LOCK_NB) != 0 || ::fstat(FHandle, &held) != 0) {
            const int error = errno;
            ::close(FHandle);
            throw lockRefused(FileName, error);
        }
        if (!S_ISREG(held.st_mode)) return;
        if (nameLeadsTo(FileName, FHandle)) {
            FPrevious = FHandle;
            // Through a symbolic link, the file it names is the one replaced.
            char real[PATH_MAX];
            FReplaces = ::realpath(FFileName.c_str(), real) ? real : FFileName;
            CreateBeside(0600);
            // The new take keeps the permissions of the one it replaces.
            ::fchmod(FHandle, held.st_mode & 07777);
            return;
        }
        ::close(FHandle);
    }
    throw EFCreateError(FileName, "the file keeps changing", TFileCause::InUse);
}

void TFileStream::CreateBeside(unsigned Mode)
{
    // In the same folder, so that the rename is one step on one file system.
    const std::size_t slash = FReplaces.rfind('/');
    const std::string folder = slash == std::string::npos ? "" : FReplaces.substr(0, slash + 1);
    const std::string name = FReplaces.substr(folder.size());
    removeLeftovers(folder.empty() ? "." : folder, name);
    static std::atomic<unsigned> serial{0};
    FHandle = -1;
    int error = EEXIST;
    for (int attempt = 0; attempt < 100 && error == EEXIST; ++attempt) {
        const unsigned long number =
            static_cast<unsigned long>(::getpid()) * 7919ul + serial++ +
            static_cast<unsigned long>(std::chrono::steady_clock::now().time_since_epoch().count());
        FUncommitted = folder + temporaryName(name, number);
        FHandle = ::open(FUncommitted.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, Mode);
        if (FHandle < 0) {
            error = errno;
            continue;
        }
        // The lock goes with the file to FileName at the commit. Until it is
        // taken, another writer's removeLeftovers may take the file for a
        // killed writer's: then it is made anew.
        if ((::flock(FHandle, LOCK_EX | LOCK_NB) == 0 || errno != EWOULDBLOCK) &&
            nameLeadsTo(FUncommitted, FHandle, false))
            return;
        ::close(FHandle);
        FHandle = -1;
    }
    if (FPrevious >= 0) ::close(FPrevious);
    FPrevious = -1;
    throw createFailed(FFileName, error);
}

TFileStream::~TFileStream()
{
    // Only the stream's own file: another program may have put one there.
    if (!FUncommitted.empty() && nameLeadsTo(FUncommitted, FHandle)) ::unlink(FUncommitted.c_str());
    ::close(FHandle);
    if (FPrevious >= 0) ::close(FPrevious);
}

bool TFileStream::Commit()
{
    if (!FReplaces.empty()) {
        int error = 0;
        if (FPrevious < 0)
            error = takeFreeName(FUncommitted, FReplaces);
        else if (::rename(FUncommitted.c_str(), FReplaces.c_str()) != 0)
            error = errno;
        if (error == EWOULDBLOCK) {
            FLastErrorText = inUseText;
            FLastErrorCause = TFileCause::InUse;
            return false;
        }
        if (error != 0) {
            NoteError(error);
            return false;
        }
        FReplaces.clear();
        if (FPrevious >= 0) ::close(FPrevious);
        FPrevious = -1;
    }
    FUncommitted.clear();
    return true;
}

void TFileStream::NoteError(int Error)
{
    FLastErrorText = std::strerror(Error);
    FLastErrorCause = FileCauseOf(Error);
}

TFileCause FileCauseOf(int SystemError)
{
    switch (SystemError) {
    case 0:
        return TFileCause::None;
    case ENOENT:
    case ENOTDIR:
        return TFileCause::NotFound;
    case EACCES:
    case EPERM:
        return TFileCause::AccessDenied;
    case ENOSPC:
    case EDQUOT:
        return TFileCause::DiskFull;
    case EFBIG:
        return TFileCause::TooLarge;
    case EROFS:
        return TFileCause::ReadOnlyFileSystem;
    default:
        return TFileCause::Other;
    }
}

std::int64_t TFileStream::ReadSome(void* Buffer, std::int64_t Count)
{
    for (;;) {
        const ssize_t n = ::read(FHandle, Buffer, static_cast<std::size_t>(Count));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) NoteError(errno);
        return n;
    }
}

std::int64_t TFileStream::WriteSome(const void* Buffer, std::int64_t Count)
{
    for (;;) {
        const ssize_t n = ::write(FHandle, Buffer, static_cast<std::size_t>(Count));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) NoteError(n < 0 ? errno : ENOSPC);
        return n;
    }
}

std::int64_t TFileStream::Seek(std::int64_t Offset, TSeekOrigin Origin)
{
    const int whence = Origin == TSeekOrigin::soBeginning ? SEEK_SET
                       : Origin == TSeekOrigin::soCurrent ? SEEK_CUR
                                                          : SEEK_END;
    const off_t position = ::lseek(FHandle, Offset, whence);
    if (position < 0) NoteError(errno);
    return position;
}

bool TFileStream::SetSize(std::int64_t NewSize)
{
    if (::ftruncate(FHandle, NewSize) == 0) return true;
    NoteError(errno);
    return false;
}
