#include "runtime/FileSync.h"

#include "posix/FileDescriptor.h"

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

bool failed(const std::string& file, TFileFailure& why)
{
    // Read first, since building the strings below may change errno.
    const int error = errno;
    why = {file, error ? FileCauseOf(error) : TFileCause::Other, std::strerror(error)};
    return false;
}

const char* const goneReason = "the file was deleted, moved or replaced while it was written";

} // namespace

TFileSync::TFileSync(const TFileStream& File)
    : FHandle(::fcntl(File.Handle(), F_DUPFD_CLOEXEC, 0)), FFileName(File.FileName())
{
    struct stat info {
    };
    if (FHandle < 0 || ::fstat(FHandle, &info) != 0) {
        // Kept before close() can overwrite it. The destructor does not run when a constructor
        // throws, hence the close here.
        const int error = errno;
        if (FHandle >= 0) ::close(FHandle);
        throw EFCreateError(FFileName, std::strerror(error), FileCauseOf(error));
    }
    FRegular = S_ISREG(info.st_mode);
}

TFileSync::~TFileSync()
{
    ::close(FHandle);
}

bool TFileSync::SyncData(TFileFailure& Why)
{
    return !FRegular || ::fdatasync(FHandle) == 0 || failed(FFileName, Why);
}

bool TFileSync::SyncName(TFileFailure& Why)
{
    if (!FRegular) return true;
    // A name is an entry of its folder: through a symbolic link, the folder
    // of the file the link names, which is the one the commit replaced.
    char real[PATH_MAX];
    // A name that no longer leads to the file has nothing of it to sync.
    if (!::realpath(FFileName.c_str(), real)) return CheckName(Why) && failed(FFileName, Why);
    std::string folder(real);
    folder.erase(std::max<std::size_t>(folder.rfind('/'), 1));
    const FileDescriptor held(::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    return (held.get() >= 0 && ::fsync(held.get()) == 0) || failed(FFileName, Why);
}

bool TFileSync::CheckName(TFileFailure& Why)
{
    if (!FRegular || nameLeadsTo(FFileName, FHandle)) return true;
    Why = {FFileName, TFileCause::Gone, goneReason};
    return false;
}
