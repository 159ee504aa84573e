/*
 * Declares a spin box that keeps a text instead of a number. QAbstractSpinBox supplies the line
 * edit and the arrows but no value, so range, step and correction all come from m_rules.
 */
#pragma once
// The dialog's number field in Qt, following TSpinEditRules: a number field
// whose text is what the user typed.

#include "SpinEditRules.h"

#include <QAbstractSpinBox>

class SpinEdit : public QAbstractSpinBox
{
    Q_OBJECT
public:
    explicit SpinEdit(QWidget* parent = nullptr);

    int minValue() const { return m_rules.MinValue; }
    int maxValue() const { return m_rules.MaxValue; }
    // Leaves the text in the field alone, even when it lies outside the new range.
    void setRange(int minValue, int maxValue);
    int increment() const { return m_rules.Increment; }
    void setIncrement(int increment) { m_rules.Increment = increment; }

    void setValue(int value);
    // Takes the text as given, without the clamping that setValue() does.
    void setText(const QString& text);

    void stepBy(int steps) override;

protected:
    StepEnabled stepEnabled() const override;
    void keyPressEvent(QKeyEvent* event) override;
    void inputMethodEvent(QInputMethodEvent* event) override;
#if QT_CONFIG(wheelevent)
    void wheelEvent(QWheelEvent* event) override;
#endif
    void focusOutEvent(QFocusEvent* event) override;

private:
    bool acceptsText(const QString& text) const;

    TSpinEditRules m_rules{0, 99, 1};
};
