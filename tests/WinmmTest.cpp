// The engine over Windows' own services, run under Wine on the Windows rig
// (rig/wine-rig) by the Linux tree's WineTest: capture reads the rig's input,
// testPattern(ORAVEL_RIG_INPUT_BYTES), playback lands in ORAVEL_RIG_OUTFILE.

#include "Audio.h"
#include "FolderNames.h"
#include "Pattern.h"
#include "WaveFile.h"
#include "runtime/FileStream.h"
#include "runtime/FileSync.h"
#include "runtime/MemoryStream.h"
#include "runtime/SystemError.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace
{

// An unset variable comes back as an empty text, since a string cannot be built from a null
// pointer; the tests assert on the empty value.
std::string variable(const char* name)
{
    const char* value = std::getenv(name);
    return value ? value : "";
}

// A Unix path as the Windows programs see it: through Wine's drive Z:.
std::string windowsPath(std::string path)
{
    // "/tmp/a.raw" becomes "Z:\tmp\a.raw". The path must be absolute, or the result would depend
    // on the current folder of Z:.
    std::replace(path.begin(), path.end(), '/', '\\');
    return "Z:" + path;
}

// A file that cannot be opened gives an empty vector, not an error, so callers check sizes or
// contents.
std::vector<char> readAll(const std::string& path)
{
    // Binary, because text mode on Windows would turn CR LF into LF and stop at a 0x1A byte.
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

// Handles the thread's messages until `done` or the time is up.
template <typename Done> bool pumpUntil(Done done, std::chrono::seconds limit)
{
    const auto deadline = std::chrono::steady_clock::now() + limit;
    // `done` is asked before the clock, so a condition met during the last wait still counts as
    // success.
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        ProcessMessages();
        // Sleeps until a message arrives, 20 ms at most. The limit lets `done` see a change that
        // came without a message, and the wait keeps the loop from spinning.
        MsgWaitForMultipleObjects(0, nullptr, FALSE, 20, QS_ALLINPUT);
    }
    return true;
}

// With the variable unset the number parses as 0 and the pattern is empty, which the capture test
// refuses before it starts.
std::vector<char> rigInput()
{
    return testPattern(std::strtoull(variable("ORAVEL_RIG_INPUT_BYTES").c_str(), nullptr, 10));
}

std::string temporaryFile(const char* name)
{
    // GetTempPathA ends its answer with a backslash, so the name is simply appended. Names are
    // fixed, so tests delete their files to keep one run from disturbing the next.
    char folder[MAX_PATH];
    GetTempPathA(sizeof folder, folder);
    return std::string(folder) + name;
}

// The thread's execution state, as the system keeps it: setting it answers
// the one before, so setting it to what it should be reads it unchanged.
EXECUTION_STATE executionStateIs(EXECUTION_STATE state)
{
    return SetThreadExecutionState(state);
}

// A take holds the system up from its start until it is complete, and never
// the display: the screen may blank and lock as ever.
TEST(Winmm, ACaptureHoldsTheSystemUpUntilItsTakeIsComplete)
{
    TAudio audio(nullptr);
    TRecorder& recorder = *audio.Recorder;
    int answers = 0;
    audio.OnSuspendHold = [&](TObject*) { ++answers; };
    const std::string path = temporaryFile("oravel-awake.wav");
    recorder.WriteWaveFile(path);
    recorder.Triggered = true;
    EXPECT_EQ(executionStateIs(ES_CONTINUOUS), ES_CONTINUOUS) << "held before the take";
    ASSERT_TRUE(recorder.StartRecording()) << audio.LastError;
    EXPECT_EQ(executionStateIs(ES_CONTINUOUS | ES_SYSTEM_REQUIRED),
              EXECUTION_STATE(ES_CONTINUOUS | ES_SYSTEM_REQUIRED));
    EXPECT_TRUE(pumpUntil([&] { return answers > 0; }, std::chrono::seconds(10)));
    EXPECT_EQ(recorder.SuspendHolder(), SuspendHold::Holder::System);
    ASSERT_TRUE(recorder.StopRecording()) << audio.LastError;
    EXPECT_EQ(executionStateIs(ES_CONTINUOUS), ES_CONTINUOUS) << "still held after the take";
    EXPECT_EQ(answers, 1);
    std::filesystem::remove(path);
}

TEST(Winmm, ACaptureIsTheInputByteForByteAndNothingIsLost)
{
    const std::vector<char> input = rigInput();
    ASSERT_FALSE(input.empty()) << "ORAVEL_RIG_INPUT_BYTES is not set";
    struct Case {
        TBPS bits;
        TChannels channels;
        std::uint16_t rate;
    } cases[] = {{TBPS::_8, TChannels::Mono, 16000}, {TBPS::_16, TChannels::Stereo, 22050}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.rate);
        TAudio audio(nullptr);
        TRecorder& recorder = *audio.Recorder;
        recorder.SetBitsPerSample(c.bits);
        recorder.SetChannels(c.channels);
        recorder.SetSampleRate(c.rate);
        // Counts the bytes handed to OnRecord, to be held against the size in the file's header.
        // Atomic, so the count holds whichever thread adds to it.
        std::atomic<std::size_t> reported{0};
        audio.OnRecord = [&](TObject*, char*, char*, std::uint16_t count) { reported += count; };
        const std::string path = temporaryFile("oravel-capture.wav");
        recorder.WriteWaveFile(path);
        recorder.Triggered = true;
        ASSERT_TRUE(recorder.StartRecording()) << audio.LastError;
        // Three blocks make the capture run past the first buffer, so a gap or repeat where blocks
        // meet would show in the comparison.
        const std::size_t wanted = 3u * recorder.BlockSize();
        EXPECT_TRUE(pumpUntil([&] { return reported >= wanted; }, std::chrono::seconds(20)));
        // Recording is stopped before the file is read, so that the header's size and the last
        // data are in it.
        ASSERT_TRUE(recorder.StopRecording()) << audio.LastError;

        TMemoryStream file(readAll(path));
        WAVEFORMATEX format{};
        // Reading the header leaves the position at the first byte of sound, which the comparison
        // below starts from.
        const std::uint32_t size = ReadWaveHeader(file, format);
        EXPECT_EQ(format.nSamplesPerSec, c.rate);
        EXPECT_EQ(size, reported.load()) << "the file holds what OnRecord saw";
        EXPECT_GE(size, wanted);
        // Fatal, as std::equal takes its length from the capture and would run past the end of a
        // shorter input.
        ASSERT_LE(size, input.size());
        const auto data = file.Bytes().begin() + file.Position();
        EXPECT_TRUE(std::equal(data, data + size, input.begin())) << "not the input's prefix";
        EXPECT_EQ(recorder.LostSamples(), 0u);
        EXPECT_EQ(recorder.LossCauses(), 0u);
        DeleteFileA(path.c_str());
    }
}

