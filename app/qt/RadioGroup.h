#pragma once
// A group box of radio buttons in one column, where at most one item is
// selected and none may be. It shows the index the window's logic keeps, and
// tells of the user's choice of another item (chosen()). The group is one tab
// stop, on its selected item, or on its first when none is; the arrows move
// the choice within it.

#include <QGroupBox>
#include <QStringList>

class QButtonGroup;
class QRadioButton;

class RadioGroup : public QGroupBox
{
    Q_OBJECT
public:
    explicit RadioGroup(const QString& title, QWidget* parent = nullptr);

    void setItems(const QStringList& items);
    int count() const;
    QRadioButton* button(int index) const;

    // The selected item, -1 for none.
    int itemIndex() const { return m_itemIndex; }
    // Selects the item, none for -1, without a chosen().
    void setItemIndex(int index);

signals:
    void chosen(int index);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void select(int index);
    void updateTabStop();
    void arrangeButtons();

    QButtonGroup* m_group;
    int m_itemIndex = -1;
    bool m_updating = false;
};
