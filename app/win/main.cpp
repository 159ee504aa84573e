// The recorder's entry on Windows.

#include "win/Startup.h"

#include <windows.h>

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int show)
{
    return RunOravel(show);
}
