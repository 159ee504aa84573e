#pragma once
// A group box of radio buttons in one column with a selected index, where at
// most one item is selected and none may be.
//
// An index set from code is kept in range (below -1 becomes -1, past the last
// item the last one) and raises clicked() only when it selects a different
// item; clearing the selection raises nothing. A user's choice of another item
// raises clicked() too.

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

    int itemIndex() const { return m_itemIndex; }
    void setItemIndex(int index);

signals:
    void clicked();

protected:
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;

private:
    void select(int index);
    void arrangeButtons();

    QButtonGroup* m_group;
    int m_itemIndex = -1;
    bool m_updating = false;
};
