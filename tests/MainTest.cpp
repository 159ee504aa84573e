// The main window through its real widgets, offscreen, on simulated devices.

#include "Audio.h"
#include "SettingsStore.h"
#include "TestSupport.h"
#include "qt/Application.h"
#include "qt/ConfigDialog.h"
#include "qt/MainWindow.h"
#include "qt/RadioGroup.h"
#include "qt/SessionEnd.h"
#include "qt/Shape.h"
#include "sim/SimDriver.h"

#include <QDir>
#include <QElapsedTimer>
#include <QFontInfo>
#include <QGroupBox>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMenuBar>
#include <QMessageBox>
#include <QPointer>
#include <QPushButton>
#include <QRadioButton>
#include <QSignalSpy>
#include <QStyle>
#include <QTest>
#include <QTimer>
#include <QToolButton>
#include <QWindow>

#include "FormFixture.h"
#include "GuiSupport.h"
#include "LayoutCases.h"
#include "StoredSettings.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <ostream>
#include <unistd.h>

namespace
{

// The two fills the tests compare Shape1 with. Green is (0, 128, 0), not Qt::green, which is (0,
// 255, 0) and would not compare equal.
const QColor red(255, 0, 0);
const QColor green(0, 128, 0);

// The real Qt windows over the private registry, folder and simulated input
// device the logic's tests use.
class MainWindowTest : public FormPlatform
{
protected:
    // The windows are made before the test body but not shown, so that a test can still store its
    // settings: they are read at the first showing.
    void SetUp() override { makeWindows(); }
    // The main window was built on a reference to the dialog, so it has to go first. Left to the
    // members' own destruction the order would be the reverse: form2 is declared after form1 and
    // would be destroyed before it.
    void TearDown() override
    {
        form1.reset();
        form2.reset();
    }

    // The windows as the program makes them: the dialog, which opens the
    // settings store, then the main window over it.
    void makeWindows()
    {
        // A second call destroys the old main window before it builds a new one over the same
        // dialog, so that two never share it. The spy is replaced too and counts from zero for the
        // new window.
        form1.reset();
        if (!form2) form2 = std::make_unique<ConfigDialog>();
        form1 = std::make_unique<MainWindow>(*form2);
        closedSpy = std::make_unique<QSignalSpy>(form1.get(), &MainWindow::closed);
    }

    // Tests pass this one path to storeSettings, deliver and expectCompleteWav, so the file they
    // check is the one the window was told to write.
    std::string take() const { return file("toma.wav"); }
    // Shows the main window (its first showing reads the settings) and gives
    // it the keyboard.
    void show()
    {
        // The first showing may open the dialog or a box and then returns after that has closed,
        // so a test that expects one sets up its watcher before this call. A failed ASSERT here
        // leaves this helper but not the test that called it.
        form1->show();
        form1->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form1.get()));
        ASSERT_TRUE(audioMade());
    }
    // The component comes just after the window's first paint.
    bool audioMade()
    {
        // Waiting this way runs the event loop, which the component needs to be made at all. The
        // result is false after kDeadlineMs, 10 seconds, instead of a hang.
        return QTest::qWaitFor([this] { return form1->form().Audio1 != nullptr; }, kDeadlineMs);
    }
    // The key goes to whichever widget has the focus, so one of the program's windows must be
    // active and the test chooses the widget beforehand.
    void pressEnter() { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return); }
    bool lampGreen()
    {
        // The events handled during the wait let the window's timer and the delivered input do
        // their work; the colour is looked at again until it matches or the deadline passes.
        return QTest::qWaitFor([this] { return form1->Shape1->brushColor() == green; },
                               kDeadlineMs);
    }
    // This overload hides the base's two-argument one, so the call has to name FormPlatform to
    // reach it.
    void deliver(int blocks) { ASSERT_TRUE(FormPlatform::deliver(take(), blocks)); }
    // The window is its client area of 265 x 111 under the menu bar, in the
    // widget and in the window the screen shows.
    void expectFixedSize(const char* when)
    {
        SCOPED_TRACE(when);
        // The menu bar's height depends on style and font, so it is measured. With a bar 22 pixels
        // high, for example, the window must be 265 x 133 and its central widget must start at (0,
        // 22).
        const int menu = form1->menuBar()->height();
        const QSize size(265, menu + 111);
        EXPECT_EQ(form1->size(), size);
        EXPECT_EQ(form1->centralWidget()->geometry(), QRect(0, menu, 265, 111));
        // A widget has no window handle until its native window is created, so before that only
        // the widget's own sizes are checked.
        if (const QWindow* window = form1->windowHandle()) {
            EXPECT_EQ(window->geometry().size(), size);
        }
    }
    void screenshot(const char* name)
    {
        const QString folder = QStringLiteral(ORAVEL_ARTIFACTS_DIR);
        ASSERT_TRUE(QDir().mkpath(folder));
        const QImage shot = form1->grab().toImage();
        // Checked after the grab, so that a layout pass caused by drawing the window cannot change
        // the client area unnoticed.
        EXPECT_EQ(form1->centralWidget()->size(), QSize(265, 111));
        EXPECT_TRUE(shot.save(folder + "/main-" + name + ".png"));
    }

    std::unique_ptr<MainWindow> form1;
    std::unique_ptr<ConfigDialog> form2;
    std::unique_ptr<QSignalSpy> closedSpy;
};

