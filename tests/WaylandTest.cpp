// The recorder in a Wayland session, as Debian 12's GNOME desktop is one: the
// real program's windows on Qt's wayland platform under a compositor
// (tests/weston-run: weston on its headless backend). The first start shows
// the settings dialog, then the main window at its fixed size; weston's own
// screenshot of each must show the window as the program drew it.

#include "TempDir.h"
#include "qt/Application.h"
#include "qt/ConfigDialog.h"
#include "qt/MainWindow.h"
#include "qt/SessionEnd.h"
#include "qt/Startup.h"

#include <QDir>
#include <QImage>
#include <QMenuBar>
#include <QPointer>
#include <QProcess>
#include <QPushButton>
#include <QWindow>

#include "GuiSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#ifndef ORAVEL_ARTIFACTS_DIR
#error "ORAVEL_ARTIFACTS_DIR must name the folder for screenshots"
#endif
#ifndef ORAVEL_RIG_CONFIG
#error "ORAVEL_RIG_CONFIG must name the ALSA rig's configuration"
#endif

namespace
{

// What weston shows, as weston-screenshooter takes it.
QImage screenshot()
{
    const TempDir dir;
    QProcess shooter;
    shooter.setWorkingDirectory(QString::fromStdString(dir.path()));
    shooter.start(QStringLiteral("weston-screenshooter"), {});
    if (!shooter.waitForFinished(kDeadlineMs) || shooter.exitCode() != 0) {
        ADD_FAILURE() << "weston-screenshooter failed: "
                      << shooter.readAllStandardError().toStdString();
        return {};
    }
    const QDir taken(shooter.workingDirectory());
    const QStringList names = taken.entryList({QStringLiteral("*.png")});
    if (names.size() != 1) return {};
    return QImage(taken.filePath(names.first())).convertToFormat(QImage::Format_RGB32);
}

// Whether `window`, as the program drew it, shows somewhere in `screen`: all
// but a few of its pixels (a text cursor blinks) where the compositor placed
// it.
bool showsIn(const QImage& screen, QImage window)
{
    window = window.convertToFormat(QImage::Format_RGB32);
    const long allowed = long(window.width()) * window.height() / 100;
    for (int top = 0; top + window.height() <= screen.height(); ++top) {
        for (int left = 0; left + window.width() <= screen.width(); ++left) {
            if (screen.pixel(left, top) != window.pixel(0, 0)) continue;
            long differing = 0;
            for (int y = 0; y < window.height() && differing <= allowed; ++y)
                for (int x = 0; x < window.width() && differing <= allowed; ++x)
                    differing += screen.pixel(left + x, top + y) != window.pixel(x, y);
            if (differing <= allowed) return true;
        }
    }
    return false;
}

// Whether weston comes to show `widget`'s window as the program draws it
// (its desktop fades in at the start, and a window's first frame takes a
// moment); its last screenshot is saved as `name` among the artifacts.
bool shown(QWidget& widget, const QString& name)
{
    QImage shot;
    const bool found = QTest::qWaitFor(
        [&] {
            shot = screenshot();
            return !shot.isNull() && showsIn(shot, widget.grab().toImage());
        },
        kDeadlineMs);
    const QString folder = QStringLiteral(ORAVEL_ARTIFACTS_DIR);
    EXPECT_TRUE(QDir().mkpath(folder));
    EXPECT_TRUE(shot.save(folder + "/" + name));
    return found;
}

TEST(Wayland, TheFirstStartShowsTheDialogThenTheMainWindowAtItsFixedSize)
{
    ASSERT_EQ(QGuiApplication::platformName(), QStringLiteral("wayland"));
    const TempDir home;
    setenv("HOME", home.path().c_str(), 1);
    setenv("XDG_CONFIG_HOME", home.file("config").c_str(), 1);
    // No sound device of the machine's: the rig's null one, no sound server.
    setenv("ALSA_CONFIG_PATH", ORAVEL_RIG_CONFIG, 1);
    setenv("PULSE_SERVER", ("unix:" + home.file("no-server")).c_str(), 1);

    bool dialogShown = false;
    bool mainShown = false;
    QPointer<ConfigDialog> shownDialog;
    OnModal<ConfigDialog> dialog([&](ConfigDialog* form) {
        shownDialog = form;
        ASSERT_TRUE(QTest::qWaitForWindowExposed(form));
        EXPECT_EQ(form->windowTitle(), QStringLiteral("Configuraciones"));
        dialogShown = shown(*form, QStringLiteral("wayland-first-start.png"));
        EXPECT_TRUE(dialogShown) << "weston does not show the dialog as drawn";
        QTest::keyClick(form, Qt::Key_Return);
    });
    const int status = RunOravel(*static_cast<Application*>(qApp), [&](MainWindow& window) {
        QTimer::singleShot(0, &window, [&] {
            const bool up = QTest::qWaitFor(
                [&] {
                    return dialog.ran() && (!shownDialog || !shownDialog->isVisible()) &&
                           window.windowHandle() && window.windowHandle()->isExposed();
                },
                2 * kDeadlineMs);
            if (up) {
                const int menu = window.menuBar()->height();
                EXPECT_EQ(window.size(), QSize(265, menu + 111));
                EXPECT_EQ(window.minimumSize(), window.maximumSize()) << "the size is not fixed";
                EXPECT_EQ(window.windowHandle()->geometry().size(), window.size());
                mainShown = shown(window, QStringLiteral("wayland-main.png"));
                EXPECT_TRUE(mainShown) << "weston does not show the main window as drawn";
            }
            window.close();
        });
    });
    EXPECT_EQ(status, 0);
    EXPECT_TRUE(dialogShown);
    EXPECT_TRUE(mainShown);
}

} // namespace

int main(int argc, char** argv)
{
    SessionEnd::blockSignals();
    qputenv("QT_QPA_PLATFORM", "wayland");
    Application app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
