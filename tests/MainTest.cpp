// The main window through its real widgets, offscreen, on simulated devices.

#include "Main.h"
#include "Application.h"
#include "Audio.h"
#include "Config.h"
#include "Pattern.h"
#include "RadioGroup.h"
#include "SessionEnd.h"
#include "SettingsStore.h"
#include "Shape.h"
#include "TempDir.h"
#include "TestSupport.h"
#include "posix/FileDescriptor.h"
#include "services/Registry.h"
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
#include <QWindow>

#include "GuiSupport.h"
#include "StoredSettings.h"

#include <gtest/gtest.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <ostream>
#include <sys/file.h>
#include <unistd.h>

namespace
{

constexpr std::size_t kBlock = 8192; // 8-bit mono, 8192 samples
const QColor red(255, 0, 0);
const QColor green(0, 128, 0);

// The file is a complete 8-bit mono WAV at `rate` holding exactly `data`.
void expectCompleteWav(const std::string& path, std::uint32_t rate, const std::string& data)
{
    ASSERT_TRUE(std::filesystem::exists(path)) << path;
    const std::string file = readFile(path);
    ASSERT_EQ(file.size(), 44 + data.size());
    EXPECT_EQ(file.substr(0, 4), "RIFF");
    EXPECT_EQ(le32(file, 4), file.size() - 8);
    EXPECT_EQ(le32(file, 24), rate);
    EXPECT_EQ(le32(file, 40), data.size());
    EXPECT_TRUE(file.compare(44, std::string::npos, data) == 0) << "the data is not the input";
}

QString radioText(const RadioGroup* group)
{
    const int index = group->itemIndex();
    return index < 0 ? QString() : group->button(index)->text();
}

class MainWindow : public ::testing::Test
{
protected:
    void SetUp() override
    {
        std::filesystem::create_directories(home());
        setenv("HOME", home().c_str(), 1);
        setenv("XDG_CONFIG_HOME", m_dir.file("config").c_str(), 1);
        sim->setSignal(SimDriver::bufferSignal(input));
        m_previous = installWaveDriver(sim);
        makeWindows();
    }
    void TearDown() override
    {
        Form1 = nullptr;
        form1.reset();
        Form2 = nullptr;
        form2.reset();
        installWaveDriver(m_previous);
    }

    // The windows as the program makes them: the main window first.
    void makeWindows()
    {
        Form1 = nullptr;
        form1.reset();
        form1 = std::make_unique<TForm1>();
        Form1 = form1.get();
        if (!form2) {
            form2 = std::make_unique<TForm2>();
            Form2 = form2.get();
        }
        closedSpy = std::make_unique<QSignalSpy>(form1.get(), &TForm1::closed);
    }

    std::string home() const { return m_dir.file("home"); }
    // What else is in the take's folder.
    std::vector<std::string> besideTheTake() const
    {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator(m_dir.path())) {
            const std::string name = entry.path().filename().string();
            if (name != "home" && name != "config" && name != "toma.wav") names.push_back(name);
        }
        return names;
    }
    std::string take() const { return m_dir.file("toma.wav"); }

