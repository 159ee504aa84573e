#pragma once
// The end of the desktop session reaches the program as the log-off query:
// SIGTERM, SIGHUP or SIGINT, or the session manager asking to save. The hidden
// windows hear the query first (a component recording completes its file),
// then the main window closes and the program ends with status 0.

#include <QObject>
#include <QPointer>

class QSessionManager;
class QSocketNotifier;
class QWidget;

class SessionEnd : public QObject
{
    Q_OBJECT
public:
    // Holds the session-end signals pending for signalfd, in the calling
    // thread and in every thread started after it. Call first thing in
    // main(), before any thread exists.
    static bool blockSignals();

    // Watches for the end of the session on behalf of `mainWindow`.
    explicit SessionEnd(QWidget* mainWindow, QObject* parent = nullptr);
    ~SessionEnd() override;
    SessionEnd(const SessionEnd&) = delete;
    SessionEnd& operator=(const SessionEnd&) = delete;

    bool watchingSignals() const { return m_fd >= 0; }

    // What either request does; runs once.
    void endSession();

signals:
    void ended();

private:
    void readSignal();
    void commitData(QSessionManager& manager);

    QPointer<QWidget> m_mainWindow;
    int m_fd = -1;
    QSocketNotifier* m_notifier = nullptr;
    bool m_ending = false;
};
