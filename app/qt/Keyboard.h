#pragma once
// What the keyboard does in the faces beyond Qt's own rules.

#include <QObject>
#include <QPointer>
#include <QWidget>

// Alt with a character key is a mnemonic, a menu's or a control's, or
// nothing: where none answers it, Qt would take the character as typed, into
// the field with the focus (Alt+A, F, T: "aft") or as a combo box's search.
// On the application, this filter drops such a key press instead; a menu
// keeps it, where Alt with an item's letter chooses the item.
class AltKeyFilter : public QObject
{
    Q_OBJECT
public:
    using QObject::QObject;

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
};

// Made just before a modal box or dialog opens, it gives the focus back to
// the control that had it once the box has closed, and activates its window.
// Qt leaves that to the window manager: without one (offscreen, a bare X
// server) the window stayed inactive and the next Enter went nowhere.
class FocusReturn
{
public:
    FocusReturn();
    ~FocusReturn();
    FocusReturn(const FocusReturn&) = delete;
    FocusReturn& operator=(const FocusReturn&) = delete;

private:
    QPointer<QWidget> m_widget;
};
