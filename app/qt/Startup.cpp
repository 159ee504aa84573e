#include "qt/Startup.h"

#include "qt/Application.h"
#include "qt/ConfigDialog.h"
#include "qt/MainWindow.h"
#include "qt/SessionEnd.h"
#include "services/SoundSystem.h"

#include <QTimer>

#include <memory>

int RunOravel(Application& app, const std::function<void(MainWindow&)>& beforeLoop)
{
    QApplication::setApplicationName(QStringLiteral("Oravel"));
    // The main window alone decides when the program ends; the dialog closing
    // while the main window is not yet up must not end it.
    QApplication::setQuitOnLastWindowClosed(false);
    startSoundSystem();

    // The dialog, which opens the settings store, comes first: the main
    // window reads the settings through it.
    auto dialog = std::make_unique<ConfigDialog>();
    auto mainWindow = std::make_unique<MainWindow>(*dialog);
    QObject::connect(mainWindow.get(), &MainWindow::closed, &app, &QCoreApplication::quit,
                     Qt::QueuedConnection);

    SessionEnd sessionEnd(mainWindow.get());
    if (beforeLoop) beforeLoop(*mainWindow);
    // The main window's first showing reads the settings through the dialog,
    // which exists by now.
    QTimer::singleShot(0, mainWindow.get(), [window = mainWindow.get()] { window->show(); });
    const int status = app.exec();
    const bool failed = mainWindow->form().TakeFailed();

    mainWindow.reset();
    dialog.reset();
    return status != 0 ? status : failed ? 1 : 0;
}
