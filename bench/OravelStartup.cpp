// The program's start-up as the recorder runs it, ending at the main window's
// first paint.

#include "Application.h"
#include "FirstPaint.h"
#include "Main.h"
#include "SessionEnd.h"
#include "Startup.h"

#include <memory>

int main(int argc, char** argv)
{
    SessionEnd::blockSignals();
    Application app(argc, argv);
    std::unique_ptr<FirstPaint> probe;
    return RunOravel(app, [&](TForm1& window) { probe = std::make_unique<FirstPaint>(&window); });
}
