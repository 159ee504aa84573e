/*
 * Keeps three things in step: the checked button, m_itemIndex and the one button that Tab stops
 * at. A user's choice comes in through the button group's idToggled, which stores the index, moves
 * the tab stop and emits chosen(). An index set by code goes through select() with m_updating
 * raised, so the same signal is ignored and nothing is emitted. The buttons are laid out by hand,
 * again after each change of items, size or font.
 */
#include "qt/RadioGroup.h"

#include <QButtonGroup>
#include <QEvent>
#include <QFontMetrics>
#include <QRadioButton>

#include <algorithm>

RadioGroup::RadioGroup(const QString& title, QWidget* parent)
    : QGroupBox(title, parent), m_group(new QButtonGroup(this))
{
    // A move from item 0 to item 2 toggles twice: (0, false) is dropped and (2, true) counts. The
    // index is stored before chosen() goes out, so a slot that reads itemIndex() gets the new one.
    connect(m_group, &QButtonGroup::idToggled, this, [this](int id, bool checked) {
        if (!checked || m_updating || id == m_itemIndex) return;
        m_itemIndex = id;
        updateTabStop();
        emit chosen(id);
    });
}

void RadioGroup::setItems(const QStringList& items)
{
    for (QAbstractButton* old : m_group->buttons()) {
        m_group->removeButton(old);
        delete old;
    }
    for (int i = 0; i < items.size(); ++i) {
        auto* radio = new QRadioButton(items.at(i), this);
        radio->setObjectName(QStringLiteral("RadioButton%1").arg(i));
        m_group->addButton(radio, i);
        // A child added to a parent already on screen stays hidden until it is shown.
        radio->show();
    }
    m_itemIndex = -1;
    updateTabStop();
    arrangeButtons();
}

int RadioGroup::count() const
{
    return static_cast<int>(m_group->buttons().size());
}

QRadioButton* RadioGroup::button(int index) const
{
    // Null for an index without a button, -1 included.
    return qobject_cast<QRadioButton*>(m_group->button(index));
}

void RadioGroup::setItemIndex(int index)
{
    // With three items, 3 or -5 ends as -1, none selected; select() relies on this check, as it
    // uses the button without testing for null.
    if (index < -1 || index >= count()) index = -1;
    select(index);
    m_itemIndex = index;
    updateTabStop();
}

void RadioGroup::select(int index)
{
    m_updating = true;
    if (index < 0) {
        // An exclusive group never lets its last checked button go.
        m_group->setExclusive(false);
        if (QAbstractButton* checked = m_group->checkedButton()) checked->setChecked(false);
        m_group->setExclusive(true);
    } else {
        m_group->button(index)->setChecked(true);
    }
    m_updating = false;
}

// Only the stop takes focus by Tab; the others take it by click. With nothing selected (-1) the
// stop is item 0.
void RadioGroup::updateTabStop()
{
    // The arrows move among the items whatever their focus policy: an
    // auto-exclusive button's arrows take no account of it.
    const int stop = std::max(m_itemIndex, 0);
    for (int i = 0; i < count(); ++i)
        m_group->button(i)->setFocusPolicy(i == stop ? Qt::StrongFocus : Qt::ClickFocus);
}

void RadioGroup::resizeEvent(QResizeEvent* event)
{
    QGroupBox::resizeEvent(event);
    arrangeButtons();
}

void RadioGroup::changeEvent(QEvent* event)
{
    QGroupBox::changeEvent(event);
    if (event->type() == QEvent::FontChange) arrangeButtons();
}

void RadioGroup::arrangeButtons()
{
    const int items = count();
    if (items == 0) return;
    // The rows share the space below the title evenly; the rest of the
    // division is split above and below them.
    const int titleHeight = QFontMetrics(font()).height();
    // For a height of 101, a title of 16 and three items, 80 pixels are free: rows of 26 with 2
    // left over, so the first row starts at 18, one pixel lower than without the rest.
    const int free = height() - titleHeight - 5;
    const int rowHeight = free / items;
    const int top = titleHeight + 1 + (free % items) / 2;
    for (int i = 0; i < items; ++i)
        m_group->button(i)->setGeometry(4, top + i * rowHeight, width() - 10, rowHeight);
}
