#include "services/Shell.h"

#include <shlobj.h>
#include <windows.h>

#include <cstring>

const char PathDelimiter = '\\';

std::uint32_t defaultDirectory(char* buffer, std::uint32_t size)
{
    // The user's Documents folder: the Windows folder itself takes no files
    // from a user without administrator rights. The shell's library, with
    // what it brings, is loaded when a folder is first asked for, not with
    // the program: the recorder's main window needs none.
    using FolderPath = HRESULT(WINAPI*)(HWND, int, HANDLE, DWORD, LPSTR);
    static const auto folderPath = reinterpret_cast<FolderPath>(
        reinterpret_cast<void*>(GetProcAddress(LoadLibraryA("shell32.dll"), "SHGetFolderPathA")));
    char folder[MAX_PATH];
    if (!folderPath ||
        folderPath(nullptr, CSIDL_PERSONAL, nullptr, SHGFP_TYPE_CURRENT, folder) != S_OK)
        return 0;
    const auto length = static_cast<std::uint32_t>(std::strlen(folder));
    if (!buffer || length >= size) return length + 1;
    std::memcpy(buffer, folder, length + 1);
    return length;
}
