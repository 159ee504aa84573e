#include "qt/Application.h"

#include "qt/ErrorBox.h"

#include <QLibraryInfo>
#include <QLocale>

#include <exception>

namespace
{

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
