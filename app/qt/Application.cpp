#include "qt/Application.h"

#include "qt/ErrorBox.h"

#include <QDir>
#include <QIcon>
#include <QIconEngine>
#include <QImageReader>
#include <QLibraryInfo>
#include <QLocale>
#include <QPixmap>
#include <QPointer>
#include <QProxyStyle>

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

// A style's standard icon, asked of it only once the icon is drawn or
// measured.
class DeferredIcon : public QIconEngine
{
public:
    DeferredIcon(QStyle* style, QStyle::StandardPixmap which) : m_style(style), m_which(which) {}

    void paint(QPainter* painter, const QRect& rect, QIcon::Mode mode, QIcon::State state) override
    {
        icon().paint(painter, rect, Qt::AlignCenter, mode, state);
    }
    QSize actualSize(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().actualSize(size, mode, state);
    }
    QPixmap pixmap(const QSize& size, QIcon::Mode mode, QIcon::State state) override
    {
        return icon().pixmap(size, mode, state);
    }
    QPixmap scaledPixmap(const QSize& size, QIcon::Mode mode, QIcon::State state,
                         qreal scale) override
    {
        return icon().pixmap(size, scale, mode, state);
    }
    QList<QSize> availableSizes(QIcon::Mode mode, QIcon::State state) override
    {
        return icon().availableSizes(mode, state);
    }
    QIconEngine* clone() const override { return new DeferredIcon(*this); }

private:
    const QIcon& icon()
    {
        if (!m_asked && m_style) m_icon = m_style->standardIcon(m_which);
        m_asked = true;
        return m_icon;
    }

    QPointer<QStyle> m_style;
    QStyle::StandardPixmap m_which;
    QIcon m_icon;
    bool m_asked = false;
};

// The style Qt would give the application (the desktop's, or the one -style
// names), but for the icon of a menu bar's extension button, which shows only
// when the menus do not fit: Qt asks for it as it makes every menu bar, and
// reading it then would load every image plugin, to ask each whether it reads
// Qt's own PNG. It is read once the button is drawn.
class ApplicationStyle : public QProxyStyle
{
public:
    QIcon standardIcon(StandardPixmap which, const QStyleOption* option,
                       const QWidget* widget) const override
    {
        if (which == SP_ToolBarHorizontalExtensionButton)
            return QIcon(new DeferredIcon(baseStyle(), which));
        return QProxyStyle::standardIcon(which, option, widget);
    }
};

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
    // Before any widget: the first menu bar asks its style for an icon.
    setStyle(new ApplicationStyle);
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
