/*
 * Turns the end of the session into one QueryEndSession() call. Signals arrive through a socket
 * notifier, the session manager through commitDataRequest, and a plain exit() through an atexit
 * handler. All three consult m_ending, so whichever comes first does the work.
 */
#include "qt/SessionEnd.h"

#include "services/MessageWindow.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <QWidget>

#include <cstdlib>

namespace
{

// The watch in charge while the program runs, for the exit handler.
SessionEnd* current = nullptr;

} // namespace

bool SessionEnd::blockSignals()
{
    return SessionRequests::block();
}

SessionEnd::SessionEnd(QWidget* mainWindow, QObject* parent)
    : QObject(parent), m_mainWindow(mainWindow)
{
    if (m_requests.valid()) {
        m_notifier =
            std::make_unique<QSocketNotifier>(m_requests.descriptor(), QSocketNotifier::Read);
        connect(m_notifier.get(), &QSocketNotifier::activated, this, &SessionEnd::readSignal);
    }
#ifndef QT_NO_SESSIONMANAGER
    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        // A direct connection runs the handler inside the signal's emission, so the query is over
        // before Qt goes on with the session manager.
        connect(gui, &QGuiApplication::commitDataRequest, this, &SessionEnd::commitData,
                Qt::DirectConnection);
    }
#endif
    // The static registers the handler once, however many watches are made; atexit() passes no
    // argument, so `current` tells it which one to use.
    static const bool handlerRegistered = std::atexit(&SessionEnd::endAtExit) == 0;
    if (handlerRegistered) current = this;
}

SessionEnd::~SessionEnd()
{
    if (current == this) current = nullptr;
}

void SessionEnd::endAtExit()
{
    // The windows are gone with the display: only the query is left to do.
    if (current && !current->m_ending) {
        current->m_ending = true;
        QueryEndSession();
    }
}

void SessionEnd::readSignal()
{
    if (m_requests.takeAll()) endSession();
}

void SessionEnd::commitData(QSessionManager&)
{
    endSession();
}

void SessionEnd::endSession()
{
    if (m_ending) return;
    // Set before the work, so that a request arriving meanwhile, or the exit handler later, does
    // not repeat the query.
    m_ending = true;
    QueryEndSession();
    // The QPointer turns null if the window was destroyed earlier.
    if (m_mainWindow) m_mainWindow->close();
    emit ended();
    QCoreApplication::exit(0);
}
