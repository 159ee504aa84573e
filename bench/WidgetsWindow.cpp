// The recorder's main window in plain Qt, the yardstick for its start-up
// beside the bare window: the same widgets, made by the Qt face itself
// (MainWindowWidgets), with nothing of the program around them: no engine, no
// settings store, no translation, no icon.

#include "FirstPaint.h"
#include "qt/MainWindowWidgets.h"

#include <QApplication>
#include <QPushButton>

int main(int argc, char** argv)
{
    QApplication app(argc, argv);
    MainWindowWidgets window;
    // The caption the window's logic starts with.
    window.Button1->setText(QStringLiteral("&Iniciar"));
    FirstPaint probe(&window);
    QTimer::singleShot(0, &window, [&window] { window.show(); });
    return app.exec();
}
