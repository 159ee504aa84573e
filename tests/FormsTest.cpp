// The two windows' logic, without any widget, the same on both platforms:
// the settings dialog (TForm2) and the main window's run (TForm1).

#include "FormFixture.h"
#include "Settings.h"
#include "services/Shell.h"

#include <gtest/gtest.h>

namespace
{

// Asks twice: the call without a buffer gives the size to allocate, and the second fills the
// string and returns the length it is cut to.
std::string defaultFolder()
{
    std::string folder(defaultDirectory(nullptr, 0), '\0');
    folder.resize(defaultDirectory(folder.data(), static_cast<std::uint32_t>(folder.size())));
    return folder;
}

// Opening a key does not create it, so this check cannot itself bring about the section it looks
// for.
bool sectionExists()
{
    HKEY key = nullptr;
    if (RegOpenKeyExA(HKEY_CURRENT_USER, "Oravel\\Default", 0, KEY_READ, &key) != ERROR_SUCCESS)
        return false;
    RegCloseKey(key);
    return true;
}

using Dialog = Forms;

// --- the settings dialog ---

TEST_F(Dialog, FirstShowingWithNothingStored)
{
    // Only the showing runs, because ok is false. The view starts with rate index -1 and delay
    // \"1\", so the values checked below must have been set by the form.
    dialogView.showModal();
    const std::string expected = defaultFolder() + PathDelimiter + "Sonido.wav";
    EXPECT_EQ(form2->DefaultFileName, expected);
    EXPECT_EQ(dialogView.fileName, expected);
    EXPECT_EQ(dialogView.rateIndex, 1);
    EXPECT_EQ(dialogView.delay, "400");
    EXPECT_EQ(dialogView.enabledFields, 3);
    EXPECT_TRUE(dialogView.fileNameFocused);
    EXPECT_TRUE(dialogView.boxes.empty());
    EXPECT_FALSE(sectionExists()) << "showing stores nothing";
}

// The dialog shows what is stored without forcing it into range: 9999 and -5 stay as they are. A
// rate index outside the list, such as 7, shows no selection. Numbers in hexadecimal are read,
// \"$10\" as 16, and words that are no number give the defaults 1 and 400.
TEST_F(Dialog, ShowsStoredValuesAsStored)
{
    const struct {
        std::string sampleRate;
        std::string interval;
        int rateIndex;
        std::string delay;
    } cases[] = {
        {"0", "0", 0, "0"},         {"2", "9999", 2, "9999"}, {"7", "-5", -1, "-5"},
        {"-1", "5000", -1, "5000"}, {"0x1", "$10", 1, "16"},  {"once", "mucho", 1, "400"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.sampleRate + " / " + c.interval);
        store().WriteText("Default", "FileName", "toma.wav");
        // Written as text, since \"0x1\" or \"once\" could not be stored through WriteNumber.
        store().WriteText("Default", "SampleRate", c.sampleRate);
        store().WriteText("Default", "Interval", c.interval);
        dialogView.showModal();
        EXPECT_EQ(dialogView.fileName, "toma.wav");
        EXPECT_EQ(dialogView.rateIndex, c.rateIndex);
        EXPECT_EQ(dialogView.delay, c.delay);
    }
}

// Fields are read in the order file name, rate, interval, and reading stops at the first of the
// wrong type. The user may edit up to and including that field, and OK must replace the bad value
// but leave the later ones, which were not shown, as they are stored.
TEST_F(Dialog, AValueOfAnotherTypeCanBeReplacedAndTheFieldsAfterItStayAsStored)
{
    const struct {
        const char* ident; // stored as a number, not as text
        int editable;      // fields enabled, in order
        std::function<void(FakeDialogView&)> user;
        std::string fileName, sampleRate, interval; // stored after OK
    } cases[] = {
        {"FileName", 1, [](FakeDialogView& d) { d.fileName = "nueva.wav"; }, "nueva.wav", "2",
         "125"},
        {"SampleRate", 2, [](FakeDialogView& d) { d.rateIndex = 0; }, "toma.wav", "0", "125"},
        {"Interval", 3, [](FakeDialogView& d) { d.delay = "250"; }, "toma.wav", "2", "250"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ident);
        // Removes the wrongly typed value of the case before, so that each case has exactly one.
        RegDeleteTreeA(HKEY_CURRENT_USER, "Oravel\\Default");
        storeSettings("toma.wav", 2, 125);
        // Has to follow storeSettings, which writes the same name and would otherwise put a usable
        // value back.
        storeDword(c.ident, 1);
        // The dialog and its view are kept for the whole test, unlike the main view, which
        // makeWindows replaces.
        dialogView.boxes.clear();
        dialogView.user = [&c](FakeDialogView& d) {
            // The fields after the failing one were not read.
            EXPECT_EQ(d.enabledFields, c.editable);
            c.user(d);
        };
        dialogView.ok = true;
        dialogView.showModal();
        // That single box comes from the showing. OK writes over the value of the other type
        // without adding a second.
        ASSERT_EQ(dialogView.boxes.size(), 1u) << "OK reported a failure";
        // Ends in a quote, which sorts below the full stop: none is added.
        EXPECT_EQ(dialogView.boxes[0].text, std::string("Invalid data type for '") + c.ident + "'");
        // With FileName at fault, for example, the rate stays 2 and the interval 125, though the
        // dialog had read neither.
        EXPECT_EQ(stored("FileName"), c.fileName);
        EXPECT_EQ(stored("SampleRate"), c.sampleRate);
        EXPECT_EQ(stored("Interval"), c.interval);
    }
}

TEST_F(Dialog, OkStoresWhatIsShown)
{
    dialogView.user = [](FakeDialogView& d) {
        d.fileName = "";
        d.rateIndex = 0;
        d.delay = "4321";
    };
    dialogView.ok = true;
    dialogView.showModal();
    EXPECT_TRUE(dialogView.boxes.empty());
    EXPECT_EQ(stored("FileName"), "");
    EXPECT_EQ(stored("SampleRate"), "0");
    EXPECT_EQ(stored("Interval"), "4321");
}

// The list has no item 7, so the dialog shows no selection, and OK alone, with no edit, turns the
// stored 7 into -1.
TEST_F(Dialog, SampleRateOutsideTheListStoresNoSelection)
{
    store().WriteNumber("Default", "SampleRate", 7);
    dialogView.ok = true;
    dialogView.showModal();
    EXPECT_EQ(stored("SampleRate"), "-1");
}

// A bad delay does not hold back the other two fields. They are stored, one box names the text
// that was refused, and the earlier interval stays.
TEST_F(Dialog, DelayThatIsNoNumberIsReportedAndTheOthersAreStored)
{
    const struct {
        std::string delay;
        std::string box;
    } cases[] = {
        {"", "'' is not a valid integer value."},
        {"12a", "'12a' is not a valid integer value."},
        {"2147483648", "'2147483648' is not a valid integer value."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.delay);
        // A known value to find again at the end, which proves that the bad delay neither
        // overwrote nor removed it.
        store().WriteNumber("Default", "Interval", 250);
        dialogView.boxes.clear();
        dialogView.user = [&c](FakeDialogView& d) {
            d.fileName = "nueva.wav";
            d.rateIndex = 2;
            d.delay = c.delay;
        };
        dialogView.ok = true;
        dialogView.showModal();
        ASSERT_EQ(dialogView.boxes.size(), 1u);
        EXPECT_EQ(dialogView.boxes[0].kind, ShownBox::Error);
        EXPECT_EQ(dialogView.boxes[0].text, c.box);
        EXPECT_EQ(stored("FileName"), "nueva.wav");
        EXPECT_EQ(stored("SampleRate"), "2");
        EXPECT_EQ(stored("Interval"), "250");
    }
}

// With ok left false the edits stay in the view and the section is not even created.
TEST_F(Dialog, CancelStoresNothing)
{
    dialogView.user = [](FakeDialogView& d) {
        d.fileName = "otra.wav";
        d.rateIndex = 0;
        d.delay = "77";
    };
    dialogView.showModal();
    EXPECT_FALSE(sectionExists());
    // The next showing reloads what is stored.
    dialogView.user = nullptr;
    dialogView.showModal();
    // The view still held 77 from the cancelled edit, so 400 shows that the fields were filled
    // again.
    EXPECT_EQ(dialogView.delay, "400");
}

// The chooser is told only about the last file picked in it, not about what is typed in the edit.
// Before any pick it gets an empty folder and name.
TEST_F(Dialog, BrowsingIsNotGivenTheEditsTextButOffersTheLastChoice)
{
    dialogView.showModal();
    // At first the dialog opens where the platform's opens by itself.
    // Cancelled: the edit stays as it was.
    dialogView.fileName = file("toma.wav");
    // Nothing has been put in chosen yet, which the fake treats as the user cancelling.
    dialogView.browse();
    EXPECT_EQ(dialogView.fileName, file("toma.wav"));
    EXPECT_EQ(dialogView.chooserFolder, "");
    EXPECT_EQ(dialogView.chooserName, "");

    dialogView.chosen = file("elegida.wav");
    dialogView.browse();
    EXPECT_EQ(dialogView.fileName, file("elegida.wav"));

    // Whatever the edit holds then, the last choice is offered again, in its
    // folder.
    for (const std::string& named : {file("otra.wav"), std::string("toma.wav")}) {
        SCOPED_TRACE(named);
        dialogView.fileName = named;
        // Cancels again, so that the edit must keep the text it was given while the chooser still
        // offers the last pick.
        dialogView.chosen.reset();
        dialogView.browse();
        // Compared as paths and not as strings, so that a different but equivalent separator on
        // Windows does not fail the test.
        EXPECT_EQ(std::filesystem::path(dialogView.chooserFolder), std::filesystem::path(folder()));
        EXPECT_EQ(dialogView.chooserName, "elegida.wav");
        EXPECT_EQ(dialogView.fileName, named);
    }
}

// Adds .wav only where the name has no extension: voz.ogg is taken as it is. The folder v1.2 has a
// dot, which must not count as one for the file toma inside it.
TEST_F(Dialog, AChosenNameWithoutAnExtensionIsAWavFiles)
{
    dialogView.showModal();
    const struct {
        std::string chosen;
        std::string taken;
    } cases[] = {
        {file("wintake"), file("wintake.wav")},
        {file("toma.wav"), file("toma.wav")},
        {file("voz.ogg"), file("voz.ogg")},
        {file("v1.2") + PathDelimiter + "toma", file("v1.2") + PathDelimiter + "toma.wav"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.chosen);
        dialogView.chosen = c.chosen;
        dialogView.browse();
        EXPECT_EQ(dialogView.fileName, c.taken);
    }
}

// --- the main window: start-up and settings ---

using MainWindow = Forms;

// With no file name stored, FormShow opens the dialog before the window is marked as shown.
// Cancelling it still leaves a usable default file, rate and interval in the main window, while
// the store stays empty.
TEST_F(MainWindow, FirstStartShowsTheDialogFirstAndCancelKeepsTheDefaults)
{
    mainView.show();
    EXPECT_EQ(dialogView.showings, 1);
    EXPECT_TRUE(mainView.dialogBeforeWindow) << "the main window came up before the dialog";
    EXPECT_EQ(form1->GetWaveFileName(), defaultFolder() + PathDelimiter + "Sonido.wav");
    EXPECT_EQ(form1->RadioGroupIndex(), 1);
    EXPECT_EQ(mainView.radioIndex, 1);
    // Asserted, not just expected, because the next lines go through the pointer.
    ASSERT_NE(form1->Audio1, nullptr);
    EXPECT_EQ(form1->Audio1->Recorder->SampleRate(), 16000);
    EXPECT_EQ(form1->TimerInterval(), 400);
    EXPECT_EQ(stored("FileName"), "<none>");
    EXPECT_TRUE(mainView.boxes.empty());
}

// The main window limits the stored index, unlike the dialog: 5 becomes 2, the last item, and -7
// becomes -1, no selection. Without a selection the component works at 16000.
TEST_F(MainWindow, StoredRateIndexSelectsTheRate)
{
    const struct {
        int stored;
        int index;
        std::uint32_t rate;
    } cases[] = {
        {0, 0, 11025}, {1, 1, 16000},   {2, 2, 22050},
        {5, 2, 22050}, {-1, -1, 16000}, {-7, -1, 16000},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.stored);
        storeSettings(take(), c.stored, 250);
        makeWindows();
        mainView.show();
        EXPECT_EQ(form1->RadioGroupIndex(), c.index);
        EXPECT_EQ(mainView.radioIndex, c.index);
        EXPECT_EQ(form1->Audio1->Recorder->SampleRate(), c.rate);
        EXPECT_EQ(form1->Audio1->Player->SampleRate(), c.rate);
        EXPECT_EQ(form1->TimerInterval(), 250);
    }
}

