#pragma once
// What the GUI tests share: readable failure output for Qt values, and
// watchers that answer the modal dialogs and boxes a handler opens, with a
// deadline so that a test never hangs on one.

#include <QApplication>
#include <QColor>
#include <QElapsedTimer>
#include <QLabel>
#include <QMessageBox>
#include <QPoint>
#include <QPointer>
#include <QRect>
#include <QSize>
#include <QString>
#include <QTest>
#include <QTimer>

#include <functional>
#include <ostream>

inline void PrintTo(const QString& s, std::ostream* os)
{
    *os << '"' << s.toStdString() << '"';
}
inline void PrintTo(const QRect& r, std::ostream* os)
{
    *os << r.x() << ',' << r.y() << ' ' << r.width() << 'x' << r.height();
}
inline void PrintTo(const QSize& s, std::ostream* os)
{
    *os << s.width() << 'x' << s.height();
}
inline void PrintTo(const QPoint& p, std::ostream* os)
{
    *os << p.x() << ',' << p.y();
}
inline void PrintTo(const QColor& c, std::ostream* os)
{
    *os << c.name().toStdString();
}

constexpr int kDeadlineMs = 10000;

// Runs `action` on the first visible modal dialog of type T, from inside the
// event loop that shows it; the action is to close that dialog. When no such
// dialog comes up, or it stays up, the deadline closes it so that a blocked
// exec() returns and the test fails instead of hanging.
template <class T> class OnModal
{
public:
    explicit OnModal(std::function<void(T*)> action) : m_action(std::move(action))
    {
        m_clock.start();
        m_timer.setInterval(10);
        QObject::connect(&m_timer, &QTimer::timeout, [this] { poll(); });
        m_timer.start();
    }
    bool ran() const { return m_ran; }

private:
    void poll()
    {
        if (m_ran) {
            if (!m_target || !m_target->isVisible()) {
                m_timer.stop();
            } else if (m_clock.hasExpired(kDeadlineMs)) {
                m_timer.stop();
                m_target->close();
            }
            return;
        }
        if (auto* widget = qobject_cast<T*>(QApplication::activeModalWidget());
            widget && widget->isVisible()) {
            m_ran = true;
            m_target = widget;
            m_clock.restart();
            m_action(widget);
        } else if (m_clock.hasExpired(kDeadlineMs)) {
            m_timer.stop();
            if (QWidget* stuck = QApplication::activeModalWidget()) stuck->close();
        }
    }

    std::function<void(T*)> m_action;
    QTimer m_timer;
    QElapsedTimer m_clock;
    bool m_ran = false;
    QPointer<T> m_target;
};

// Reads the next message box and closes it with its OK button; `owner`, if
// given, is checked to be still on the screen behind the box.
class BoxWatch
{
public:
    // whileShown runs while the box is up, before it is closed.
    explicit BoxWatch(const QWidget* owner = nullptr, std::function<void()> whileShown = {})
        : m_watch([this, owner, whileShown](QMessageBox* box) {
              if (whileShown) whileShown();
              text = box->text();
              detail = box->informativeText();
              okText =
                  box->button(QMessageBox::Ok) ? box->button(QMessageBox::Ok)->text() : QString();
              title = box->windowTitle();
              icon = box->icon();
              buttons = box->standardButtons();
              format = box->textFormat();
              if (const auto* label =
                      box->findChild<QLabel*>(QStringLiteral("qt_msgbox_informativelabel")))
                  detailFormat = label->textFormat();
              ownerStillShown = owner && owner->isVisible();
              QTest::mouseClick(box->button(QMessageBox::Ok), Qt::LeftButton);
          })
    {
    }
    bool shown() const { return m_watch.ran(); }
    QString text;
    QString detail;
    QString okText;
    QString title;
    QMessageBox::Icon icon = QMessageBox::NoIcon;
    QMessageBox::StandardButtons buttons;
    Qt::TextFormat format = Qt::AutoText;
    Qt::TextFormat detailFormat = Qt::AutoText;
    bool ownerStillShown = false;

private:
    OnModal<QMessageBox> m_watch;
};

inline bool activate(QWidget* window)
{
    window->activateWindow();
    return QTest::qWaitForWindowActive(window);
}
