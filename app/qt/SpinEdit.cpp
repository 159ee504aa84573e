/*
 * Edits a number as text, which may be out of range while the user types; m_rules decides what is
 * accepted, stepped to or corrected. Typed keys and input-method commits must pass acceptsText()
 * before the base class sees them. The arrows go through stepBy(), and leaving the field applies
 * the correction.
 */
#include "qt/SpinEdit.h"

#include <QApplication>
#include <QKeyEvent>
#include <QLineEdit>
#include <QWheelEvent>

#include <algorithm>

SpinEdit::SpinEdit(QWidget* parent) : QAbstractSpinBox(parent)
{
    setText(QStringLiteral("0"));
}

void SpinEdit::setRange(int minValue, int maxValue)
{
    m_rules.MinValue = minValue;
    // std::clamp in setValue() needs ordered bounds, so a maximum below the minimum is raised to
    // it: setRange(5, 2) gives 5 to 5.
    m_rules.MaxValue = std::max(minValue, maxValue);
}

void SpinEdit::setValue(int value)
{
    setText(QString::number(std::clamp(value, m_rules.MinValue, m_rules.MaxValue)));
}

void SpinEdit::setText(const QString& text)
{
    lineEdit()->setText(text);
}

void SpinEdit::stepBy(int steps)
{
    // The step starts from the text as it stands, even if it was never corrected.
    setText(QString::fromStdString(m_rules.Stepped(text().toStdString(), steps)));
    selectAll();
}

QAbstractSpinBox::StepEnabled SpinEdit::stepEnabled() const
{
    // Out-of-range texts step back into range, so both arrows always work.
    return isReadOnly() ? StepNone : (StepUpEnabled | StepDownEnabled);
}

bool SpinEdit::acceptsText(const QString& text) const
{
    const QString decimalPoint = locale().decimalPoint();
    const char32_t point = decimalPoint.isEmpty() ? U'.' : decimalPoint.at(0).unicode();
    // In UCS-4 a character beyond the 16-bit range is judged once, not as two surrogates.
    const QList<uint> typed = text.toUcs4();
    return std::all_of(typed.begin(), typed.end(), [point](uint c) {
        // Control characters such as Backspace's pass, and so does an empty text, for which all_of
        // is true; arrow keys carry no text and rely on that.
        return !QChar::isPrint(c) || TSpinEditRules::Accepts(c, point);
    });
}

void SpinEdit::keyPressEvent(QKeyEvent* event)
{
    // Shortcuts are not typing; Page keys and the wheel do not step: only the
    // arrows do.
    const bool shortcut =
        event->modifiers() & (Qt::ControlModifier | Qt::AltModifier | Qt::MetaModifier);
    if (!shortcut && !acceptsText(event->text())) {
        QApplication::beep();
        event->accept();
        return;
    }
    if (event->key() == Qt::Key_PageUp || event->key() == Qt::Key_PageDown) {
        event->ignore();
        return;
    }
    QAbstractSpinBox::keyPressEvent(event);
}

#if QT_CONFIG(wheelevent)
void SpinEdit::wheelEvent(QWheelEvent* event)
{
    // An ignored wheel event goes on to the parent widget, which may scroll with it.
    event->ignore();
}
#endif

void SpinEdit::inputMethodEvent(QInputMethodEvent* event)
{
    if (!acceptsText(event->commitString())) {
        QApplication::beep();
        event->accept();
        return;
    }
    QAbstractSpinBox::inputMethodEvent(event);
}

void SpinEdit::focusOutEvent(QFocusEvent* event)
{
    // Leaving the field corrects it; the window merely losing activation (or
    // a context menu opening) does not.
    const Qt::FocusReason reason = event->reason();
    if (reason != Qt::ActiveWindowFocusReason && reason != Qt::PopupFocusReason) {
        const QString corrected = QString::fromStdString(m_rules.Corrected(text().toStdString()));
        // QLineEdit::setText() drops the undo history and the selection, so a text that needs no
        // correction is not set again.
        if (corrected != text()) setText(corrected);
    }
    QAbstractSpinBox::focusOutEvent(event);
}