// Setting the index from code behaves like a click only if it moves the selection to another item.
// Setting 7 selects item 2 and sets 22050; 3 after it lands on 2 again, so no click runs.
TEST_F(MainWindow, RadioGroupIndexFromCodeAndFromTheUser)
{
    storeSettings(take(), 0, 400);
    mainView.show();
    const struct {
        int set;
        int index;
        std::uint32_t rate; // a click sets it; none leaves the last one
    } steps[] = {
        {1, 1, 16000}, {7, 2, 22050},   {3, 2, 22050},   {-1, -1, 22050},
        {0, 0, 11025}, {-5, -1, 11025}, {-1, -1, 11025},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.set);
        // No item of the group stands for 8000, so if the rate is still 8000 after the step, no
        // click has run.
        form1->Audio1->Recorder->SetSampleRate(8000);
        const int before = form1->RadioGroupIndex();
        form1->SetRadioGroupIndex(s.set);
        EXPECT_EQ(form1->RadioGroupIndex(), s.index);
        EXPECT_EQ(mainView.radioIndex, s.index);
        // A click ran when, and only when, another item was selected.
        const bool clicked = s.index != before && s.index != -1;
        EXPECT_EQ(form1->Audio1->Recorder->SampleRate(), clicked ? s.rate : 8000u);
    }
    // The user's path, as opposed to the setter used in the steps; it too must carry the rate to
    // the recorder.
    form1->RadioGroupChosen(2);
    EXPECT_EQ(form1->RadioGroupIndex(), 2);
    EXPECT_EQ(form1->Audio1->Recorder->SampleRate(), 22050u);
}

