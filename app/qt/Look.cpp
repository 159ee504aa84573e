#include "qt/Look.h"

#include <QApplication>
#include <QComboBox>
#include <QFont>
#include <QPointer>
#include <QStyle>
#include <QStyleFactory>
#include <QWidget>

namespace
{

// Widgets do not own a style set on them: one instance, owned by the
// application, serves every window.
QStyle* classicStyle()
{
    static QPointer<QStyle> style;
    if (!style) {
        style = QStyleFactory::create(QStringLiteral("Windows"));
        if (style) style->setParent(qApp);
    }
    return style;
}

} // namespace

QFont classicFont(int pixelSize, bool bold)
{
    QFont::insertSubstitution(QStringLiteral("MS Sans Serif"), QStringLiteral("Liberation Sans"));
    QFont font(QStringLiteral("MS Sans Serif"));
    font.setPixelSize(pixelSize);
    font.setBold(bold);
    return font;
}

void applyClassicStyle(QWidget& widget)
{
    QStyle* style = classicStyle();
    if (!style) return;
    // A combo box builds its drop-down list on first use; build it now so the
    // list gets the style too.
    for (QComboBox* combo : widget.findChildren<QComboBox*>())
        combo->view();
    widget.setStyle(style);
    // Dialogs owned by the window keep their own look; drop-down popups belong
    // to their control.
    const auto ownWindow = [&widget](const QWidget* window) {
        if (window->windowType() == Qt::Popup && window->parentWidget())
            window = window->parentWidget()->window();
        return window == widget.window();
    };
    for (QWidget* child : widget.findChildren<QWidget*>())
        if (ownWindow(child->window())) child->setStyle(style);
}