    TSettingsStore& store()
    {
        if (!m_store) m_store = std::make_unique<TSettingsStore>("Oravel");
        return *m_store;
    }
    void storeSettings(const std::string& fileName, int rate, int interval)
    {
        store().WriteText("Default", "FileName", fileName);
        store().WriteNumber("Default", "SampleRate", rate);
        store().WriteNumber("Default", "Interval", interval);
    }
    // Shows the main window (its first showing reads the settings) and gives
    // it the keyboard.
    void show()
    {
        form1->show();
        form1->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(form1.get()));
        ASSERT_TRUE(audioMade());
    }
    // The component comes just after the window's first paint.
    bool audioMade()
    {
        return QTest::qWaitFor([this] { return form1->Audio1 != nullptr; }, kDeadlineMs);
    }
    void pressEnter() { QTest::keyClick(QApplication::focusWidget(), Qt::Key_Return); }
    bool lampGreen()
    {
        return QTest::qWaitFor([this] { return form1->Shape1->brushColor() == green; },
                               kDeadlineMs);
    }
    std::string captured(std::size_t blocks) const
    {
        return std::string(input.begin(), input.begin() + blocks * kBlock);
    }
    void deliver(int blocks)
    {
        for (int i = 0; i < blocks; ++i) {
            const int added = sim->calls("waveInAddBuffer");
            ASSERT_TRUE(sim->deliverNextBlock());
            // The block goes back to the driver through the main thread.
            ASSERT_TRUE(QTest::qWaitFor([&] { return sim->calls("waveInAddBuffer") > added; },
                                        kDeadlineMs));
        }
    }
    // The window is its client area of 265 x 111 under the menu bar, in the
    // widget and in the window the screen shows.
    void expectFixedSize(const char* when)
    {
        SCOPED_TRACE(when);
        const int menu = form1->menuBar()->height();
        const QSize size(265, menu + 111);
        EXPECT_EQ(form1->size(), size);
        EXPECT_EQ(form1->centralWidget()->geometry(), QRect(0, menu, 265, 111));
        if (const QWindow* window = form1->windowHandle()) {
            EXPECT_EQ(window->geometry().size(), size);
        }
    }
    void screenshot(const char* name)
    {
        const QString folder = QStringLiteral(ORAVEL_ARTIFACTS_DIR);
        ASSERT_TRUE(QDir().mkpath(folder));
        const QImage shot = form1->grab().toImage();
        EXPECT_EQ(form1->centralWidget()->size(), QSize(265, 111));
        EXPECT_TRUE(shot.save(folder + "/main-" + name + ".png"));
    }

    const std::vector<char> input = testPattern(64 * kBlock);
    std::shared_ptr<SimDriver> sim = std::make_shared<SimDriver>();
    std::unique_ptr<TForm1> form1;
    std::unique_ptr<TForm2> form2;
    std::unique_ptr<QSignalSpy> closedSpy;

private:
    TempDir m_dir;
    std::shared_ptr<WaveDriver> m_previous;
    std::unique_ptr<TSettingsStore> m_store;
};

// --- the window ---

TEST_F(MainWindow, LayoutTextsAndFonts)
{
    storeSettings(take(), 1, 400);
    show();
    TForm1& f = *form1;
    EXPECT_EQ(f.windowTitle(), "Oravel");
    EXPECT_EQ(f.centralWidget()->size(), QSize(265, 111));
    EXPECT_EQ(f.minimumSize(), f.maximumSize()) << "the window can be resized";
    EXPECT_FALSE(f.windowFlags() & Qt::WindowMaximizeButtonHint);
    EXPECT_TRUE(f.windowFlags() & Qt::WindowMinimizeButtonHint);
    EXPECT_EQ(f.menuBar()->geometry().bottom() + 1, f.centralWidget()->geometry().top());

    const struct {
        QWidget* widget;
        QRect geometry;
    } controls[] = {
        {f.Button1, {8, 80, 75, 25}},  {f.GroupBox1, {8, 8, 129, 65}},
        {f.Label1, {8, 24, 90, 24}},   {f.RadioGroup1, {144, 8, 113, 65}},
        {f.Shape1, {152, 84, 20, 20}}, {f.Label2, {176, 84, 54, 20}},
    };
    for (const auto& c : controls)
        EXPECT_EQ(c.widget->geometry(), c.geometry) << c.widget->objectName().toStdString();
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
        EXPECT_EQ(c.widget->font().family(), "MS Sans Serif") << name.toStdString();
        EXPECT_EQ(c.widget->font().pixelSize(), c.pixelSize) << name.toStdString();
        EXPECT_EQ(c.widget->font().bold(), c.bold) << name.toStdString();
    }
    EXPECT_EQ(f.style()->name(), "windows");

    // The lamp is drawn: its middle in the fill, its rim in the outline.
    const QImage lamp = f.Shape1->grab().toImage();
    EXPECT_EQ(QColor(lamp.pixel(10, 10)), red);
    EXPECT_EQ(QColor(lamp.pixel(10, 0)), QColor(Qt::black));
    screenshot("idle");
}

