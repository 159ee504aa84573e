// The two windows' logic where the simulated driver or our own hive fails
// on purpose: refused starts, a failed stop, input lost on the way, a device
// lost mid-take, a hive that cannot be read, a home folder out of reach.

#include "FormFixture.h"
#include "TestSupport.h"
#include "posix/FileDescriptor.h"
#include "services/Registry.h"

#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <sys/file.h>
#include <sys/resource.h>

namespace
{

using MainWindow = Forms;

// Each case makes the start fail in a different way, presses the button, checks how the window
// looks, then presses again to end the run. A case passes only if the file at the take's path is
// as it was before and nothing else is left in the folder.
TEST_F(MainWindow, ATakeThatCannotRunIsNeverShownAsRunningAndKeepsThePreviousTake)
{
    // 16428 bytes is the length of a real take of two blocks, 44 + 2 * 8192, but filled with 'p'
    // and with no WAV header, so a rewrite shows even if the size stays the same.
    const std::string previous(16428, 'p');
    // Builds the prepare step for a driver call that fails. The inner lambda copies service and
    // skip because it runs long after this call has returned. It answers an empty descriptor,
    // since these cases have nothing to hold.
    const auto refused = [this](const char* service, int skip) {
        return [this, service, skip] {
            sim->failNext(service, MMSYSERR_ALLOCATED, 1, skip);
            return FileDescriptor();
        };
    };
    const struct {
        const char* what;
        // False means that no file is at the path, and then the failed start must not leave one
        // there either.
        bool existing; // a take from an earlier run is at the path
        // Prepares the failure; answers a descriptor to hold until the case ends.
        std::function<FileDescriptor()> prepare;
        // Chooses which box is expected: the error box naming the file, with its cause beneath, or
        // the information box about the device.
        bool fileError; // else the start is refused
    } cases[] = {
        {"no device", true, refused("waveInOpen", 0), false},
        {"device refuses a block", true, refused("waveInAddBuffer", 1), false},
        {"no device, nothing there before", false, refused("waveInOpen", 0), false},
        {"file held by another writer", true,
         [this] {
             // flock locks belong to the open file, not to the process, so a second open of the
             // same path in this process conflicts with the recorder's just as another program's
             // would. Read access is enough to take the lock, and closing the descriptor drops it.
             FileDescriptor held(::open(take().c_str(), O_RDONLY | O_CLOEXEC));
             EXPECT_EQ(::flock(held.get(), LOCK_EX), 0);
             return held;
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // The case before may have left its file here, and the case with nothing there needs the
        // path empty.
        std::filesystem::remove(take());
        if (c.existing) std::ofstream(take(), std::ios::binary) << previous;
        storeSettings(take(), 1, 60);
        // Gives the case a fresh main view, so the counts of boxes and announcements below start
        // from zero. The simulated driver is not renewed and keeps its call counts from case to
        // case.
        makeWindows();
        mainView.show();
        // Prepared after show(), so that the failure meets the press and not the making of the
        // component. The descriptor lives to the end of the loop body, which keeps the lock
        // through the second press and the file checks.
        const FileDescriptor held = c.prepare();
        const int opens = sim->calls("waveInOpen");
        mainView.press();
        ASSERT_EQ(mainView.boxes.size(), 1u);
        if (c.fileError) {
            EXPECT_EQ(mainView.boxes[0].kind, ShownBox::Error);
            EXPECT_EQ(mainView.boxes[0].text, "Cannot create file " + take() + ".");
            EXPECT_EQ(mainView.boxes[0].detail,
                      "Otro programa, quizá otra grabación, tiene bloqueado el archivo.");
            // A file that cannot be had is found out before the device is touched: the press made
            // no new waveInOpen call.
            EXPECT_EQ(sim->calls("waveInOpen"), opens);
        } else {
            EXPECT_EQ(mainView.boxes[0].kind, ShownBox::Information);
            EXPECT_EQ(mainView.boxes[0].text, "No se pudo abrir dispositivo de grabación!");
        }
        // Matters most for the refused block, where the device had already been opened and has to
        // be closed again.
        EXPECT_FALSE(sim->hasOpenInput());
        EXPECT_TRUE(mainView.announced.empty()) << "a take that never ran was announced";
        // Waiting otherwise, but never told to speak: the lamp stays red.
        EXPECT_EQ(mainView.caption, "&Detener");
        EXPECT_FALSE(mainView.choicesEnabled);
        EXPECT_FALSE(mainView.timerRunning);
        EXPECT_EQ(mainView.lamp, TLamp::Red);
        EXPECT_EQ(mainView.status, "Inactivo...");

        // "&Detener" ends the run as before, without another box; the run
        // ends with status 1.
        mainView.press();
        EXPECT_TRUE(mainView.closed);
        EXPECT_EQ(mainView.boxes.size(), 1u);
        EXPECT_TRUE(form1->TakeFailed());
        if (c.existing) {
            // Compared inside EXPECT_TRUE so that a failure does not print two strings of 16 KB.
            EXPECT_TRUE(readFile(take()) == previous) << "the previous take changed";
        } else {
            EXPECT_FALSE(std::filesystem::exists(take()));
        }
        std::vector<std::string> beside;
        // Lists the folder rather than looking for one known name, so a working file of the writer
        // is caught whatever it is called.
        for (const auto& entry : std::filesystem::directory_iterator(folder()))
            if (entry.path() != take()) beside.push_back(entry.path().filename().string());
        EXPECT_EQ(beside, std::vector<std::string>{});
    }
}

// The file-size limit the system holds the process to, while it lasts.
struct FileSizeLimit {
    rlimit previous{};
    // Going over the limit raises SIGXFSZ, which by default ends the process; ignored, it lets the
    // write fail with EFBIG instead. As a member initializer this runs before the constructor's
    // body, so the signal is already ignored when the limit drops.
    void (*handler)(int) = std::signal(SIGXFSZ, SIG_IGN);
    explicit FileSizeLimit(rlim_t bytes)
    {
        getrlimit(RLIMIT_FSIZE, &previous);
        // Only the soft limit is lowered. The hard limit stays as it was, because a process
        // without privileges could not raise it again afterwards.
        const rlimit limit{bytes, previous.rlim_max};
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    // Undoes the two changes in reverse: the limit goes back up first, while the signal is still
    // ignored.
    ~FileSizeLimit()
    {
        setrlimit(RLIMIT_FSIZE, &previous);
        std::signal(SIGXFSZ, handler);
    }
};

// Nobody presses the button a second time here. After the fault the test only handles messages,
// and the window must show one warning, turn the lamp red, close the device and close itself. The
// table says which file then holds the take and how much of the input is in it.
TEST_F(MainWindow, AFaultMidTakeIsToldAtOnceAndEndsTheRunWithWhatWasKept)
{
    // Not a WAV in spite of its first letters; if the recorder wrote to the other program's file,
    // the comparison at the end of the loop would show it.
    const std::string other = "RIFF, a file another program put there";
    struct Case {
        const char* what;
        int blocks;                  // delivered before the fault
        // Returns void because the ASSERT macros leave a function with a plain return. One that
        // fails in here ends only the lambda, and the loop goes on to its own checks.
        std::function<void()> fault; // ends with the input that meets it
        std::string detail;
        std::string keptAs; // the file that holds the take, if any
        // The seconds in the message follow from this at 16000 bytes a second: 2 * 8192 + 100 =
        // 16484 bytes is 1,0 s, and 8192 bytes is 0,5 s.
        std::size_t kept;   // the bytes it holds
    } cases[] = {
        {"the device lost", 2,
         [this] {
             // Part of a third block, so that the case also proves that input from an unfilled
             // buffer is kept when the device goes.
             ASSERT_TRUE(sim->deliverBytes(100));
             ASSERT_TRUE(sim->loseInput());
         },
         "Se perdió el dispositivo de grabación, o su servidor de sonido se detuvo. El archivo "
         "guarda los primeros 1,0 s de la grabación.",
         take(), 2 * kBlock + 100},
        {"the file at the largest size the system allows", 1,
         [this] {
             // The first block ends at byte 8236 and the limit is 8336, so the second block does
             // not fit. The file is expected to end at 8236 again: the 100 bytes that had room are
             // not kept.
             FileSizeLimit limit(44 + kBlock + 100);
             ASSERT_TRUE(sim->deliverNextBlock());
             // Waits inside the lambda because the limit is lifted when it returns, and the
             // recorder has to meet it before that.
             ASSERT_TRUE(pumpUntil([&] { return !mainView.boxes.empty(); }));
         },
         "El archivo llegó al tamaño máximo que puede tener. El archivo guarda los primeros 0,5 "
         "s de la grabación.",
         take(), kBlock},
        {"the folder removed before the first block", 0,
         [this] {
             // With no block delivered there is nothing at the take's path yet, so the whole
             // recording is lost and keptAs is empty.
             std::filesystem::remove_all(folder());
             ASSERT_TRUE(sim->deliverNextBlock());
         },
         "La carpeta del archivo no existe. No se guardó nada de esta grabación.", "", 0},
        {"the file deleted", 1,
         [this] {
             // The name goes away while the recorder still has the file open. Both blocks are
             // expected at the same path afterwards, the one from before the deletion included.
             std::filesystem::remove(take());
             ASSERT_TRUE(sim->deliverNextBlock());
         },
         "El archivo se borró, se movió o se reemplazó por otro durante la grabación. El archivo "
         "guarda los primeros 1,0 s de la grabación.",
         take(), 2 * kBlock},
        {"the file replaced", 1,
         [this, &other] {
             std::ofstream(file("otro.wav"), std::ios::binary) << other;
             // Renaming over the take swaps the file behind the name in one step, so the path
             // exists throughout but is no longer the recorder's file. The take must then go to a
             // free name, toma-2.wav, and leave the newcomer alone.
             std::filesystem::rename(file("otro.wav"), take());
             ASSERT_TRUE(sim->deliverNextBlock());
         },
         "El archivo se borró, se movió o se reemplazó por otro durante la grabación. Lo "
         "grabado, 1,0 s, se guardó en " +
             file("toma-2.wav") + ".",
         file("toma-2.wav"), 2 * kBlock},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The case that removes the folder leaves none for the next one.
        std::filesystem::create_directories(folder());
        std::filesystem::remove(take());
        // A leftover here would occupy the name that the replaced-file case expects the take to
        // get.
        std::filesystem::remove(file("toma-2.wav"));
        storeSettings(take(), 1, 60);
        makeWindows();
        mainView.show();
        mainView.press();
        // Turns the lamp green first, so that the red lamp checked below can only come from the
        // fault.
        mainView.tick();
        ASSERT_TRUE(deliver(c.blocks));
        if (c.blocks > 0) {
            // The faults that delete or replace the file need it to be at its path already. With
            // no blocks delivered it would not appear, hence the condition.
            ASSERT_TRUE(pumpUntil([&] { return std::filesystem::exists(take()); }));
        }
        c.fault();
        ASSERT_TRUE(pumpUntil([&] { return !mainView.boxes.empty(); })) << "not told at once";
        ASSERT_EQ(mainView.boxes.size(), 1u);
        EXPECT_EQ(mainView.boxes[0].kind, ShownBox::Warning);
        EXPECT_EQ(mainView.boxes[0].text, "La grabación se interrumpió.");
        EXPECT_EQ(mainView.boxes[0].detail, c.detail);
        EXPECT_EQ(mainView.lamp, TLamp::Red) << "still told to speak";
        EXPECT_EQ(mainView.status, "Interrumpido");
        EXPECT_EQ(mainView.announced.back(), "La grabación se interrumpió.");
        EXPECT_FALSE(mainView.timerRunning);
        EXPECT_FALSE(sim->hasOpenInput());
        // The run ended as after a stop, with status 1.
        EXPECT_TRUE(mainView.closed);
        EXPECT_TRUE(form1->TakeFailed());
        if (!c.keptAs.empty()) expectCompleteWav(c.keptAs, 16000, captured(c.kept));
        // True only for the replaced file: in the removed-folder case nothing is at the path.
        if (c.keptAs != take() && std::filesystem::exists(take())) {
            EXPECT_EQ(readFile(take()), other);
        }
    }
}

// The two presses follow each other with no block in between. An empty take must not replace the
// earlier file, and the run counts as failed.
TEST_F(MainWindow, ATakeStoppedBeforeAnyInputKeepsThePreviousOneAndSaysNothingWasRecorded)
{
    const std::string previous(16428, 'p');
    std::ofstream(take(), std::ios::binary) << previous;
    storeSettings(take(), 1, 60);
    mainView.show();
    mainView.press();
    mainView.press();
    ASSERT_EQ(mainView.boxes.size(), 1u);
    EXPECT_EQ(mainView.boxes[0].kind, ShownBox::Warning);
    EXPECT_EQ(mainView.boxes[0].text,
              "No se grabó nada: la grabación terminó antes de que llegara sonido del "
              "dispositivo.");
    EXPECT_EQ(mainView.boxes[0].detail, "No se escribió nada en " + take() + ".");
    EXPECT_TRUE(mainView.closed);
    EXPECT_TRUE(form1->TakeFailed());
    EXPECT_EQ(readFile(take()), previous);
}

TEST_F(MainWindow, StopFailingShowsTheWarningAndStillCloses)
{
    storeSettings(take(), 1, 60);
    mainView.show();
    mainView.press();
    ASSERT_TRUE(sim->hasOpenInput());
    // With a block in the take, the warning can only be about the failed stop and not about an
    // empty recording.
    ASSERT_TRUE(deliver(1));
    // Armed just before the second press, so that the reset done for the stop is the one that
    // fails.
    sim->failNext("waveInReset", MMSYSERR_ERROR);
    mainView.press();
    ASSERT_EQ(mainView.boxes.size(), 1u);
    EXPECT_EQ(mainView.boxes[0].kind, ShownBox::Warning);
    EXPECT_EQ(mainView.boxes[0].text, "No se pudo detener la grabación!");
    // The device failed, not the file: no line beneath.
    EXPECT_EQ(mainView.boxes[0].detail, "");
    EXPECT_TRUE(mainView.closed);
    EXPECT_TRUE(form1->TakeFailed());
}

// Between two delivered blocks the input loses bytes, the machine sleeps, or both. The warning
// comes once, after the stop, and the take still counts as a success.
TEST_F(MainWindow, ATakeThatLostInputOrSleptSaysHowMuchAfterTheStop)
{
    const struct {
        // At 16000 bytes a second, 19200 bytes are 1,2 s and 400 are 25 ms. A single byte is
        // 0.0625 ms, yet is told as 1 ms, so that a loss never reads as zero.
        std::size_t lostBytes;       // at 16000 Hz, 8-bit mono
        // 725 s is 12 * 60 + 5, told as 12 min 5 s.
        std::chrono::seconds asleep; // the machine, during the take
        const char* text;
    } cases[] = {
        {19200, std::chrono::seconds(0), "Se perdieron 1,2 s de la grabación."},
        {1600, std::chrono::seconds(0), "Se perdieron 0,1 s de la grabación."},
        {400, std::chrono::seconds(0), "Se perdieron 25 ms de la grabación."},
        {1, std::chrono::seconds(0), "Se perdieron 1 ms de la grabación."},
        {0, std::chrono::seconds(725),
         "El equipo estuvo suspendido 12 min 5 s durante la grabación; ese tiempo no se grabó."},
        {400, std::chrono::seconds(65),
         "Se perdieron 25 ms de la grabación. El equipo estuvo suspendido 1 min 5 s durante la "
         "grabación; ese tiempo no se grabó."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        storeSettings(take(), 1, 60);
        makeWindows();
        // The driver is shared by the cases, so the sleep of the case before has to be cleared
        // before this take starts.
        sim->setTimeAsleep(std::chrono::seconds(0));
        mainView.show();
        mainView.press();
        ASSERT_TRUE(deliver(1));
        if (c.lostBytes > 0) {
            ASSERT_TRUE(sim->dropInput(c.lostBytes, inputLossDropped));
        }
        // Set between the two blocks, so that the time asleep grows while the take is running.
        sim->setTimeAsleep(c.asleep);
        ASSERT_TRUE(deliver(1));
        mainView.press();
        ASSERT_EQ(mainView.boxes.size(), 1u);
        EXPECT_EQ(mainView.boxes[0].kind, ShownBox::Warning);
        EXPECT_EQ(mainView.boxes[0].text, c.text);
        EXPECT_TRUE(mainView.closed);
        // A take that lost input is still complete: the loss is told.
        EXPECT_FALSE(form1->TakeFailed());
        // The take went on: the block after the loss follows the one before it.
        const std::string file = readFile(take());
        ASSERT_EQ(file.size(), 44 + 2 * kBlock);
        EXPECT_EQ(le32(file, 40), 2 * kBlock);
        // The second block in the file must be the input from kBlock + lostBytes on. With 400
        // bytes lost, that is input bytes 8592 to 16783, placed right after the first block with
        // no gap filled in.
        EXPECT_EQ(file.compare(44 + kBlock, kBlock, captured(2 * kBlock + c.lostBytes),
                               kBlock + c.lostBytes, kBlock),
                  0);
    }
}

// --- our own hive ---

TEST_F(MainWindow, AnUnreadableHiveIsReportedAndTheFirstStartPathIsNotTaken)
{
    // Real settings are stored before the file is overwritten, with a rate and an interval that
    // differ from the defaults.
    storeSettings(take(), 2, 250);
    const std::string hive = registryHivePath();
    const std::string junk(4096, 'j');
    std::ofstream(hive, std::ios::binary | std::ios::trunc) << junk;
    mainView.show();
    ASSERT_EQ(mainView.boxes.size(), 1u);
    EXPECT_EQ(mainView.boxes[0].text, "Failed to get data for 'FileName'");
    EXPECT_EQ(mainView.boxes[0].detail,
              "El registro de configuraciones (" + hive + ") está dañado o no es de Oravel.");
    // An absent file name opens the dialog at start. A hive that cannot be read must not be
    // mistaken for that, or the user would be asked to set up afresh.
    EXPECT_EQ(dialogView.showings, 0) << "the stored settings were taken for a first start";
    EXPECT_EQ(form1->GetWaveFileName(), "");
    EXPECT_EQ(mainView.caption, "&Iniciar");
    EXPECT_TRUE(readFile(hive) == junk);
}

// Pressed then, the button says that the settings cannot be read, and why:
// no choice of a file in them could be stored.
TEST_F(MainWindow, StartingOnAnUnreadableHiveSaysTheSettingsCannotBeRead)
{
    const std::string hive = registryHivePath();
    const struct {
        const char* what;
        std::function<void()> make;
        std::string cause;
    } cases[] = {
        {"corrupt",
         [&] { std::ofstream(hive, std::ios::binary | std::ios::trunc) << std::string(4096, 'j'); },
         "El registro de configuraciones (" + hive + ") está dañado o no es de Oravel."},
        {"a folder", [&] { std::filesystem::create_directory(hive); },
         "No se puede abrir el registro de configuraciones (" + hive + ")."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        makeWindows();
        // Clears whichever the path holds, the file or the folder of the case before; it is no
        // error if nothing is there.
        std::filesystem::remove_all(hive);
        c.make();
        mainView.show();
        ASSERT_EQ(mainView.boxes.size(), 1u);
        mainView.press();
        // The first box came from loading at start-up; the press adds its own, with the underlying
        // cause as the detail.
        ASSERT_EQ(mainView.boxes.size(), 2u);
        EXPECT_EQ(mainView.boxes[1].kind, ShownBox::Error);
        EXPECT_EQ(mainView.boxes[1].text,
                  "No se pueden leer las configuraciones, y sin ellas no hay archivo de salida.");
        EXPECT_EQ(mainView.boxes[1].detail, c.cause);
        EXPECT_EQ(mainView.caption, "&Iniciar");
        // Zero holds across both cases, since no start in this test gets as far as the device.
        EXPECT_EQ(sim->calls("waveInOpen"), 0);
    }
}

using Dialog = Forms;

TEST_F(Dialog, AnUnreadableHiveIsReportedAndOkWritesNothing)
{
    store().WriteText("Default", "FileName", "/grabaciones/toma.wav");
    const std::string hive = registryHivePath();
    const std::string junk(4096, 'j');
    std::ofstream(hive, std::ios::binary | std::ios::trunc) << junk;
    dialogView.ok = true;
    dialogView.showModal();
    ASSERT_EQ(dialogView.boxes.size(), 1u);
    EXPECT_EQ(dialogView.boxes[0].text, "Failed to get data for 'FileName'");
    EXPECT_EQ(dialogView.boxes[0].detail,
              "El registro de configuraciones (" + hive + ") está dañado o no es de Oravel.");
    // The file name is the first field read, so when it fails none of the three can be edited, and
    // OK has nothing to store.
    EXPECT_EQ(dialogView.enabledFields, 0);
    EXPECT_EQ(dialogView.boxes.size(), 1u) << "OK reported a failure";
    EXPECT_TRUE(readFile(hive) == junk) << "the hive was written";
}

// The same dialog is shown again for each case and must give a different default, so the home
// folder is looked up at each showing and not once.
TEST_F(Dialog, DefaultFileNameIsInTheHomeFolder)
{
    const struct {
        std::string home;
        std::string defaultFileName;
    } cases[] = {
        {home(), home() + "/Sonido.wav"},
        {"", "/Sonido.wav"},
        // Longer than the 255-character buffer: treated as no folder.
        {"/" + std::string(260, 'd'), "/Sonido.wav"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.home);
        ScopedEnv home("HOME", c.home);
        dialogView.showModal();
        EXPECT_EQ(form2->DefaultFileName, c.defaultFileName);
        EXPECT_EQ(dialogView.fileName, c.defaultFileName);
    }
}

} // namespace