// As on Linux: a new take takes a free name only at its commit, and only if
// it still is free.
TEST(WindowsFile, ANewNameIsTakenAtTheCommitOnlyIfItIsStillFree)
{
    const std::string name = temporaryFile("oravel-name.wav");
    const std::string other = temporaryFile("oravel-other.wav");
    DeleteFileA(name.c_str());
    DeleteFileA(other.c_str());
    {
        TFileStream first(name);
        first.WriteBuffer("data", 4);
        TFileFailure why;
        // The data can be synced before the file has its name: the attributes asked for next must
        // still find nothing there.
        EXPECT_TRUE(TFileSync(first).SyncData(why)) << why.Reason;
        EXPECT_EQ(GetFileAttributesA(name.c_str()), INVALID_FILE_ATTRIBUTES)
            << "the name stands for a file not yet written";
        // Two takes may aim at the same free name at once. The first to commit gets it; the other
        // learns only at its own commit that the name is gone.
        TFileStream second(name);
        ASSERT_TRUE(first.Commit());
        EXPECT_FALSE(second.Commit());
        EXPECT_EQ(second.LastErrorText(), "the file is in use by another program");
        EXPECT_EQ(second.LastErrorCause(), TFileCause::InUse);

        TFileStream late(other);
        // The temporary stream closes at the end of the statement, so the other file is complete
        // before `late` tries to commit.
        std::ofstream(other) << "someone else's";
        EXPECT_FALSE(late.Commit()) << "it took the place of another program's file";
    }
    // Read after the block, when the streams are gone: neither refused commit, nor the end of its
    // stream, may have changed what stands under the names.
    const std::vector<char> held = readAll(name), kept = readAll(other);
    EXPECT_EQ(std::string(held.begin(), held.end()), "data");
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "someone else's");
    DeleteFileA(name.c_str());
    DeleteFileA(other.c_str());
}