// Settings load in the order file name, rate, interval. Those read before the bad one are kept,
// and the rest stay at their starting values: with SampleRate at fault the file is known, but no
// rate is selected.
TEST_F(MainWindow, AStoredValueOfTheWrongTypeStopsLoadingThere)
{
    const struct {
        const char* ident;
        bool fileLoaded;
        int index;
    } cases[] = {
        {"FileName", false, -1},
        {"SampleRate", true, -1},
        {"Interval", true, 2},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ident);
        storeSettings(take(), 2, 250);
        storeDword(c.ident, 7);
        makeWindows();
        // The dialog view lives through the loop, so its count is compared with the one before
        // this start.
        const int showings = dialogView.showings;
        mainView.show();
        ASSERT_EQ(mainView.boxes.size(), 1u);
        EXPECT_EQ(mainView.boxes[0].kind, ShownBox::Error);
        // "'" sorts below ".", so the box adds no full stop.
        EXPECT_EQ(mainView.boxes[0].text, std::string("Invalid data type for '") + c.ident + "'");
        EXPECT_EQ(dialogView.showings, showings) << "the dialog was opened";
        EXPECT_EQ(form1->GetWaveFileName(), c.fileLoaded ? take() : "");
        EXPECT_EQ(form1->RadioGroupIndex(), c.index);
        // 400 in each case, though 250 was stored in two of them: the interval is read last and is
        // never reached, or is itself the bad value.
        EXPECT_EQ(form1->TimerInterval(), 400);
    }
}

