#include "qt/Application.h"

#include "qt/ErrorBox.h"

#include <QIcon>
#include <QLibraryInfo>
#include <QLocale>
#include <QPainter>
#include <QPixmap>
#include <QSvgRenderer>

#include <exception>

namespace
{

// The program's icon, drawn from its SVG at the sizes window managers ask
// for.
QIcon programIcon()
{
    QSvgRenderer svg(QStringLiteral(":/oravel.svg"));
    QIcon icon;
    for (const int size : {16, 24, 32, 48, 64, 128}) {
        QPixmap pixmap(size, size);
        pixmap.fill(Qt::transparent);
        QPainter painter(&pixmap);
        svg.render(&painter);
        painter.end();
        icon.addPixmap(pixmap);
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
