// The program's start-up as the recorder runs it, ending at the main window's
// first paint.

#include "FirstPaint.h"
#include "qt/Application.h"
#include "qt/MainWindow.h"
#include "qt/SessionEnd.h"
#include "qt/Startup.h"

#include <memory>

int main(int argc, char** argv)
{
    SessionEnd::blockSignals();
    Application app(argc, argv);
    std::unique_ptr<FirstPaint> probe;
    return RunOravel(app,
                     [&](MainWindow& window) { probe = std::make_unique<FirstPaint>(&window); });
}
