#include "runtime/FileReadStream.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

// O_NONBLOCK: a FIFO without a writer would hold the open until one came,
// to be refused then; a regular file's reads do not heed it.
TFileReadStream::TFileReadStream(const std::string& FileName)
    : m_file(::open(FileName.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK))
{
    if (!m_file.valid()) throw EFOpenError(FileName, std::strerror(errno));
    struct stat info {
    };
    if (::fstat(m_file.get(), &info) != 0) throw EFOpenError(FileName, std::strerror(errno));
    if (S_ISDIR(info.st_mode)) throw EFOpenError(FileName, std::strerror(EISDIR));
    if (!S_ISREG(info.st_mode)) throw EFOpenError(FileName, "not a regular file");
    m_fileSize = m_length = info.st_size;
}

// Leaves the descriptor's own position alone and repeats a read interrupted by a signal. May
// answer fewer bytes than asked, 0 at the end or -1 on failure.
std::int64_t TFileReadStream::readAt(void* buffer, std::int64_t count, std::int64_t offset)
{
    for (;;) {
        const ssize_t n = ::pread(m_file.get(), buffer, static_cast<std::size_t>(count), offset);
        if (n >= 0 || errno != EINTR) return n;
    }
}
