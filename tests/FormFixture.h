#pragma once
// The two windows' logic without any widget: faces that remember what they
// were told to show and answer as a user would, over a clean registry, a
// folder for the takes and an input device. On Linux the device is the
// simulated driver, stepped block by block; on Windows it is the system's
// own, fed by the Windows rig at real time.

#include "Audio.h"
#include "Config.h"
#include "Main.h"
#include "Pattern.h"
#include "SettingsStore.h"
#include "StoredSettings.h"
#include "services/MessageWindow.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#ifdef _WIN32
#include <algorithm>
#include <cstdlib>
#else
#include "TempDir.h"
#include "sim/SimDriver.h"

#include <cstdlib>
#endif

// A box as the user saw it: the error box shows ErrorBoxText of its message.
struct ShownBox {
    enum Kind { Error, Information, Warning } kind;
    std::string text;
    std::string detail;
};

// What a face does around the logic's handlers: every call goes through
// RunHandler, and a close runs the close query.
class FakeDialogView : public TForm2View
{
public:
    TForm2* form = nullptr;
    std::string fileName;
    int rateIndex = -1;
    std::string delay = "1";
    int enabledFields = 3;
    bool fileNameFocused = false;
    std::vector<ShownBox> boxes;
    // The file dialog: where it was opened and what it offered, and what the
    // user answers (none: cancel).
    std::string chooserFolder, chooserName;
    std::optional<std::string> chosen;
    // What the user does while the dialog is up; then it closes with OK
    // (ok = true) or Cancel.
    std::function<void(FakeDialogView&)> user;
    bool ok = false;
    int showings = 0;

    // A modal showing.
    void showModal()
    {
        ++showings;
        RunHandler(*this, [this] { form->FormShow(); });
        if (user) user(*this);
        if (ok) RunHandler(*this, [this] { form->BitBtn1Click(); });
    }
    void browse()
    {
        RunHandler(*this, [this] { form->Button1Click(); });
    }

    void ShowErrorBox(const std::string& Message, const std::string& Detail) override
    {
        boxes.push_back({ShownBox::Error, ErrorBoxText(Message), Detail});
    }
    std::string FileNameText() const override { return fileName; }
    void SetFileNameText(const std::string& Text) override { fileName = Text; }
    int RateIndex() const override { return rateIndex; }
    void SetRateIndex(int Index) override { rateIndex = Index; }
    std::string DelayText() const override { return delay; }
    void SetDelayText(const std::string& Text) override { delay = Text; }
    void EnableFields(int Count) override { enabledFields = Count; }
    void FocusFileName() override { fileNameFocused = true; }
    std::optional<std::string> ChooseFile(const std::string& Folder,
                                          const std::string& Name) override
    {
        chooserFolder = Folder;
        chooserName = Name;
        return chosen;
    }
};

class FakeMainView : public TForm1View
{
public:
    TForm1* form = nullptr;
    FakeDialogView* dialog = nullptr;
    std::string caption = "&Iniciar";
    bool choicesEnabled = true;
    int radioIndex = -1;
    TLamp lamp = TLamp::Red;
    std::string status = "Inactivo...";
    // The status messages a screen reader was given, in order.
    std::vector<std::string> announced;
    bool timerRunning = false;
    int timerInterval = 0;
    std::vector<ShownBox> boxes;
    // The dialog was up while the main window was not yet shown.
    bool dialogBeforeWindow = false;
    bool shown = false;
    bool closed = false;

    // The window's first showing: FormShow runs before it is on the screen;
    // the component is made once it is.
    void show()
    {
        RunHandler(*this, [this] { form->FormShow(); });
        shown = true;
        RunHandler(*this, [this] { form->MakeAudio(); });
    }
    void press()
    {
        RunHandler(*this, [this] { form->Button1Click(); });
    }
    void tick()
    {
        ASSERT_TRUE(timerRunning);
        RunHandler(*this, [this] { form->Timer1Timer(); });
    }
    void openSettings()
    {
        RunHandler(*this, [this] { form->Configuraciones1Click(); });
    }

