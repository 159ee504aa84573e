#include "qt/Accessible.h"

#include <QAccessibleWidget>
#include <QTimer>
#include <QVariant>

namespace
{

constexpr char roleProperty[] = "oravelAccessibleRole";
// Orca 43 asks for a message within 20 ms of its event once the program
// answers; a second leaves room for a loaded machine.
constexpr int readingTimeMs = 1000;

// Consulted before Qt's own factory, for each class of a widget from the most
// derived one up: a widget given a role gets the plain widget interface with
// it.
QAccessibleInterface* roleFactory(const QString&, QObject* object)
{
    if (!object || !object->isWidgetType()) return nullptr;
    const QVariant role = object->property(roleProperty);
    if (!role.isValid()) return nullptr;
    return new QAccessibleWidget(static_cast<QWidget*>(object),
                                 static_cast<QAccessible::Role>(role.toInt()));
}

} // namespace

void setAccessibleRole(QWidget& widget, QAccessible::Role role)
{
    static const bool installed = (QAccessible::installFactory(roleFactory), true);
    (void)installed;
    widget.setProperty(roleProperty, static_cast<int>(role));
}

Announcer::Announcer(QWidget& parent) : QObject(&parent), m_parent(parent) {}

void Announcer::announce(const QString& text)
{
    // Made hidden, and shown once named: its showing is the event.
    auto* notice = new QWidget(&m_parent);
    setAccessibleRole(*notice, QAccessible::Notification);
    notice->setGeometry(0, 0, 0, 0);
    notice->setAccessibleName(text);
    notice->show();
    m_sinceLatest.start();
}

void Announcer::afterLatestMessage(const std::function<void()>& then)
{
    // The second counts from now: the handler that announced the message and
    // closed the window held the event loop meanwhile, leaving a screen
    // reader without an answer.
    if (QAccessible::isActive() && m_sinceLatest.isValid() &&
        !m_sinceLatest.hasExpired(readingTimeMs))
        QTimer::singleShot(readingTimeMs, this, then);
    else
        then();
}
