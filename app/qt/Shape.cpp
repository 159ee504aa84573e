#include "qt/Shape.h"

#include "qt/Accessible.h"

#include <QPainter>
#include <QPen>

#include <algorithm>

// A picture to assistive technology, named by its owner for what it shows.
Shape::Shape(QWidget* parent) : QWidget(parent)
{
    setAccessibleRole(*this, QAccessible::Graphic);
}

void Shape::setBrushColor(const QColor& color)
{
    if (color == m_brushColor) return;
    m_brushColor = color;
    update();
}

void Shape::setPenWidth(int width)
{
    m_penWidth = std::max(0, width);
    update();
}

void Shape::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    const int side = std::min(width(), height());
    // The outline lies inside the control: a wide pen is centred on the path,
    // so the path is inset by half its width.
    const qreal inset = m_penWidth / 2.0;
    const QRectF circle((width() - side) / 2 + inset, (height() - side) / 2 + inset,
                        side - m_penWidth, side - m_penWidth);
    painter.setBrush(m_brushColor);
    if (m_penWidth > 0)
        painter.setPen(QPen(m_penColor, m_penWidth));
    else
        painter.setPen(Qt::NoPen);
    painter.drawEllipse(circle);
}
