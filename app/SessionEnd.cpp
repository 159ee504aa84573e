/*
 * Turns termination signals and the session manager's request into one shutdown sequence. Signals
 * are read from a descriptor that the event loop watches, so the shutdown runs as ordinary code
 * and not inside a signal handler. Both routes meet in endSession(), whose flag lets only the
 * first request through.
 */
#include "SessionEnd.h"

#include "services/MessageWindow.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <QWidget>

#include <csignal>

namespace
{

constexpr int sessionSignals[] = {SIGTERM, SIGHUP, SIGINT};

} // namespace

bool SessionEnd::blockSignals()
{
    return SignalWatch::block(sessionSignals);
}

SessionEnd::SessionEnd(QWidget* mainWindow, QObject* parent)
    : QObject(parent), m_mainWindow(mainWindow), m_signals(sessionSignals)
{
    if (m_signals.valid()) {
        m_notifier =
            std::make_unique<QSocketNotifier>(m_signals.descriptor(), QSocketNotifier::Read);
        connect(m_notifier.get(), &QSocketNotifier::activated, this, &SessionEnd::readSignal);
    }
#ifndef QT_NO_SESSIONMANAGER
    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        // Direct, so the shutdown work is done before the emission returns to the session manager.
        connect(gui, &QGuiApplication::commitDataRequest, this, &SessionEnd::commitData,
                Qt::DirectConnection);
    }
#endif
}

SessionEnd::~SessionEnd() = default;

void SessionEnd::readSignal()
{
    bool received = false;
    // Drains all pending signals, so SIGTERM and SIGINT arriving together cause one call.
    while (m_signals.next() != 0)
        received = true;
    if (received) endSession();
}

void SessionEnd::commitData(QSessionManager&)
{
    endSession();
}

void SessionEnd::endSession()
{
    if (m_ending) return;
    // Set before the calls below, because they can process messages and lead back here.
    m_ending = true;
    QueryEndSession();
    if (m_mainWindow) m_mainWindow->close();
    emit ended();
    QCoreApplication::exit(0);
}