    void ShowErrorBox(const std::string& Message, const std::string& Detail) override
    {
        boxes.push_back({ShownBox::Error, ErrorBoxText(Message), Detail});
    }
    void SetButtonCaption(const std::string& Caption) override { caption = Caption; }
    void EnableChoices(bool Enabled) override { choicesEnabled = Enabled; }
    void ShowRadioGroupIndex(int Index) override { radioIndex = Index; }
    void SetLamp(TLamp Colour) override { lamp = Colour; }
    void SetStatus(const std::string& Text) override { status = Text; }
    void Announce(const std::string& Text) override { announced.push_back(Text); }
    void StartTimer(int Interval) override
    {
        timerRunning = true;
        timerInterval = Interval;
    }
    void StopTimer() override { timerRunning = false; }
    void ShowMessageBox(const std::string& Text, TBoxIcon Icon, const std::string& Detail) override
    {
        boxes.push_back(
            {Icon == TBoxIcon::Warning ? ShownBox::Warning : ShownBox::Information, Text, Detail});
    }
    void ShowSettingsDialog() override
    {
        if (!shown) dialogBeforeWindow = true;
        dialog->showModal();
    }
    std::string WindowIdentifier() const override { return "x11:2a"; }
    void Close() override
    {
        bool canClose = true;
        RunHandler(*this, [&] { form->FormCloseQuery(canClose); });
        closed = canClose;
    }
};

// Handles the main thread's messages until `done` or ten seconds have passed.
template <typename Done> bool pumpUntil(Done done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        ProcessMessages();
#ifdef _WIN32
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
#endif
    }
    return true;
}

inline std::string testPatternText(std::size_t bytes)
{
    const std::vector<char> pattern = testPattern(bytes);
    return std::string(pattern.begin(), pattern.end());
}