TEST(Winmm, InputThrownAwayWhileTheMainThreadStalledIsReported)
{
    TAudio audio(nullptr);
    TRecorder& recorder = *audio.Recorder;
    recorder.SetBitsPerSample(TBPS::_16);
    recorder.SetChannels(TChannels::Stereo);
    recorder.SetSampleRate(22050);
    std::atomic<int> blocks{0};
    audio.OnRecord = [&](TObject*, char*, char*, std::uint16_t) { ++blocks; };
    recorder.Triggered = true;
    ASSERT_TRUE(recorder.StartRecording()) << audio.LastError;
    EXPECT_TRUE(pumpUntil([&] { return blocks >= 1; }, std::chrono::seconds(10)));
    // No block is handed back for 4 s, while the four hold 1.5 s: winmm
    // throws the rest away without a word.
    Sleep(4000);
    const int before = blocks;
    EXPECT_TRUE(pumpUntil([&] { return blocks > before + 1; }, std::chrono::seconds(10)));
    ASSERT_TRUE(recorder.StopRecording()) << audio.LastError;
    EXPECT_EQ(recorder.LossCauses(), inputLossDropped);
    // About the 2.5 s that found no block; the driver's own buffer keeps a
    // little of it.
    EXPECT_GT(recorder.LostSamples(), 22050u * 3 / 2) << recorder.LostSamples();
    EXPECT_LT(recorder.LostSamples(), 22050u * 3) << recorder.LostSamples();
    EXPECT_EQ(audio.LastError.rfind("Input lost: ", 0), 0u) << audio.LastError;
}

TEST(WindowsFileStream, SystemErrorsBecomeCausesAProgramCanName)
{
    const struct {
        DWORD error;
        TFileCause cause;
    } cases[] = {
        {ERROR_SUCCESS, TFileCause::None},
        {ERROR_FILE_NOT_FOUND, TFileCause::NotFound},
        {ERROR_PATH_NOT_FOUND, TFileCause::NotFound},
        {ERROR_INVALID_DRIVE, TFileCause::NotFound},
        {ERROR_ACCESS_DENIED, TFileCause::AccessDenied},
        {ERROR_SHARING_VIOLATION, TFileCause::InUse},
        {ERROR_LOCK_VIOLATION, TFileCause::InUse},
        {ERROR_DISK_FULL, TFileCause::DiskFull},
        {ERROR_HANDLE_DISK_FULL, TFileCause::DiskFull},
        {ERROR_FILE_TOO_LARGE, TFileCause::TooLarge},
        {ERROR_WRITE_PROTECT, TFileCause::ReadOnlyFileSystem},
        {ERROR_CRC, TFileCause::Other},
    };
    // ERROR_CRC stands for the codes without a cause of their own, which become Other. The number
    // is printed because the causes alone would not tell which row failed.
    for (const auto& c : cases)
        EXPECT_EQ(FileCauseOf(static_cast<int>(c.error)), c.cause) << c.error;
}

TEST(WindowsFileStream, AFileThatCannotBeCreatedSaysWhy)
{
    // Hands back a copy of the exception so the caller can check its cause. If the file is created
    // after all, that is recorded as a failure and a blank exception is returned, so the test can
    // go on.
    const auto refusal = [](const std::string& name) {
        try {
            TFileStream stream(name);
        } catch (const EFCreateError& e) {
            EXPECT_EQ(e.Message, "Cannot create file " + name);
            return e;
        }
        ADD_FAILURE() << "created " << name;
        return EFCreateError(name, "");
    };
    // It is the folder that does not exist here, not just the file: a stream does not create
    // folders on its way.
    const std::string missing = temporaryFile("oravel-missing\\take.wav");
    const EFCreateError notFound = refusal(missing);
    EXPECT_EQ(notFound.Cause, TFileCause::NotFound) << notFound.Reason;

    // A free name is nobody's until a take commits to it (see WindowsFile):
    // the take in use is one already there.
    const std::string take = temporaryFile("oravel-in-use.wav");
    std::ofstream(take) << "an older take";
    {
        // With a file already under the name, the refusal comes from the second stream's
        // constructor and not from a commit, as `first` holds that file open.
        TFileStream first(take);
        const EFCreateError inUse = refusal(take);
        EXPECT_EQ(inUse.Cause, TFileCause::InUse);
        EXPECT_EQ(inUse.Reason, "the file is in use by another program");
    }
    // `first` ended without a commit, so the older take must still be there unchanged.
    const std::vector<char> kept = readAll(take);
    EXPECT_EQ(std::string(kept.begin(), kept.end()), "an older take");
    DeleteFileA(take.c_str());
}

