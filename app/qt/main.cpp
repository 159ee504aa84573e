// The recorder's entry.

#include "qt/Application.h"
#include "qt/SessionEnd.h"
#include "qt/Startup.h"

int main(int argc, char** argv)
{
    // Before any thread exists, so that none of them takes these signals in
    // place of the session-end watcher.
    SessionEnd::blockSignals();
    Application app(argc, argv);
    return RunOravel(app);
}
