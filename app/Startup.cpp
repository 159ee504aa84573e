#include "Startup.h"

#include "Application.h"
#include "Config.h"
#include "Main.h"
#include "SessionEnd.h"
#include "alsa/AlsaDriver.h"
#include "driver/WaveDriver.h"

#include <QTimer>

#include <memory>

int RunOravel(Application& app, const std::function<void(TForm1&)>& beforeLoop)
{
    QApplication::setApplicationName(QStringLiteral("Oravel"));
    // The main window alone decides when the program ends; the dialog closing
    // while the main window is not yet up must not end it.
    QApplication::setQuitOnLastWindowClosed(false);
    installWaveDriver(std::make_shared<AlsaDriver>());

    auto mainWindow = std::make_unique<TForm1>();
    Form1 = mainWindow.get();
    auto dialog = std::make_unique<TForm2>();
    Form2 = dialog.get();
    QObject::connect(Form1, &TForm1::closed, &app, &QCoreApplication::quit, Qt::QueuedConnection);

    SessionEnd sessionEnd(Form1);
    if (beforeLoop) beforeLoop(*Form1);
    // The main window's first showing reads the settings through the dialog,
    // which exists by now.
    QTimer::singleShot(0, Form1, [] { Form1->show(); });
    const int status = app.exec();

    Form2 = nullptr;
    dialog.reset();
    Form1 = nullptr;
    mainWindow.reset();
    return status;
}
