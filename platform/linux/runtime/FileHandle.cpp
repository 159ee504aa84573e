/*
 * Compares the device and inode of a path and an open file; a failed lookup answers false.
 */
#include "runtime/FileHandle.h"

#include <sys/stat.h>

bool nameLeadsTo(const std::string& Name, FileHandle File, bool ThroughLinks)
{
    struct stat named {
    }, own{};
    return (ThroughLinks ? ::stat : ::lstat)(Name.c_str(), &named) == 0 &&
           ::fstat(File, &own) == 0 && named.st_dev == own.st_dev && named.st_ino == own.st_ino;
}