TEST_F(MainWindow, CancellingTheDialogBringsBackTheStoredRate)
{
    storeSettings(take(), 0, 400);
    mainView.show();
    // Changes the rate in the main window only; the store still holds index 0.
    form1->RadioGroupChosen(2);
    ASSERT_EQ(form1->Audio1->Recorder->SampleRate(), 22050u);
    mainView.openSettings();
    // The first, from the menu: with settings stored, the start did not open the dialog.
    EXPECT_EQ(dialogView.showings, 1);
    // Closing the dialog, even by Cancel, loads the stored settings again, and this drops the rate
    // picked in the window.
    EXPECT_EQ(form1->RadioGroupIndex(), 0);
    EXPECT_EQ(mainView.radioIndex, 0);
    EXPECT_EQ(form1->Audio1->Recorder->SampleRate(), 11025u);
}

TEST_F(MainWindow, NoFileNameStartsNothingAndSaysWhatToDo)
{
    // At this first start the dialog opens by itself; the user empties the name and accepts, so an
    // empty name is what gets stored.
    dialogView.user = [](FakeDialogView& d) { d.fileName = ""; };
    dialogView.ok = true;
    mainView.show();
    EXPECT_EQ(form1->GetWaveFileName(), "");
    mainView.press();
    ASSERT_EQ(mainView.boxes.size(), 1u);
    EXPECT_EQ(mainView.boxes[0].kind, ShownBox::Error);
    EXPECT_EQ(mainView.boxes[0].text,
              "No hay archivo de salida: elija uno en Opciones, Configuraciones.");
    // Idle, so that the user can choose a file.
    EXPECT_EQ(mainView.caption, "&Iniciar");
    EXPECT_TRUE(mainView.choicesEnabled);
    EXPECT_FALSE(mainView.timerRunning);
    EXPECT_EQ(mainView.lamp, TLamp::Red);
    EXPECT_FALSE(form1->Audio1->Recorder->IsOpen);

    // The same window must recover without a restart. OK is still in force, so the new name is
    // stored and loaded, and the next press starts a take.
    dialogView.user = [this](FakeDialogView& d) { d.fileName = take(); };
    mainView.openSettings();
    mainView.press();
    EXPECT_TRUE(form1->Audio1->Recorder->IsOpen);
    ASSERT_TRUE(deliver(1));
    // Closing the window during a take has to finish the file just as the second press does.
    mainView.Close();
    // Checks only that the file holds at least the delivered block, because on Windows the input
    // runs on while the take stops.
    expectCompleteWav(take(), 16000, captured(kBlock), true);
}

