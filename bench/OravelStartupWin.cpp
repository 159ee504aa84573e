// oravel.exe's start-up as the program runs it, ending at the main window's
// first paint.

#include "FirstPaintWin.h"
#include "win/MainWindow.h"
#include "win/Startup.h"

int WINAPI WinMain(HINSTANCE, HINSTANCE, LPSTR, int)
{
    return RunOravel(SW_SHOWNORMAL, [](MainWindow& window) { watchFirstPaint(window.handle()); });
}
