/*
 * Creates or empties a file, keeps it locked while the object lives, and passes reads, writes,
 * seeks and size changes straight to the descriptor. The constructor throws when it cannot have
 * the file; later calls answer a short count, a negative position or false and leave the reason in
 * FLastErrorText. Success does not clear that text, so it counts only after a failure.
 */
#include "FileStream.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

TFileStream::TFileStream(const std::string& FileName) : FFileName(FileName)
{
    FHandle = ::open(FileName.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0666);
    if (FHandle < 0) throw EFCreateError(FileName, std::strerror(errno));
    // Lock before emptying: a file that another writer holds is refused
    // with its contents untouched.
    struct stat info {
    };
    // Only a regular file is truncated, since a device or pipe has no length to cut.
    if (::flock(FHandle, LOCK_EX | LOCK_NB) != 0 || ::fstat(FHandle, &info) != 0 ||
        (S_ISREG(info.st_mode) && ::ftruncate(FHandle, 0) != 0)) {
        // Saved first because close may overwrite errno. The destructor does not run when a
        // constructor throws, so the descriptor is closed here.
        const int error = errno;
        ::close(FHandle);
        throw EFCreateError(FileName, error == EWOULDBLOCK ? "the file is in use by another program"
                                                           : std::strerror(error));
    }
}

TFileStream::~TFileStream()
{
    ::close(FHandle);
}

void TFileStream::NoteError(int Error)
{
    FLastErrorText = std::strerror(Error);
}

// Reaching the end of the file also gives a short count, but notes no error.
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
        // A partial write just goes round again: 300 of 1000 bytes taken leaves 700 from offset
        // 300. Taking nothing sets no errno and could repeat forever, so it ends the loop as a
        // full disk.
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

// The file position does not move with the size.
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
