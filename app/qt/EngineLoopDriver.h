#pragma once
// Qt's event loop drives the engine's own (services/ForeignLoop.h): whenever
// the engine has something due, Qt's runs it, in nested loops (modal
// dialogs, message boxes) too.

#include <QObject>

class QSocketNotifier;

class EngineLoopDriver : public QObject
{
    Q_OBJECT
public:
    explicit EngineLoopDriver(QObject* parent = nullptr);

private:
    QSocketNotifier* m_notifier;
};