TEST_F(MainWindow, ClosingFromIdleShowsNothingAndLeavesNoFile)
{
    storeSettings(take(), 1, 400);
    mainView.show();
    RunHandler(mainView, [this] { form1->Salir1Click(); });
    EXPECT_TRUE(mainView.closed);
    EXPECT_TRUE(mainView.boxes.empty());
    EXPECT_FALSE(form1->TakeFailed());
    EXPECT_FALSE(std::filesystem::exists(take()));
}

// Here a file was named but cannot be created. Unlike a start with no name, this leaves the button
// at \"&Detener\", and the run can only be closed and counts as failed.
TEST_F(MainWindow, OutputFileInAMissingFolder)
{
    const std::string unwritable =
        file("no") + PathDelimiter + "existe" + PathDelimiter + "toma.wav";
    storeSettings(unwritable, 1, 60);
    mainView.show();
    mainView.press();
    ASSERT_EQ(mainView.boxes.size(), 1u);
    EXPECT_EQ(mainView.boxes[0].kind, ShownBox::Error);
    EXPECT_EQ(mainView.boxes[0].text, "Cannot create file " + unwritable + ".");
    EXPECT_EQ(mainView.boxes[0].detail, "La carpeta del archivo no existe.");
    EXPECT_FALSE(form1->Audio1->Recorder->IsOpen);
    EXPECT_EQ(mainView.caption, "&Detener");
    EXPECT_FALSE(mainView.timerRunning);
    EXPECT_EQ(mainView.lamp, TLamp::Red);
    mainView.Close();
    EXPECT_TRUE(mainView.closed);
    // Still the one box from the press: closing does not report the failure again.
    EXPECT_EQ(mainView.boxes.size(), 1u);
    EXPECT_TRUE(form1->TakeFailed());
    EXPECT_FALSE(std::filesystem::exists(unwritable));
}

// --- one recording ---

