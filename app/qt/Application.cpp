#include "qt/Application.h"

#include "qt/ErrorBox.h"

#include <QDir>
#include <QIcon>
#include <QImageReader>
#include <QLibraryInfo>
#include <QLocale>
#include <QPixmap>

#include <exception>

namespace
{

// The program's icon at the sizes window managers ask for, pictures drawn
// from its SVG at build time.
QIcon programIcon()
{
    QIcon icon;
    const QDir pictures(QStringLiteral(":/icon"));
    for (const QString& name : pictures.entryList()) {
        // Read as the PNG it is: a reader left to find the format would load
        // every image plugin first, to ask each whether it reads it.
        QImageReader reader(pictures.filePath(name), "png");
        reader.setAutoDetectImageFormat(false);
        icon.addPixmap(QPixmap::fromImage(reader.read()));
    }
    return icon;
}

void reportCurrentFailure()
{
    try {
        throw;
    } catch (const std::exception& E) {
        ShowException(E);
    } catch (...) {
        ShowErrorMessage(QStringLiteral("Unknown failure"));
    }
}

} // namespace

Application::Application(int& argc, char** argv) : QApplication(argc, argv)
{
    // The program speaks Spanish whatever the system's language, and so do
    // the menus, buttons and dialogs Qt draws for it.
    if (m_qtTranslation.load(QLocale(QLocale::Spanish), QStringLiteral("qtbase"),
                             QStringLiteral("_"),
                             QLibraryInfo::path(QLibraryInfo::TranslationsPath)))
        installTranslator(&m_qtTranslation);
    else
        qWarning("Qt's Spanish translation (qtbase_es.qm) is missing: Qt's own texts stay English");
    // Every window's icon, which a taskbar shows when no menu entry names
    // the program (X11's _NET_WM_ICON). A Wayland compositor takes the icon
    // from the menu entry that the desktop file name names instead.
    setWindowIcon(programIcon());
    setDesktopFileName(QStringLiteral("oravel"));
    installEventFilter(&m_altKeys);
}

bool Application::notify(QObject* receiver, QEvent* event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (...) {
        reportCurrentFailure();
    }
    return false;
}

void runHandler(const std::function<void()>& handler)
{
    try {
        handler();
    } catch (...) {
        reportCurrentFailure();
    }
}
