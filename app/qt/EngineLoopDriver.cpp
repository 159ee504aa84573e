#include "qt/EngineLoopDriver.h"

#include "posix/EventLoop.h"

#include <QSocketNotifier>

EngineLoopDriver::EngineLoopDriver(QObject* parent)
    : QObject(parent), m_notifier(new QSocketNotifier(EventLoop::instance().descriptor(),
                                                      QSocketNotifier::Read, this))
{
    connect(m_notifier, &QSocketNotifier::activated, this,
            [] { EventLoop::instance().processPending(); });
}