TEST_F(MainWindow, IsCentredWhenFirstShown)
{
    storeSettings(take(), 1, 400);
    show();
    const QRect screen = form1->screen()->geometry();
    EXPECT_NEAR(form1->geometry().center().x(), screen.center().x(), 2);
    EXPECT_NEAR(form1->geometry().center().y(), screen.center().y(), 2);
}

// --- start-up ---

TEST_F(MainWindow, FirstStartShowsTheDialogFirstAndCancelKeepsTheDefaults)
{
    bool mainWindowUp = true;
    OnModal<TForm2> cancel([&](TForm2* dialog) {
        mainWindowUp = form1->windowHandle() && form1->windowHandle()->isVisible();
        expectFixedSize("while the dialog is up");
        QTest::mouseClick(dialog->BitBtn2, Qt::LeftButton);
    });
    form1->show();
    ASSERT_TRUE(cancel.ran());
    EXPECT_FALSE(mainWindowUp) << "the main window came up before the dialog";
    EXPECT_TRUE(form1->isVisible());
    expectFixedSize("when it appears");
    EXPECT_EQ(form1->waveFileName(), home() + "/Sonido.wav");
    EXPECT_EQ(form1->RadioGroup1->itemIndex(), 1);
    ASSERT_TRUE(audioMade());
    EXPECT_EQ(form1->Audio1->Recorder->SampleRate(), 16000);
    EXPECT_EQ(form1->Timer1->interval(), 400);
    EXPECT_EQ(store().ReadText("Default", "FileName", "<none>"), "<none>");
}

TEST_F(MainWindow, StoredRateIndexSelectsTheRate)
{
    const struct {
        int stored;
        QString shown;
        int rate;
    } cases[] = {
        {0, "11025 Hz", 11025}, {1, "16000 Hz", 16000}, {2, "22050 Hz", 22050},
        {5, "22050 Hz", 22050}, {-1, "", 16000},        {-7, "", 16000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        storeSettings(take(), c.stored, 250);
        makeWindows();
        show();
        EXPECT_EQ(radioText(form1->RadioGroup1), c.shown);
        EXPECT_EQ(form1->Audio1->Recorder->SampleRate(), c.rate);
        EXPECT_EQ(form1->Audio1->Player->SampleRate(), c.rate);
        EXPECT_EQ(form1->Timer1->interval(), 250);
    }
}

TEST_F(MainWindow, RadioGroupIndexFromCode)
{
    storeSettings(take(), 0, 400);
    show();
    RadioGroup& group = *form1->RadioGroup1;
    QSignalSpy clicks(&group, &RadioGroup::clicked);
    const struct {
        int set;
        int index;
        int clicks;
    } steps[] = {
        {1, 1, 1},   {1, 1, 0}, {7, 2, 1},   {3, 2, 0},
        {-1, -1, 0}, {0, 0, 1}, {-5, -1, 0}, {-1, -1, 0},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.set);
        clicks.clear();
        group.setItemIndex(s.set);
        EXPECT_EQ(group.itemIndex(), s.index);
        EXPECT_EQ(clicks.count(), s.clicks);
        for (int i = 0; i < group.count(); ++i)
            EXPECT_EQ(group.button(i)->isChecked(), i == s.index);
    }
    // A user's click on another item is a click too.
    clicks.clear();
    QTest::mouseClick(group.button(2), Qt::LeftButton);
    EXPECT_EQ(group.itemIndex(), 2);
    EXPECT_EQ(clicks.count(), 1);
    EXPECT_EQ(form1->Audio1->Recorder->SampleRate(), 22050);
}

