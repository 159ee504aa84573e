#include "qt/Keyboard.h"

#include <QApplication>
#include <QKeyEvent>
#include <QMenu>
#include <QMenuBar>

bool AltKeyFilter::eventFilter(QObject* watched, QEvent* event)
{
    if (event->type() != QEvent::KeyPress) return false;
    const auto* key = static_cast<QKeyEvent*>(event);
    // Ctrl+Alt is AltGr on Windows, which types characters of its own.
    if ((key->modifiers() & (Qt::AltModifier | Qt::ControlModifier)) != Qt::AltModifier)
        return false;
    if (key->text().isEmpty() || !key->text().front().isPrint()) return false;
    return !qobject_cast<QMenu*>(watched) && !qobject_cast<QMenuBar*>(watched);
}

FocusReturn::FocusReturn() : m_widget(QApplication::focusWidget()) {}

FocusReturn::~FocusReturn()
{
    if (!m_widget || !m_widget->isVisible()) return;
    m_widget->activateWindow();
    // A control disabled meanwhile leaves the window to choose.
    if (m_widget->isEnabled()) m_widget->setFocus(Qt::ActiveWindowFocusReason);
}
