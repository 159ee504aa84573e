#include "runtime/FileHandle.h"

#include <windows.h>

ScopedFile::~ScopedFile()
{
    // After a failed open there is no handle to close.
    if (valid()) CloseHandle(m_handle);
}