TEST_F(MainWindow, AStoredValueOfTheWrongTypeStopsLoadingThere)
{
    const struct {
        const char* ident;
        std::string fileName;
        int index;
    } cases[] = {
        {"FileName", "", -1},
        {"SampleRate", "<take>", -1},
        {"Interval", "<take>", 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ident);
        storeSettings(take(), 2, 250);
        storeDword(c.ident, 7);
        makeWindows();
        BoxWatch box(nullptr, [this] { expectFixedSize("while the box is up"); });
        OnModal<TForm2> noDialog([](TForm2* dialog) { dialog->reject(); });
        show();
        ASSERT_TRUE(box.shown());
        expectFixedSize("after the box");
        // "'" sorts below ".", so the box adds no full stop.
        EXPECT_EQ(box.text, QString("Invalid data type for '%1'").arg(c.ident));
        EXPECT_EQ(box.title, "Oravel");
        EXPECT_EQ(box.icon, QMessageBox::Critical);
        EXPECT_FALSE(noDialog.ran());
        EXPECT_EQ(form1->waveFileName(), c.fileName == "<take>" ? take() : c.fileName);
        EXPECT_EQ(form1->RadioGroup1->itemIndex(), c.index);
        EXPECT_EQ(form1->Timer1->interval(), 400);
        EXPECT_TRUE(form1->isVisible());
    }
}

TEST_F(MainWindow, AnUnreadableHiveIsReportedAndTheFirstStartPathIsNotTaken)
{
    storeSettings(take(), 2, 250);
    const std::string hive = registryHivePath();
    const std::string junk(4096, 'j');
    std::ofstream(hive, std::ios::binary | std::ios::trunc) << junk;
    BoxWatch box(nullptr, [this] { expectFixedSize("while the box is up"); });
    OnModal<TForm2> noDialog([](TForm2* dialog) { dialog->reject(); });
    show();
    ASSERT_TRUE(box.shown());
    EXPECT_EQ(box.text, "Failed to get data for 'FileName'");
    EXPECT_EQ(box.detail.toStdString(),
              "El registro de configuraciones (" + hive + ") está dañado o no es de Oravel.");
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    EXPECT_FALSE(noDialog.ran()) << "the stored settings were taken for a first start";
    expectFixedSize("after the box");
    EXPECT_EQ(form1->waveFileName(), "");
    EXPECT_EQ(form1->Button1->text(), "&Iniciar");
    EXPECT_TRUE(readFile(hive) == junk);
}

// --- one recording ---

TEST_F(MainWindow, EnterStartsTheTakeAndEnterAgainEndsItWithACompleteFile)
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
    expectCompleteWav(take(), 16000, captured(3));
    // There is no way back: the window keeps its recording look.
    EXPECT_FALSE(form1->RadioGroup1->isEnabled());
    EXPECT_EQ(form1->Shape1->brushColor(), green);
}

