/*
 * Catches exceptions that leave event delivery or a handler and reports them in an error box, so
 * that they do not unwind through the event loop.
 */
#include "Application.h"

#include "ErrorBox.h"

#include <exception>

namespace
{

void reportCurrentFailure()
{
    try {
        // Rethrows the exception in flight to sort it by type, so this function must be called
        // from inside a catch block; elsewhere the bare throw terminates the program.
        throw;
    } catch (const std::exception& E) {
        ShowException(E);
    } catch (...) {
        ShowErrorMessage(QStringLiteral("Unknown failure"));
    }
}

} // namespace

Application::Application(int& argc, char** argv) : QApplication(argc, argv) {}

bool Application::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        reportCurrentFailure();
    }
    return false;
}

void runHandler(const std::function<void()>& handler)
{
    try {
        handler();
    } catch (...) {
        reportCurrentFailure();
    }
}
