#include "SessionEnd.h"

#include "services/MessageWindow.h"

#include <QCoreApplication>
#include <QGuiApplication>
#include <QSocketNotifier>
#include <QWidget>

#include <csignal>
#include <pthread.h>
#include <sys/signalfd.h>
#include <unistd.h>

namespace
{

sigset_t sessionSignals()
{
    sigset_t set;
    sigemptyset(&set);
    sigaddset(&set, SIGTERM);
    sigaddset(&set, SIGHUP);
    sigaddset(&set, SIGINT);
    return set;
}

} // namespace

bool SessionEnd::blockSignals()
{
    const sigset_t set = sessionSignals();
    return pthread_sigmask(SIG_BLOCK, &set, nullptr) == 0;
}

SessionEnd::SessionEnd(QWidget* mainWindow, QObject* parent)
    : QObject(parent), m_mainWindow(mainWindow)
{
    const sigset_t set = sessionSignals();
    m_fd = ::signalfd(-1, &set, SFD_NONBLOCK | SFD_CLOEXEC);
    if (m_fd >= 0) {
        m_notifier = new QSocketNotifier(m_fd, QSocketNotifier::Read, this);
        connect(m_notifier, &QSocketNotifier::activated, this, &SessionEnd::readSignal);
    }
#ifndef QT_NO_SESSIONMANAGER
    if (auto* gui = qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
        connect(gui, &QGuiApplication::commitDataRequest, this, &SessionEnd::commitData,
                Qt::DirectConnection);
    }
#endif
}

SessionEnd::~SessionEnd()
{
    delete m_notifier;
    if (m_fd >= 0) ::close(m_fd);
}

void SessionEnd::readSignal()
{
    signalfd_siginfo info;
    bool received = false;
    while (::read(m_fd, &info, sizeof info) == static_cast<ssize_t>(sizeof info))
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
    m_ending = true;
    QueryEndSession();
    if (m_mainWindow) m_mainWindow->close();
    emit ended();
    QCoreApplication::exit(0);
}