TEST_F(MainWindow, ATakeThatCannotRunIsNeverShownAsRunningAndKeepsThePreviousTake)
{
    const std::string previous(16428, 'p');
    const auto refused = [this](const char* service, int skip) {
        return [this, service, skip] {
            sim->failNext(service, MMSYSERR_ALLOCATED, 1, skip);
            return FileDescriptor();
        };
    };
    const struct {
        const char* what;
        bool existing; // a take from an earlier run is at the path
        // Prepares the failure; answers a descriptor to hold until the case ends.
        std::function<FileDescriptor()> prepare;
        bool fileError; // else the start is refused
    } cases[] = {
        {"no device", true, refused("waveInOpen", 0), false},
        {"device refuses a block", true, refused("waveInAddBuffer", 1), false},
        {"no device, nothing there before", false, refused("waveInOpen", 0), false},
        {"file held by another writer", true,
         [this] {
             FileDescriptor held(::open(take().c_str(), O_RDONLY | O_CLOEXEC));
             EXPECT_EQ(::flock(held.get(), LOCK_EX), 0);
             return held;
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::filesystem::remove(take());
        if (c.existing) std::ofstream(take(), std::ios::binary) << previous;
        storeSettings(take(), 1, 60);
        makeWindows();
        show();
        const FileDescriptor held = c.prepare();
        const int opens = sim->calls("waveInOpen");
        BoxWatch box;
        QTest::mouseClick(form1->Button1, Qt::LeftButton);
        ASSERT_TRUE(box.shown());
        if (c.fileError) {
            EXPECT_EQ(box.text, QString::fromStdString("Cannot create file " + take() + "."));
            EXPECT_EQ(box.title, "Oravel");
            EXPECT_EQ(box.icon, QMessageBox::Critical);
            EXPECT_EQ(sim->calls("waveInOpen"), opens);
        } else {
            EXPECT_EQ(box.text, "No se pudo abrir dispositivo de grabación!");
            EXPECT_EQ(box.title, "¡Error!");
            EXPECT_EQ(box.icon, QMessageBox::Information);
        }
        EXPECT_FALSE(sim->hasOpenInput());
        // Waiting otherwise, but never told to speak: past the delay the
        // lamp is still red.
        EXPECT_EQ(form1->Button1->text(), "&Detener");
        EXPECT_FALSE(form1->RadioGroup1->isEnabled());
        EXPECT_FALSE(form1->Opciones1->menuAction()->isEnabled());
        EXPECT_FALSE(form1->Timer1->isActive());
        EXPECT_FALSE(QTest::qWaitFor([this] { return form1->Shape1->brushColor() != red; },
                                     10 * form1->Timer1->interval()));
        EXPECT_EQ(form1->Label1->text(), "Inactivo...");

        // "&Detener" ends the run as before.
        BoxWatch noBox;
        QTest::mouseClick(form1->Button1, Qt::LeftButton);
        EXPECT_FALSE(noBox.shown()) << noBox.text.toStdString();
        EXPECT_FALSE(form1->isVisible());
        if (c.existing) {
            EXPECT_TRUE(readFile(take()) == previous) << "the previous take changed";
        } else {
            EXPECT_FALSE(std::filesystem::exists(take()));
        }
        EXPECT_EQ(besideTheTake(), std::vector<std::string>{});
    }
}

TEST_F(MainWindow, OutputFileInAMissingFolder)
{
    const std::string unwritable = home() + "/no/such/folder/toma.wav";
    storeSettings(unwritable, 1, 60);
    show();
    BoxWatch box;
    QTest::mouseClick(form1->Button1, Qt::LeftButton);
    ASSERT_TRUE(box.shown());
    EXPECT_EQ(box.text, QString::fromStdString("Cannot create file " + unwritable + "."));
    EXPECT_EQ(sim->calls("waveInOpen"), 0);
    EXPECT_EQ(form1->Button1->text(), "&Detener");
    EXPECT_FALSE(form1->Timer1->isActive());
    form1->close();
    EXPECT_FALSE(form1->isVisible());
    EXPECT_FALSE(std::filesystem::exists(unwritable));
}

TEST_F(MainWindow, StopFailingShowsTheWarningAndStillCloses)
{
    storeSettings(take(), 1, 60);
    show();
    QTest::mouseClick(form1->Button1, Qt::LeftButton);
    ASSERT_TRUE(sim->hasOpenInput());
    deliver(1);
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

TEST_F(MainWindow, ATakeThatLostInputSaysHowMuchAfterTheStop)
{
    struct Case {
        std::size_t lostBytes; // at 16000 Hz, 8-bit mono
        const char* text;
    } cases[] = {
        {19200, "Se perdieron 1,2 s de la grabación."},
        {400, "Se perdieron 25 ms de la grabación."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        storeSettings(take(), 1, 60);
        makeWindows();
        show();
        QTest::mouseClick(form1->Button1, Qt::LeftButton);
        deliver(1);
        ASSERT_TRUE(sim->dropInput(c.lostBytes, WAVEIN_LOSS_DROPPED));
        deliver(1);
        BoxWatch box;
        QTest::mouseClick(form1->Button1, Qt::LeftButton);
        ASSERT_TRUE(box.shown());
        EXPECT_EQ(box.text, c.text);
        EXPECT_EQ(box.title, "¡Error!");
        EXPECT_EQ(box.icon, QMessageBox::Warning);
        EXPECT_EQ(box.buttons, QMessageBox::Ok);
        EXPECT_FALSE(form1->isVisible());
        // The take went on: the block after the loss follows the one before it.
        const std::string file = readFile(take());
        ASSERT_EQ(file.size(), 44 + 2 * kBlock);
        EXPECT_EQ(le32(file, 40), 2 * kBlock);
        EXPECT_EQ(file.compare(44 + kBlock, kBlock,
                               std::string(input.begin() + kBlock + c.lostBytes,
                                           input.begin() + 2 * kBlock + c.lostBytes)),
                  0);
    }
}

TEST_F(MainWindow, ATakeWhoseDeviceWasLostSaysSoAtTheStop)
{
    storeSettings(take(), 1, 60);
    show();
    QTest::mouseClick(form1->Button1, Qt::LeftButton);
    deliver(2);
    ASSERT_TRUE(sim->deliverBytes(100));
    ASSERT_TRUE(sim->loseInput());
    ASSERT_TRUE(QTest::qWaitFor([&] { return !form1->Audio1->Recorder->IsOpen; }, kDeadlineMs))
        << "the recorder ends a take whose device is gone";
    BoxWatch box;
    QTest::mouseClick(form1->Button1, Qt::LeftButton);
    ASSERT_TRUE(box.shown());
    EXPECT_EQ(box.text, "La grabación se interrumpió antes de pulsar Detener: el archivo guarda "
                        "lo grabado hasta entonces.");
    EXPECT_EQ(box.title, "¡Error!");
    EXPECT_EQ(box.icon, QMessageBox::Warning);
    EXPECT_FALSE(form1->isVisible());
    expectCompleteWav(take(), 16000, std::string(input.begin(), input.begin() + 2 * kBlock + 100));
}

TEST_F(MainWindow, NoDelayTurnsTheLampGreenAtOnce)
{
    for (const int interval : {0, -5}) {
        SCOPED_TRACE(interval);
        storeSettings(take(), 1, interval);
        makeWindows();
        show();
        QTest::mouseClick(form1->Button1, Qt::LeftButton);
        // Without a pass of the event loop.
        EXPECT_EQ(form1->Shape1->brushColor(), green);
        EXPECT_EQ(form1->Label1->text(), "Grabando...");
        EXPECT_FALSE(form1->Timer1->isActive());
        deliver(2);
        form1->close();
        expectCompleteWav(take(), 16000, captured(2));
    }
}

TEST_F(MainWindow, NoFileNameStartsNothingAndSaysWhatToDo)
{
    OnModal<TForm2> saveEmpty([](TForm2* dialog) {
        dialog->Edit1->clear();
        QTest::mouseClick(dialog->BitBtn1, Qt::LeftButton);
    });
    show();
    ASSERT_TRUE(saveEmpty.ran());
    EXPECT_EQ(form1->waveFileName(), "");
    BoxWatch box;
    QTest::mouseClick(form1->Button1, Qt::LeftButton);
    ASSERT_TRUE(box.shown());
    EXPECT_EQ(box.text, "No hay archivo de salida: elija uno en Opciones, Configuraciones.");
    EXPECT_EQ(box.title, "Oravel");
    EXPECT_EQ(box.icon, QMessageBox::Critical);
    EXPECT_EQ(sim->calls("waveInOpen"), 0);
    // Idle, so that the user can choose a file.
    EXPECT_EQ(form1->Button1->text(), "&Iniciar");
    EXPECT_TRUE(form1->Opciones1->menuAction()->isEnabled());
    EXPECT_TRUE(form1->Archivo1->menuAction()->isEnabled());
    EXPECT_TRUE(form1->RadioGroup1->isEnabled());
    EXPECT_FALSE(form1->Timer1->isActive());
    EXPECT_EQ(form1->Shape1->brushColor(), red);
    EXPECT_TRUE(std::filesystem::is_empty(home()));

    OnModal<TForm2> choose([this](TForm2* dialog) {
        dialog->Edit1->setText(QString::fromStdString(take()));
        QTest::mouseClick(dialog->BitBtn1, Qt::LeftButton);
    });
    form1->Configuraciones1->trigger();
    ASSERT_TRUE(choose.ran());
    QTest::mouseClick(form1->Button1, Qt::LeftButton);
    EXPECT_TRUE(sim->hasOpenInput());
    form1->close();
    expectCompleteWav(take(), 16000, "");
}

TEST_F(MainWindow, CancellingTheDialogBringsBackTheStoredRate)
{
    storeSettings(take(), 0, 400);
    show();
    QTest::mouseClick(form1->RadioGroup1->button(2), Qt::LeftButton);
    ASSERT_EQ(form1->Audio1->Recorder->SampleRate(), 22050);
    OnModal<TForm2> cancel(
        [](TForm2* dialog) { QTest::mouseClick(dialog->BitBtn2, Qt::LeftButton); });
    form1->Configuraciones1->trigger();
    ASSERT_TRUE(cancel.ran());
    EXPECT_EQ(form1->RadioGroup1->itemIndex(), 0);
    EXPECT_EQ(form1->Audio1->Recorder->SampleRate(), 11025);
}

TEST_F(MainWindow, ClosingFromIdleShowsNothingAndLeavesNoFile)
{
    storeSettings(take(), 1, 400);
    show();
    BoxWatch noBox;
    form1->Salir1->trigger();
    EXPECT_FALSE(noBox.shown());
    EXPECT_FALSE(form1->isVisible());
    EXPECT_EQ(closedSpy->count(), 1);
    EXPECT_EQ(sim->calls("waveInOpen"), 0);
    EXPECT_FALSE(std::filesystem::exists(take()));
}

// --- the end of the session ---

TEST_F(MainWindow, SessionQueryDuringATakeCompletesTheFile)
{
    storeSettings(take(), 1, 60);
    show();
    QTest::mouseClick(form1->Button1, Qt::LeftButton);
    deliver(2);
    QueryEndSession();
    EXPECT_EQ(form1->Audio1, nullptr);
    EXPECT_FALSE(sim->hasOpenInput());
    expectCompleteWav(take(), 16000, captured(2));

    // The window stays closable and asks nothing of the component.
    BoxWatch noBox;
    form1->close();
    EXPECT_FALSE(noBox.shown());
    EXPECT_FALSE(form1->isVisible());
    EXPECT_EQ(closedSpy->count(), 1);
}

TEST_F(MainWindow, AfterTheSessionQueryStartIsRefusedAndTouchesNothing)
{
    storeSettings(take(), 1, 60);
    show();
    QueryEndSession();
    ASSERT_EQ(form1->Audio1, nullptr);
    BoxWatch box;
    QTest::mouseClick(form1->Button1, Qt::LeftButton);
    ASSERT_TRUE(box.shown());
    EXPECT_EQ(box.text, "No se pudo abrir dispositivo de grabación!");
    EXPECT_EQ(box.title, "¡Error!");
    EXPECT_EQ(box.icon, QMessageBox::Information);
    EXPECT_EQ(sim->calls("waveInOpen"), 0);
    EXPECT_FALSE(std::filesystem::exists(take()));
    EXPECT_FALSE(form1->Timer1->isActive());
    // A rate chosen now has no component to go to.
    QTest::mouseClick(form1->RadioGroup1->button(0), Qt::LeftButton);
    EXPECT_EQ(form1->RadioGroup1->itemIndex(), 0);
    form1->close();
    EXPECT_FALSE(form1->isVisible());
}

TEST_F(MainWindow, TerminationSignalEndsTheSessionWithACompleteFile)
{
    storeSettings(take(), 1, 60);
    show();
    SessionEnd sessionEnd(form1.get());
    ASSERT_TRUE(sessionEnd.watchingSignals());
    QSignalSpy ended(&sessionEnd, &SessionEnd::ended);
    QTest::mouseClick(form1->Button1, Qt::LeftButton);
    deliver(3);
    // Blocked in main(): it waits for the watcher.
    ASSERT_EQ(raise(SIGTERM), 0);
    ASSERT_TRUE(QTest::qWaitFor([&] { return ended.count() == 1; }, kDeadlineMs));
    EXPECT_EQ(form1->Audio1, nullptr);
    EXPECT_FALSE(form1->isVisible());
    EXPECT_EQ(closedSpy->count(), 1);
    expectCompleteWav(take(), 16000, captured(3));
}

} // namespace

int main(int argc, char** argv)
{
    // As the program does: the session-end signals wait for their watcher.
    SessionEnd::blockSignals();
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    Application app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Oravel"));
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
