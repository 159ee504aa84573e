#pragma once
// The end of the desktop session reaches the program as the log-off query:
// SIGTERM, SIGHUP or SIGINT, or the session manager asking to save. The hidden
// windows hear the query first (a component recording completes its file),
// then the main window closes and the program ends with status 0.
// When the display goes first, Qt ends the program with exit(): the hidden
// windows hear the query then, from the exit handlers.

#include "services/ForeignLoop.h"

#include <QObject>
#include <QPointer>

#include <memory>

class QSessionManager;
class QSocketNotifier;
class QWidget;

class SessionEnd : public QObject
{
    Q_OBJECT
public:
    // Holds the session-end signals pending for the watch
    // (SessionRequests::block): first thing in main(), before any thread
    // exists.
    static bool blockSignals();

    // Watches for the end of the session on behalf of `mainWindow`.
    explicit SessionEnd(QWidget* mainWindow, QObject* parent = nullptr);
    ~SessionEnd() override;
    SessionEnd(const SessionEnd&) = delete;
    SessionEnd& operator=(const SessionEnd&) = delete;

    bool watchingSignals() const { return m_requests.valid(); }

    // What either request does; runs once.
    void endSession();

signals:
    void ended();

private:
    static void endAtExit();
    void readSignal();
    void commitData(QSessionManager& manager);

    QPointer<QWidget> m_mainWindow;
    SessionRequests m_requests;
    // Goes before the descriptor it watches.
    std::unique_ptr<QSocketNotifier> m_notifier;
    bool m_ending = false;
};