// --- the window ---

TEST_F(MainWindowTest, LayoutTextsAndFonts)
{
    storeSettings(take(), 1, 400);
    show();
    MainWindow& f = *form1;
    EXPECT_EQ(f.windowTitle(), "Oravel");
    EXPECT_EQ(f.centralWidget()->size(), QSize(form1ClientWidth, form1ClientHeight));
    EXPECT_EQ(f.minimumSize(), f.maximumSize()) << "the window can be resized";
    EXPECT_FALSE(f.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(f.windowFlags() & Qt::WindowMinimizeButtonHint);
    // QRect::bottom() is the last row inside the rectangle, hence the 1: a bar 22 high at the top
    // ends at row 21 and the client area begins at 22.
    EXPECT_EQ(f.menuBar()->geometry().bottom() + 1, f.centralWidget()->geometry().top());

    for (const ControlCase& c : form1Controls) {
        SCOPED_TRACE(c.name);
        auto* widget = f.Client->findChild<QWidget*>(c.name);
        ASSERT_NE(widget, nullptr);
        // The table counts from the client area, but a widget's own position counts from its
        // parent. Label1, expected at (16, 32), is a child of GroupBox1 at (8, 8), so its own
        // position is (8, 24); mapTo adds the parent's offset back.
        const QRect inClient(widget->mapTo(f.Client, QPoint()), widget->size());
        EXPECT_EQ(inClient.topLeft(), QPoint(c.left, c.top));
        EXPECT_EQ(inClient.height(), c.height);
        if (c.label)
            EXPECT_GE(inClient.width(), c.width);
        else
            EXPECT_EQ(inClient.width(), c.width);
    }
    EXPECT_EQ(f.Label1->parentWidget(), f.GroupBox1);

    EXPECT_EQ(f.Button1->text(), "&Iniciar");
    EXPECT_EQ(f.GroupBox1->title(), "Estado");
    EXPECT_EQ(f.Label1->text(), "Inactivo...");
    EXPECT_EQ(f.Label2->text(), "Hablar");
    EXPECT_EQ(f.RadioGroup1->title(), "Freq. de muestreo:");
    ASSERT_EQ(f.RadioGroup1->count(), 3);
    EXPECT_EQ(f.RadioGroup1->button(0)->text(), "11025 Hz");
    EXPECT_EQ(f.RadioGroup1->button(1)->text(), "16000 Hz");
    EXPECT_EQ(f.RadioGroup1->button(2)->text(), "22050 Hz");
    EXPECT_EQ(f.Shape1->brushColor(), red);
    EXPECT_EQ(f.Shape1->penWidth(), 2);
    EXPECT_EQ(f.Archivo1->title(), "&Archivo");
    EXPECT_EQ(f.Archivo1->actions().value(0), f.Salir1);
    EXPECT_EQ(f.Salir1->text(), "&Salir");
    EXPECT_EQ(f.Opciones1->title(), "&Opciones");
    EXPECT_EQ(f.Opciones1->actions().value(0), f.Configuraciones1);
    EXPECT_EQ(f.Configuraciones1->text(), "&Configuraciones");
    EXPECT_FALSE(f.Timer1->isActive());

    const struct {
        QWidget* widget;
        int pixelSize;
        bool bold;
    } fonts[] = {
        {&f, 11, false}, {f.Button1, 11, false}, {f.Label1, 19, true}, {f.Label2, 16, true}};
    for (const auto& c : fonts) {
        const QString name = c.widget->objectName();
        // QFont::family() answers the family asked for, not the one found, so this holds on a
        // machine without that font.
        EXPECT_EQ(c.widget->font().family(), "MS Sans Serif") << name.toStdString();
        // pixelSize() is -1 for a font set in points, so this also checks that the size was given
        // in pixels and does not change with the screen's resolution.
        EXPECT_EQ(c.widget->font().pixelSize(), c.pixelSize) << name.toStdString();
        EXPECT_EQ(c.widget->font().bold(), c.bold) << name.toStdString();
    }
    EXPECT_EQ(f.style()->name(), "windows");
    // The program's icon, at every size window managers ask for.
    QList<QSize> iconSizes = f.windowIcon().availableSizes();
    // Sorted so that the comparison does not depend on the order in which the icon lists its
    // sizes. The expected ones are square and differ in width, so the width is enough as a key.
    std::sort(iconSizes.begin(), iconSizes.end(),
              [](const QSize& a, const QSize& b) { return a.width() < b.width(); });
    EXPECT_EQ(iconSizes,
              QList<QSize>({{16, 16}, {24, 24}, {32, 32}, {48, 48}, {64, 64}, {128, 128}}));
    // The menu bar's extension button, which shows when the menus do not
    // fit, has its style's icon when drawn.
    const auto* extension = f.MainMenu1->findChild<QToolButton*>("qt_menubar_ext_button");
    ASSERT_NE(extension, nullptr);
    EXPECT_FALSE(extension->icon().pixmap(16, 16).isNull());

    // The lamp is drawn: its middle in the fill, its rim in the outline.
    const QImage lamp = f.Shape1->grab().toImage();
    // The shape is 20 x 20, so (10, 10) is its middle and (10, 0) the top of its rim, which the
    // pen, 2 wide, covers.
    EXPECT_EQ(QColor(lamp.pixel(10, 10)), red);
    EXPECT_EQ(QColor(lamp.pixel(10, 0)), QColor(Qt::black));
    screenshot("idle");
}

TEST_F(MainWindowTest, IsCentredWhenFirstShown)
{
    storeSettings(take(), 1, 400);
    show();
    const QRect screen = form1->screen()->geometry();
    // Centres are rounded to whole pixels, hence the tolerance. On a screen 800 wide the centre is
    // 399; a window 265 wide placed at 267 or 268 has its own at 399 or 400.
    EXPECT_NEAR(form1->geometry().center().x(), screen.center().x(), 2);
    EXPECT_NEAR(form1->geometry().center().y(), screen.center().y(), 2);
}

// --- the keyboard ---

// Tab and Shift+Tab from the button both land on the group's checked item, or
// on its first one when none is; the group is one stop, and an arrow moves
// its stop with the choice.
TEST_F(MainWindowTest, TheRadioGroupIsOneTabStopEnteredOnItsCheckedItem)
{
    storeSettings(take(), 1, 400);
    show();
    RadioGroup& group = *form1->RadioGroup1;
    // Each entry starts from Button1, outside the group, so the result shows where the group lets
    // the focus in and not where it was left.
    const auto entered = [&](Qt::Key key) {
        form1->Button1->setFocus();
        QTest::keyClick(form1->Button1, key);
        return QApplication::focusWidget();
    };
    // The -1, nothing checked, comes right after 2: a tab stop left behind on the last item would
    // then be found there instead of on the first.
    for (const int index : {1, 0, 2, -1}) {
        SCOPED_TRACE(index);
        form1->form().SetRadioGroupIndex(index);
        // For -1 the maximum is 0, so the first item is expected; for 0 to 2 it is the checked
        // item itself.
        QRadioButton* entry = group.button(std::max(index, 0));
        EXPECT_EQ(entered(Qt::Key_Tab), entry);
        QTest::keyClick(entry, Qt::Key_Tab);
        EXPECT_EQ(QApplication::focusWidget(), form1->Button1) << "more than one stop";
        EXPECT_EQ(entered(Qt::Key_Backtab), entry);
    }
    form1->form().SetRadioGroupIndex(1);
    // Down moves from item 1 to item 2. The form's index and the next entry by Tab are both
    // checked, since the choice and the tab stop must move together.
    QTest::keyClick(entered(Qt::Key_Tab), Qt::Key_Down);
    EXPECT_EQ(form1->form().RadioGroupIndex(), 2);
    EXPECT_EQ(entered(Qt::Key_Tab), group.button(2));
    // A click chooses and moves the stop too.
    QTest::mouseClick(group.button(0), Qt::LeftButton);
    EXPECT_EQ(entered(Qt::Key_Backtab), group.button(0));
}

TEST_F(MainWindowTest, F10AndAltWithTheMenusLetterOpenTheMenuButNotDuringATake)
{
    storeSettings(take(), 1, 60000);
    show();
    const struct {
        QKeyCombination key;
        QMenu* opens;
    } cases[] = {
        {Qt::Key_F10, form1->Archivo1},
        {Qt::ALT | Qt::Key_A, form1->Archivo1},
        {Qt::ALT | Qt::Key_O, form1->Opciones1},
    };
    // The idle round has to come first: a take has no way back to idle, as a second press of the
    // button closes the window. While taking, the same keys must open nothing.
    for (const bool taking : {false, true}) {
        if (taking) QTest::mouseClick(form1->Button1, Qt::LeftButton);
        for (const auto& c : cases) {
            SCOPED_TRACE(QKeySequence(c.key).toString().toStdString() + (taking ? " taking" : ""));
            form1->Button1->setFocus();
            QTest::keyClick(form1->Button1, c.key.key(), c.key.keyboardModifiers());
            EXPECT_EQ(QApplication::activePopupWidget(), taking ? nullptr : c.opens);
            // Escape closes the menu, then leaves the menu bar: the focus is
            // back where it was.
            if (QWidget* popup = QApplication::activePopupWidget())
                QTest::keyClick(popup, Qt::Key_Escape);
            if (QApplication::focusWidget() == form1->MainMenu1)
                QTest::keyClick(form1->MainMenu1, Qt::Key_Escape);
            EXPECT_EQ(QApplication::activePopupWidget(), nullptr);
            EXPECT_EQ(QApplication::focusWidget(), form1->Button1);
        }
    }
}

// The focus comes back to the control that had it once a box or the dialog
// the window opened has closed, in the window that is active again.
TEST_F(MainWindowTest, TheFocusComesBackAfterEveryBoxAndTheDialog)
{
    storeSettings(take(), 1, 60);
    show();
    {
        SCOPED_TRACE("the settings dialog, by its menu's keys from the radio group");
        QRadioButton* radio = form1->RadioGroup1->button(1);
        radio->setFocus();
        // The watcher must exist before the keys are sent: the dialog runs its own event loop
        // inside keyClick, which returns only when the dialog has closed, and it is the watcher's
        // timer firing in that loop that closes it.
        OnModal<ConfigDialog> cancel(
            [](ConfigDialog* dialog) { QTest::keyClick(dialog, Qt::Key_Escape); });
        QTest::keyClick(radio, Qt::Key_O, Qt::AltModifier);
        ASSERT_EQ(QApplication::activePopupWidget(), form1->Opciones1);
        // In an open menu the underlined letter alone chooses the item, without Alt.
        QTest::keyClick(form1->Opciones1, Qt::Key_C);
        ASSERT_TRUE(cancel.ran());
        // The focus returns with the window's activation, which arrives as an event, so it is
        // waited for.
        EXPECT_TRUE(QTest::qWaitFor([&] { return radio->hasFocus(); }, kDeadlineMs));
        EXPECT_EQ(QApplication::activeWindow(), form1.get());
    }
    {
        SCOPED_TRACE("the box of a refused start");
        sim->failNext("waveInOpen", MMSYSERR_ALLOCATED);
        form1->Button1->setFocus();
        // Declared in the inner block, so its timer ends with the block and cannot answer a later
        // box.
        BoxWatch box;
        QTest::keyClick(form1->Button1, Qt::Key_Return);
        ASSERT_TRUE(box.shown());
        EXPECT_TRUE(QTest::qWaitFor([&] { return form1->Button1->hasFocus(); }, kDeadlineMs));
        EXPECT_EQ(QApplication::activeWindow(), form1.get());
    }
}

// --- start-up ---

TEST_F(MainWindowTest, FirstStartShowsTheDialogFirstAndCancelKeepsTheDefaults)
{
    // Starts as true, so that only a look taken while the dialog is up can make it false.
    bool mainWindowUp = true;
    OnModal<ConfigDialog> cancel([&](ConfigDialog* dialog) {
        // The native window is asked because a QWidget already counts as visible during its show
        // event, before anything is on the screen.
        mainWindowUp = form1->windowHandle() && form1->windowHandle()->isVisible();
        expectFixedSize("while the dialog is up");
        QTest::mouseClick(dialog->BitBtn2, Qt::LeftButton);
    });
    // Called directly, as the helper would also wait for the window to be active. It returns once
    // the dialog has been cancelled.
    form1->show();
    ASSERT_TRUE(cancel.ran());
    EXPECT_FALSE(mainWindowUp) << "the main window came up before the dialog";
    EXPECT_TRUE(form1->isVisible());
    expectFixedSize("when it appears");
    EXPECT_EQ(form1->form().GetWaveFileName(), home() + "/Sonido.wav");
    EXPECT_EQ(form1->RadioGroup1->itemIndex(), 1);
    ASSERT_TRUE(audioMade());
    EXPECT_EQ(form1->form().Audio1->Recorder->SampleRate(), 16000);
    EXPECT_EQ(form1->form().TimerInterval(), 400);
    // Reading back the fallback proves that cancelling stored no file name: the defaults above are
    // in the form only.
    EXPECT_EQ(store().ReadText("Default", "FileName", "<none>"), "<none>");
}

TEST_F(MainWindowTest, TheRadioGroupShowsTheIndexAndTellsTheUsersChoice)
{
    storeSettings(take(), 0, 400);
    show();
    RadioGroup& group = *form1->RadioGroup1;
    // Set from the program, the index must reach the buttons. For -1 no i equals the index, so the
    // loop below expects each button to be unchecked.
    for (const int index : {1, -1, 2}) {
        SCOPED_TRACE(index);
        form1->form().SetRadioGroupIndex(index);
        EXPECT_EQ(group.itemIndex(), index);
        for (int i = 0; i < group.count(); ++i)
            EXPECT_EQ(group.button(i)->isChecked(), i == index);
    }
    QTest::mouseClick(group.button(0), Qt::LeftButton);
    EXPECT_EQ(group.itemIndex(), 0);
    EXPECT_EQ(form1->form().RadioGroupIndex(), 0);
    // The click goes past the group to the recorder: item 0 is 11025 Hz.
    EXPECT_EQ(form1->form().Audio1->Recorder->SampleRate(), 11025);
}

TEST_F(MainWindowTest, AnErrorBoxAtTheFirstShowingKeepsTheWindowsSize)
{
    storeSettings(take(), 2, 250);
    // Written after storeSettings, so that this number is what stays under the name. Reading it
    // fails on its type, as the box's text says, not on its value.
    storeDword("SampleRate", 7);
    // The watch is set before show(), because the box comes up during the first showing; the size
    // is measured while it is still open.
    BoxWatch box(nullptr, [this] { expectFixedSize("while the box is up"); });
    show();
    ASSERT_TRUE(box.shown());
    expectFixedSize("after the box");
    EXPECT_EQ(box.text, "Invalid data type for 'SampleRate'");
    EXPECT_EQ(box.title, "Oravel");
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    EXPECT_TRUE(form1->isVisible());
}

// --- one recording ---

TEST_F(MainWindowTest, EnterStartsTheTakeAndEnterAgainEndsItWithACompleteFile)
{
    storeSettings(take(), 1, 60);
    show();
    // Enter presses the button wherever the focus is.
    form1->RadioGroup1->button(0)->setFocus();
    ASSERT_TRUE(QTest::qWaitFor([&] { return form1->RadioGroup1->button(0)->hasFocus(); }));
    pressEnter();

    EXPECT_EQ(form1->Button1->text(), "&Detener");
    EXPECT_FALSE(form1->Archivo1->menuAction()->isEnabled());
    EXPECT_FALSE(form1->Opciones1->menuAction()->isEnabled());
    EXPECT_FALSE(form1->RadioGroup1->isEnabled());
    // The take has started but no input has come yet: the timer runs while the lamp and the label
    // still look idle. They change only after the blocks delivered below, and by then the timer
    // has stopped.
    EXPECT_TRUE(form1->Timer1->isActive());
    EXPECT_EQ(form1->Shape1->brushColor(), red);
    EXPECT_EQ(form1->Label1->text(), "Inactivo...");
    EXPECT_TRUE(sim->hasOpenInput());
    EXPECT_EQ(sim->lastInputFormat().nSamplesPerSec, 16000u);
    screenshot("waiting");

    deliver(3);
    ASSERT_TRUE(lampGreen());
    EXPECT_EQ(form1->Label1->text(), "Grabando...");
    EXPECT_GE(form1->Label1->width(), form1->Label1->sizeHint().width()) << "text cut off";
    EXPECT_FALSE(form1->Timer1->isActive());
    EXPECT_EQ(form1->Button1->text(), "&Detener");
    screenshot("speaking");

    form1->Button1->setFocus();
    pressEnter();
    EXPECT_FALSE(form1->isVisible());
    EXPECT_EQ(closedSpy->count(), 1);
    EXPECT_FALSE(sim->hasOpenInput());
    // The file is read after the input has closed and must hold exactly the three delivered blocks
    // at the rate of item 1.
    expectCompleteWav(take(), 16000, captured(3 * kBlock));
    // There is no way back: the window keeps its recording look.
    EXPECT_FALSE(form1->RadioGroup1->isEnabled());
    EXPECT_EQ(form1->Shape1->brushColor(), green);
}

TEST_F(MainWindowTest, ARefusedStartIsToldInItsBoxAndTheLampStaysRed)
{
    storeSettings(take(), 1, 60);
    show();
    sim->failNext("waveInOpen", MMSYSERR_ALLOCATED);
    BoxWatch box;
    QTest::mouseClick(form1->Button1, Qt::LeftButton);
    ASSERT_TRUE(box.shown());
    EXPECT_EQ(box.text, "No se pudo abrir dispositivo de grabación!");
    EXPECT_EQ(box.title, "¡Error!");
    EXPECT_EQ(box.icon, QMessageBox::Information);
    EXPECT_EQ(box.buttons, QMessageBox::Ok);
    // A refused start does not put the window back: it looks as it does during a take, and the
    // next press of the button closes it.
    EXPECT_EQ(form1->Button1->text(), "&Detener");
    EXPECT_FALSE(form1->RadioGroup1->isEnabled());
    EXPECT_FALSE(form1->Opciones1->menuAction()->isEnabled());
    EXPECT_FALSE(form1->Archivo1->menuAction()->isEnabled());
    // Past the delay the lamp is still red.
    EXPECT_FALSE(QTest::qWaitFor([this] { return form1->Shape1->brushColor() != red; },
                                 10 * form1->form().TimerInterval()));
    EXPECT_EQ(form1->Label1->text(), "Inactivo...");
    // No box is expected here, but the watcher would answer one, so that a wrong box fails the
    // test instead of blocking the click.
    BoxWatch noBox;
    QTest::mouseClick(form1->Button1, Qt::LeftButton);
    EXPECT_FALSE(noBox.shown()) << noBox.text.toStdString();
    EXPECT_FALSE(form1->isVisible());
    EXPECT_EQ(closedSpy->count(), 1);
}

TEST_F(MainWindowTest, StopFailingShowsTheWarningAndStillCloses)
{
    storeSettings(take(), 1, 60);
    show();
    QTest::mouseClick(form1->Button1, Qt::LeftButton);
    ASSERT_TRUE(sim->hasOpenInput());
    deliver(1);
    // Set after the take has started and its block has arrived, so that the failure meets the
    // reset made by the stop.
    sim->failNext("waveInReset", MMSYSERR_ERROR);
    BoxWatch box;
    QTest::mouseClick(form1->Button1, Qt::LeftButton);
    ASSERT_TRUE(box.shown());
    EXPECT_EQ(box.text, "No se pudo detener la grabación!");
    EXPECT_EQ(box.title, "¡Error!");
    EXPECT_EQ(box.icon, QMessageBox::Warning);
    EXPECT_EQ(box.buttons, QMessageBox::Ok);
    EXPECT_FALSE(form1->isVisible());
    EXPECT_EQ(closedSpy->count(), 1);
}

// --- the end of the session ---

TEST_F(MainWindowTest, TerminationSignalEndsTheSessionWithACompleteFile)
{
    storeSettings(take(), 1, 60);
    show();
    // Made on the stack after the window, so it is gone before TearDown destroys the window it was
    // given.
    SessionEnd sessionEnd(form1.get());
    ASSERT_TRUE(sessionEnd.watchingSignals());
    QSignalSpy ended(&sessionEnd, &SessionEnd::ended);
    QTest::mouseClick(form1->Button1, Qt::LeftButton);
    deliver(3);
    // Blocked in main(): it waits for the watcher.
    ASSERT_EQ(raise(SIGTERM), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended.count() == 1; }, kDeadlineMs));
    // The component is already destroyed when ended has been counted, so the file checked below is
    // as the session's end left it.
    EXPECT_EQ(form1->form().Audio1, nullptr);
    EXPECT_FALSE(form1->isVisible());
    EXPECT_EQ(closedSpy->count(), 1);
    expectCompleteWav(take(), 16000, captured(3 * kBlock));
}

} // namespace

int main(int argc, char** argv)
{
    // As the program does: the session-end signals wait for their watcher.
    SessionEnd::blockSignals();
    // Set before the Application is made, since Qt picks its platform in that constructor. A value
    // from outside is kept, so the tests can also run on a real screen.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    Application app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Oravel"));
    ::testing::InitGoogleTest(&argc, argv);
    // The application object has to outlive the tests, because their fixtures create widgets and
    // no widget may exist without it.
    return RUN_ALL_TESTS();
}
