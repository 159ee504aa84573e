#pragma once
// What assistive technology (AT-SPI on Linux) is told of the faces' own
// widgets beyond what Qt tells of its own: a role in place of the one Qt
// gives the widget's class, and status messages.

#include <QAccessible>
#include <QElapsedTimer>
#include <QObject>
#include <QWidget>

#include <functional>

// Gives widget the role assistive technology reports for it. Set it before
// anything asks for the widget's accessible interface (setAccessibleName
// does): Qt keeps the first one it made.
void setAccessibleRole(QWidget& widget, QAccessible::Role role);

// Status messages that a screen reader speaks at once without the focus
// moving. Each is an object of the notification role among parent's
// children, without size or picture, that begins to show with its text:
// Orca 43 speaks a notification then, and nothing of an alert, of a
// description change, nor of a name change from Qt 6.4, whose event carries
// no text. A screen reader asks for the text after the event, so each
// message has an object of its own: a second message that came before the
// first was asked for would be spoken twice in its place.
class Announcer : public QObject
{
    Q_OBJECT
public:
    explicit Announcer(QWidget& parent);

    void announce(const QString& text);
    // Runs then, at once unless assistive technology listens and the latest
    // message is new; then a second later, for the screen reader to ask for
    // it: a program that ended sooner would leave it unspoken.
    void afterLatestMessage(const std::function<void()>& then);

private:
    QWidget& m_parent;
    QElapsedTimer m_sinceLatest;
};
