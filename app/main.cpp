// The recorder's entry.

#include "Application.h"
#include "SessionEnd.h"
#include "Startup.h"

int main(int argc, char** argv)
{
    // Before any thread exists, so that none of them takes these signals in
    // place of the session-end watcher.
    SessionEnd::blockSignals();
    Application app(argc, argv);
    return RunOravel(app);
}
