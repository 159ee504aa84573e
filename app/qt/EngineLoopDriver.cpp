/*
 * Watches the engine's message descriptor with a read notifier and runs ProcessMessages() whenever
 * Qt reports it readable.
 */
#include "qt/EngineLoopDriver.h"

#include "services/ForeignLoop.h"
#include "services/MessageWindow.h"

#include <QSocketNotifier>

EngineLoopDriver::EngineLoopDriver(QObject* parent)
    : QObject(parent),
      m_notifier(new QSocketNotifier(engineMessagesDescriptor(), QSocketNotifier::Read, this))
{
    connect(m_notifier, &QSocketNotifier::activated, this, [] { ProcessMessages(); });
}