TEST_F(MainWindow, ATakeFromTheFirstPressToTheSecondIsComplete)
{
    storeSettings(take(), 1, 60);
    mainView.show();
    mainView.press();
    EXPECT_EQ(mainView.caption, "&Detener");
    EXPECT_FALSE(mainView.choicesEnabled);
    EXPECT_TRUE(mainView.timerRunning);
    EXPECT_EQ(mainView.timerInterval, 60);
    // The press starts the recording but not the green lamp, which waits for the timer.
    EXPECT_EQ(mainView.lamp, TLamp::Red);
    EXPECT_EQ(mainView.status, "Inactivo...");
    EXPECT_TRUE(form1->Audio1->Recorder->IsOpen);

    // These blocks arrive while the lamp is still red. The check at the end expects the input from
    // its very start, so the sound before the green lamp belongs to the take.
    ASSERT_TRUE(deliver(3));
    // The fake timer does not fire by itself; tick() stands in for the 60 ms passing, and fails if
    // no timer is running.
    mainView.tick();
    EXPECT_EQ(mainView.lamp, TLamp::Green);
    EXPECT_EQ(mainView.status, "Grabando...");
    // The timer is needed once per take, so the handler stops it.
    EXPECT_FALSE(mainView.timerRunning);

    mainView.press();
    EXPECT_TRUE(mainView.closed);
    EXPECT_TRUE(mainView.boxes.empty());
    EXPECT_FALSE(form1->Audio1->Recorder->IsOpen);
    EXPECT_FALSE(form1->TakeFailed());
    expectTake(3);
    // There is no way back: the window keeps its recording look.
    EXPECT_FALSE(mainView.choicesEnabled);
    EXPECT_EQ(mainView.lamp, TLamp::Green);
    // Whoever cannot see the window hears the take start, the moment to
    // speak and the end.
    EXPECT_EQ(mainView.announced,
              (std::vector<std::string>{"Grabación en marcha: espere a la luz verde para hablar.",
                                        "Luz verde: hable.", "Grabación terminada."}));
    EXPECT_EQ(LampName(TLamp::Red), "Espere");
    EXPECT_EQ(LampName(TLamp::Green), "Hable");
}

// An interval of zero or below starts no timer. The press itself turns the lamp green, so no
// tick() is needed here.
TEST_F(MainWindow, NoDelayTurnsTheLampGreenAtOnce)
{
    for (const int interval : {0, -5}) {
        SCOPED_TRACE(interval);
        storeSettings(take(), 1, interval);
        makeWindows();
        mainView.show();
        mainView.press();
        EXPECT_EQ(mainView.lamp, TLamp::Green);
        EXPECT_EQ(mainView.status, "Grabando...");
        EXPECT_FALSE(mainView.timerRunning);
        ASSERT_TRUE(deliver(2));
        mainView.Close();
        // The second round uses the same path, so its take has to replace the finished one of the
        // first.
        expectTake(2);
    }
}

// --- the end of the session ---

TEST_F(MainWindow, SessionQueryDuringATakeCompletesTheFile)
{
    // The session's end is asked about in the middle of a take. The file must be complete by the
    // time QueryEndSession returns, with no press and no close of the window.
    storeSettings(take(), 1, 60);
    mainView.show();
    mainView.press();
    ASSERT_TRUE(deliver(2));
    QueryEndSession();
    // The component is gone from here on, so the window's handlers have to cope with a null
    // Audio1.
    EXPECT_EQ(form1->Audio1, nullptr);
    expectTake(2);

    // The window stays closable and asks nothing of the component.
    mainView.Close();
    EXPECT_TRUE(mainView.closed);
    EXPECT_TRUE(mainView.boxes.empty());
    // The take was finished properly, so closing without the component is not counted as a
    // failure.
    EXPECT_FALSE(form1->TakeFailed());
}

// With the component gone, a press is answered with the same box as a device that refuses to open.
// No file or timer is started, and the run is counted as failed.
TEST_F(MainWindow, AfterTheSessionQueryStartIsRefusedAndTouchesNothing)
{
    storeSettings(take(), 1, 60);
    mainView.show();
    QueryEndSession();
    ASSERT_EQ(form1->Audio1, nullptr);
    mainView.press();
    ASSERT_EQ(mainView.boxes.size(), 1u);
    EXPECT_EQ(mainView.boxes[0].kind, ShownBox::Information);
    EXPECT_EQ(mainView.boxes[0].text, "No se pudo abrir dispositivo de grabación!");
    EXPECT_FALSE(std::filesystem::exists(take()));
    EXPECT_FALSE(mainView.timerRunning);
    // A rate chosen now has no component to go to.
    form1->RadioGroupChosen(0);
    // The choice is still remembered in the window even though there is no recorder to pass the
    // rate to.
    EXPECT_EQ(form1->RadioGroupIndex(), 0);
    mainView.Close();
    EXPECT_TRUE(mainView.closed);
    EXPECT_TRUE(form1->TakeFailed());
}

} // namespace