template <typename Bytes = std::string> Bytes fileBytes(const std::string& path)
{
    std::ifstream file(std::filesystem::path(std::u8string(path.begin(), path.end())),
                       std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

inline std::uint32_t le32At(const std::string& bytes, std::size_t at)
{
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < 4 && at + i < bytes.size(); ++i)
        value |= std::uint32_t(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    return value;
}

// The file is a complete 8-bit mono WAV at `rate`: its data is `data`
// exactly, or with `atLeast`, at least that much of its prefix.
inline void expectCompleteWav(const std::string& path, std::uint32_t rate, const std::string& data,
                              bool atLeast = false)
{
    if (atLeast) {
        const std::string file = fileBytes(path);
        ASSERT_GE(file.size(), 44 + data.size()) << path;
        const std::size_t held = le32At(file, 40);
        ASSERT_GE(held, data.size());
        ASSERT_EQ(file.size(), 44 + held + held % 2);
        EXPECT_EQ(le32At(file, 4), file.size() - 8);
        EXPECT_EQ(le32At(file, 24), rate);
        const std::string input = testPatternText(held);
        EXPECT_TRUE(file.compare(44, held, input) == 0) << "the data is not the input's prefix";
        return;
    }
    const std::string file = fileBytes(path);
    ASSERT_EQ(file.size(), 44 + data.size() + data.size() % 2) << path;
    EXPECT_EQ(file.substr(0, 4), "RIFF");
    EXPECT_EQ(le32At(file, 4), file.size() - 8);
    EXPECT_EQ(le32At(file, 24), rate);
    EXPECT_EQ(le32At(file, 40), data.size());
    EXPECT_TRUE(file.compare(44, data.size(), data) == 0) << "the data is not the input";
}

// A clean registry, a private folder for the takes, the default folder and
// the input device, for each test.
class FormPlatform : public ::testing::Test
{
protected:
    static constexpr std::size_t kBlock = 8192; // 8-bit mono, 8192 samples
#ifdef _WIN32
    // The rig's input runs on while a take stops: a take holds at least the
    // blocks delivered.
    static constexpr bool exactTakes = false;
#else
    static constexpr bool exactTakes = true;
#endif

#ifdef _WIN32
    FormPlatform()
    {
        char temp[MAX_PATH];
        GetTempPathA(sizeof temp, temp);
        m_dir = std::string(temp) + "oravel-forms-" + std::to_string(GetCurrentProcessId());
        std::filesystem::remove_all(m_dir);
        std::filesystem::create_directories(m_dir);
        RegDeleteTreeA(HKEY_CURRENT_USER, "Oravel");
    }
    ~FormPlatform() override
    {
        RegDeleteTreeA(HKEY_CURRENT_USER, "Oravel");
        std::error_code ignored;
        std::filesystem::remove_all(m_dir, ignored);
    }
    std::string file(const std::string& name) const
    {
        return m_dir + "\\" + name;
    }
    std::string folder() const
    {
        return m_dir;
    }
    // The rig's input, at real time from the capture's start.
    std::string captured(std::size_t bytes) const
    {
        return testPatternText(bytes);
    }
    // Lets the device fill `blocks` more blocks, which the take at `path`
    // keeps.
    bool deliver(const std::string& path, int blocks)
    {
        m_delivered += blocks;
        const auto wanted = static_cast<std::uintmax_t>(44 + m_delivered * kBlock);
        return pumpUntil([&] {
            std::error_code error;
            const std::uintmax_t size = std::filesystem::file_size(path, error);
            return !error && size >= wanted;
        });
    }

private:
    std::string m_dir;
    std::int64_t m_delivered = 0;
#else
    FormPlatform()
    {
        std::filesystem::create_directories(home());
        ::setenv("HOME", home().c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", m_dir.file("config").c_str(), 1);
        sim->setSignal(SimDriver::bufferSignal(m_input));
        m_previous = installWaveDriver(sim);
    }
    ~FormPlatform() override
    {
        installWaveDriver(m_previous);
    }
    std::string file(const std::string& name) const
    {
        return m_dir.file("takes/" + name);
    }
    std::string folder() const
    {
        return m_dir.file("takes");
    }
    std::string home() const
    {
        return m_dir.file("home");
    }
    std::string captured(std::size_t bytes) const
    {
        return std::string(m_input.begin(), m_input.begin() + static_cast<long>(bytes));
    }
    // Has the device fill `blocks` blocks, each handed back to it through the
    // main thread.
    bool deliver(const std::string&, int blocks)
    {
        for (int i = 0; i < blocks; ++i) {
            const int added = sim->calls("waveInAddBuffer");
            if (!sim->deliverNextBlock()) return false;
            if (!pumpUntil([&] { return sim->calls("waveInAddBuffer") > added; })) return false;
        }
        return true;
    }

    std::shared_ptr<SimDriver> sim = std::make_shared<SimDriver>();

private:
    TempDir m_dir;
    const std::vector<char> m_input = testPattern(64 * kBlock);
    std::shared_ptr<WaveDriver> m_previous;
    struct Folder {
        explicit Folder(const std::string& path) { std::filesystem::create_directories(path); }
    } m_takes{m_dir.file("takes")};
#endif

public:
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
    std::string stored(const char* ident)
    {
        return store().ReadText("Default", ident, "<none>");
    }

private:
    std::unique_ptr<TSettingsStore> m_store;
};

// Both windows as the program makes them: the dialog, which opens the
// settings store, then the main window over it.
class Forms : public FormPlatform
{
protected:
    Forms() { makeWindows(); }
    ~Forms() override
    {
        form1.reset();
        form2.reset();
    }

    // A new main window (a new run) over the same dialog.
    void makeWindows()
    {
        form1.reset();
        mainView = FakeMainView();
        if (!form2) {
            form2 = std::make_unique<TForm2>(dialogView);
            dialogView.form = form2.get();
        }
        form1 = std::make_unique<TForm1>(mainView, *form2);
        mainView.form = form1.get();
        mainView.dialog = &dialogView;
    }
    std::string take() const { return file("toma.wav"); }
    bool deliver(int blocks) { return FormPlatform::deliver(take(), blocks); }
    // The take is complete and holds the input of the blocks delivered.
    void expectTake(int blocks)
    {
        expectCompleteWav(take(), 16000, captured(blocks * kBlock), !exactTakes);
    }

    FakeDialogView dialogView;
    std::unique_ptr<TForm2> form2;
    FakeMainView mainView;
    std::unique_ptr<TForm1> form1;
};
