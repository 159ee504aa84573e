#pragma once
// The program's run on Windows: the settings dialog and the main window,
// then the message loop, which first shows the main window; the windows are
// destroyed after it.

#include <functional>

class MainWindow;

// Answers 1 when the run's take failed (TForm1::takeFailed), else 0.
// `show` is how the program was started (WinMain's show parameter).
// beforeLoop sees the main window just before the loop starts (the start-up
// benchmark watches for its first paint there).
int RunOravel(int show, const std::function<void(MainWindow&)>& beforeLoop = {});