// A write the system refuses is told with the system's cause, not as a full
// disk: here the file's handle is gone from under the stream, as when its
// drive is pulled out.
// file_stream_child.exe, beside this program, holding a take for Name until
// its input ends or it is killed.
class Writer
{
public:
    explicit Writer(const std::string& name)
    {
        SECURITY_ATTRIBUTES inherited{sizeof inherited, nullptr, TRUE};
        HANDLE childIn = noFileHandle, childOut = noFileHandle;
        if (!CreatePipe(&childIn, &m_input, &inherited, 0) ||
            !CreatePipe(&m_output, &childOut, &inherited, 0))
            return;
        // The child's ends are its own once it runs: its output ends with it.
        const ScopedFile in(childIn), out(childOut);
        SetHandleInformation(m_input, HANDLE_FLAG_INHERIT, 0);
        SetHandleInformation(m_output, HANDLE_FLAG_INHERIT, 0);
        char self[MAX_PATH];
        const std::filesystem::path folder =
            std::filesystem::path(std::string(self, GetModuleFileNameA(nullptr, self, MAX_PATH)))
                .parent_path();
        std::string command =
            "\"" + (folder / "file_stream_child.exe").string() + "\" \"" + name + "\"";
        STARTUPINFOA start{};
        start.cb = sizeof start;
        start.dwFlags = STARTF_USESTDHANDLES;
        start.hStdInput = childIn;
        start.hStdOutput = childOut;
        start.hStdError = GetStdHandle(STD_ERROR_HANDLE);
        PROCESS_INFORMATION started{};
        if (!CreateProcessA(nullptr, command.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr,
                            &start, &started))
            return;
        CloseHandle(started.hThread);
        m_process = started.hProcess;
    }
    ~Writer()
    {
        finish();
        close(m_output);
    }
    Writer(const Writer&) = delete;
    Writer& operator=(const Writer&) = delete;

    // Its next line: "ready" once it holds its take.
    std::string reply()
    {
        std::string line;
        char c = 0;
        DWORD n = 0;
        while (ReadFile(m_output, &c, 1, &n, nullptr) && n == 1 && c != '\n')
            if (c != '\r') line += c;
        return line;
    }

    // Kills it at once, as a crash would.
    void kill()
    {
        if (m_process != noFileHandle) TerminateProcess(m_process, 1);
        finish();
    }

    // Ends its input and waits for it.
    void finish()
    {
        close(m_input);
        if (m_process != noFileHandle) WaitForSingleObject(m_process, 30000);
        close(m_process);
    }

private:
    static void close(HANDLE& handle)
    {
        if (handle != noFileHandle) CloseHandle(handle);
        handle = noFileHandle;
    }

    HANDLE m_input = noFileHandle;
    HANDLE m_output = noFileHandle;
    HANDLE m_process = noFileHandle;
};

// As on Linux: a killed writer's file goes, a live one's stays, and so does
// whatever only looks like one.
TEST(WindowsFileStream, ANewStreamRemovesWhatKilledWritersLeftAndNothingElse)
{
    const std::filesystem::path folder = temporaryFile("oravel-leftovers");
    std::filesystem::remove_all(folder);
    std::filesystem::create_directory(folder);
    const std::string name = (folder / "take.wav").string();
    const auto writer = [&](Writer& child) {
        const std::vector<std::string> before = names(folder);
        EXPECT_EQ(child.reply(), "ready");
        const std::vector<std::string> made = added(before, names(folder));
        return made.size() == 1 ? made[0] : "";
    };
    {
        Writer live(name);
        const std::string held = writer(live);
        Writer killed(name);
        const std::string left = writer(killed);
        ASSERT_EQ(held.size(), std::string(".take.wav.123456").size()) << held;
        ASSERT_EQ(left.size(), held.size()) << left;
        killed.kill();
        ASSERT_TRUE(std::filesystem::exists(folder / left)) << "a killed writer leaves its file";

        for (const char* file :
             {".other.wav.123456", ".take.wav.12345", ".take.wav.1234567", "take.wav.123456"})
            std::ofstream(folder / file) << "someone else's";
        std::filesystem::create_directory(folder / ".take.wav.abcdef");
        const std::vector<std::string> before = names(folder);
        {
            TFileStream next(name);
            expectOnlyLeftGone(folder, before, left);
        }
        // A file marked for removal goes with its last handle: had the new
        // stream marked the live writer's, it would go with the writer.
        live.kill();
        EXPECT_TRUE(std::filesystem::exists(folder / held)) << "the live writer's file was taken";

        // Beside a previous take as well, which stays as it was.
        std::ofstream(name) << "an older take";
        {
            TFileStream last(name);
            EXPECT_FALSE(std::filesystem::exists(folder / held));
        }
        const std::vector<char> take = readAll(name);
        EXPECT_EQ(std::string(take.begin(), take.end()), "an older take");
    }
    std::filesystem::remove_all(folder);
}

