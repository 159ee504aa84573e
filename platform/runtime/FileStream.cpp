#include "runtime/FileStream.h"

#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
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

// The lock is held by another writer (another take), or could not be had.
EFCreateError lockRefused(const std::string& name, int error)
{
    if (error == EWOULDBLOCK)
        return EFCreateError(name, "the file is in use by another program", TFileCause::InUse);
    return createFailed(name, error);
}

} // namespace

TFileStream::TFileStream(const std::string& FileName) : FFileName(FileName)
{
    // Every writer locks the file at FileName before it touches anything and
    // keeps a lock on whatever file it puts there, so a second writer is
    // refused. The file may change between the open and the lock (a writer
    // put its take in place): then the lock is taken again on the new one.
    for (int attempt = 0; attempt < 8; ++attempt) {
        FHandle = ::open(FileName.c_str(), O_RDWR | O_CLOEXEC);
        if (FHandle < 0 && errno == ENOENT) {
            FHandle = ::open(FileName.c_str(), O_RDWR | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
            if (FHandle < 0 && errno == EEXIST) continue;
            if (FHandle >= 0) {
                if (::flock(FHandle, LOCK_EX | LOCK_NB) != 0) {
                    const int error = errno;
                    ::close(FHandle);
                    throw lockRefused(FileName, error);
                }
                FUncommitted = FileName;
                return;
            }
        }
        if (FHandle < 0) throw createFailed(FileName, errno);
        struct stat held {
        }, now{};
        if (::flock(FHandle, LOCK_EX | LOCK_NB) != 0 || ::fstat(FHandle, &held) != 0) {
            const int error = errno;
            ::close(FHandle);
            throw lockRefused(FileName, error);
        }
        if (!S_ISREG(held.st_mode)) return;
        if (::stat(FileName.c_str(), &now) == 0 && sameFile(now, held)) {
            CreateReplacement(held.st_mode);
            return;
        }
        ::close(FHandle);
    }
    throw EFCreateError(FileName, "the file keeps changing", TFileCause::InUse);
}

void TFileStream::CreateReplacement(unsigned Mode)
{
    FPrevious = FHandle;
    FHandle = -1;
    // Through a symbolic link, the file it names is the one replaced.
    char real[PATH_MAX];
    FReplaces = ::realpath(FFileName.c_str(), real) ? real : FFileName;
    // In the same folder, so that the rename is one step on one file system.
    const std::size_t slash = FReplaces.rfind('/');
    std::string temporary =
        slash == std::string::npos
            ? "." + FReplaces + ".XXXXXX"
            : FReplaces.substr(0, slash + 1) + "." + FReplaces.substr(slash + 1) + ".XXXXXX";
    FHandle = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (FHandle < 0) {
        const int error = errno;
        ::close(FPrevious);
        throw createFailed(FFileName, error);
    }
    FUncommitted = temporary;
    // The new take keeps the permissions of the one it replaces, and the
    // lock goes with it to FileName at the rename.
    ::fchmod(FHandle, Mode & 07777);
    ::flock(FHandle, LOCK_EX | LOCK_NB);
}

TFileStream::~TFileStream()
{
    struct stat named {
    }, own{};
    // Only the stream's own file: another program may have put one there.
    if (!FUncommitted.empty() && ::stat(FUncommitted.c_str(), &named) == 0 &&
        ::fstat(FHandle, &own) == 0 && sameFile(named, own))
        ::unlink(FUncommitted.c_str());
    ::close(FHandle);
    if (FPrevious >= 0) ::close(FPrevious);
}

bool TFileStream::Commit()
{
    if (!FReplaces.empty()) {
        if (::rename(FUncommitted.c_str(), FReplaces.c_str()) != 0) {
            NoteError(errno);
            return false;
        }
        FReplaces.clear();
        ::close(FPrevious);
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

std::int64_t TFileStream::Read(void* Buffer, std::int64_t Count)
{
    std::int64_t done = 0;
    while (done < Count) {
        const ssize_t n = ::read(FHandle, static_cast<char*>(Buffer) + done,
                                 static_cast<std::size_t>(Count - done));
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) NoteError(errno);
        if (n <= 0) break;
        done += n;
    }
    return done;
}

std::int64_t TFileStream::Write(const void* Buffer, std::int64_t Count)
{
    std::int64_t done = 0;
    while (done < Count) {
        const ssize_t n = ::write(FHandle, static_cast<const char*>(Buffer) + done,
                                  static_cast<std::size_t>(Count - done));
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            NoteError(n < 0 ? errno : ENOSPC);
            break;
        }
        done += n;
    }
    return done;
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

bool TFileStream::FlushToDisk()
{
    if (::fdatasync(FHandle) == 0) return true;
    NoteError(errno);
    return false;
}
