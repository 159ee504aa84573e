#pragma once
// The program's run: the main window and the settings dialog, both hidden,
// then the message loop, which shows the main window; the windows are
// destroyed after it.

#include <functional>

class Application;
class MainWindow;

// Answers 1 when the run's take failed (TForm1::takeFailed), else 0.
// beforeLoop sees the main window just before the loop starts (the start-up
// benchmark watches for its first paint there).
int RunOravel(Application& app, const std::function<void(MainWindow&)>& beforeLoop = {});