// A write the system refuses is told with the system's cause, not as a full
// disk: here the file's handle is gone from under the stream, as when its
// drive is pulled out.
TEST(WindowsFileStream, AWriteTheSystemRefusesSaysWhy)
{
    const std::string name = temporaryFile("oravel-gone.wav");
    DeleteFileA(name.c_str());
    char written[MAX_PATH] = "";
    {
        TFileStream stream(name);
        // Asked while the handle is still open. Before a commit the data does not lie under
        // `name`, so this is how the test learns which file to delete at the end.
        ASSERT_NE(GetFinalPathNameByHandleA(stream.Handle(), written, sizeof written, 0), 0u);
        ASSERT_TRUE(CloseHandle(stream.Handle()));
        // The refused write answers 0 bytes and does not throw; the cause and text are kept in the
        // stream for the caller to ask.
        EXPECT_EQ(stream.Write("data", 4), 0);
        EXPECT_EQ(stream.LastErrorCause(), TFileCause::Other);
        EXPECT_EQ(stream.LastErrorText(), systemErrorText(ERROR_INVALID_HANDLE));
    }
    DeleteFileA(written);
}

TEST(Winmm, PlaybackReachesTheDeviceByteForByte)
{
    const std::string output = variable("ORAVEL_RIG_OUTFILE");
    ASSERT_FALSE(output.empty()) << "ORAVEL_RIG_OUTFILE is not set";
    const WAVEFORMATEX format{WAVE_FORMAT_PCM, 2, 22050, 88200, 4, 16, 0};
    // 88200 bytes at 22050 frames of 4 bytes a second are one second of sound.
    const std::vector<char> sound = testPattern(88200);
    TAudio audio(nullptr);
    bool played = false;
    audio.OnPlayed = [&](TObject*) { played = true; };
    // The stream gets its own copy of the sound and passes to the player; `sound` stays here for
    // the comparison.
    ASSERT_TRUE(audio.Player->StartPlaying(std::make_unique<TMemoryStream>(sound), 0, &format))
        << audio.LastError;
    EXPECT_TRUE(pumpUntil([&] { return played; }, std::chrono::seconds(20)));
    EXPECT_EQ(audio.LastError, "");

    const std::vector<char> landed = readAll(windowsPath(output));
    // The device may run on past the sound, so more bytes are allowed. Fewer would take the
    // comparison past the end of `landed`.
    ASSERT_GE(landed.size(), sound.size());
    EXPECT_TRUE(std::equal(sound.begin(), sound.end(), landed.begin()));
    // Whatever the device played after the sound is silence.
    EXPECT_TRUE(std::all_of(landed.begin() + sound.size(), landed.end(),
                            [](char byte) { return byte == 0; }));
}

TEST(Winmm, TheMixerInventoryListsWinesLinesAndControls)
{
    TAudio audio(nullptr);
    const TMixerSettings& mixer = *audio.MixerSettings;
    ASSERT_TRUE(mixer.MixerAvailable) << audio.LastError;
    ASSERT_TRUE(mixer.Details);
    int lines = 0, withControls = 0;
    // The walk starts at the node after Details, so the head of the list is not counted as a line.
    for (const TMixDetails* d = mixer.Details->Next.get(); d; d = d->Next.get()) {
        ++lines;
        // Adds 1 for a line with controls and 0 for one without.
        withControls += d->HasControls;
        std::printf("line destination=%u source=%u name=\"%s\" volume=%u mute=%u\n", d->Destination,
                    d->Source, d->Name.c_str(), d->VolumeID, d->MuteID);
    }
    EXPECT_GE(lines, 1);
    EXPECT_GE(withControls, 1);
}

} // namespace
