// The smallest Qt 6 window with the recorder's style and font, the yardstick
// for the recorder's start-up: a fixed 265 x 111 window, shown by the loop.

#include "FirstPaint.h"
#include "qt/Look.h"

#include <QApplication>
#include <QWidget>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    QWidget window;
    window.setWindowTitle(QStringLiteral("Oravel"));
    window.setFixedSize(265, 111);
    window.setFont(classicFont(11));
    applyClassicStyle(window);
    FirstPaint probe(&window);
    QTimer::singleShot(0, &window, [&window] { window.show(); });
    return app.exec();
}
