// oravel-reg as a user runs it: a real process over a private hive, judged by
// its output, its exit status and what it leaves in the registry.

#include "HiveSupport.h"
#include "posix/FileDescriptor.h"
#include "services/RegKey.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <utility>
#include <vector>

// Starts the command-line program as a child process and compares its exit status, its two output
// streams and the registry with what each test expects. A test passes its arguments to oravelReg,
// which puts the program's path in front and hands the words to spawn; the Outcome that comes back
// holds status and text. Registry contents are read by stored in the test process itself, so a
// write is not judged by the program's own query alone. The child is given this process's
// environment. Within a test the commands build on one another's registry state, so their order
// matters.
extern char** environ;

namespace
{

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// The status also stays -1 when a pipe or the process could not be made and when a signal ended
// the child. Expected statuses are 0, 1 or 2, so a comparison fails in each of these cases.
struct Outcome {
    int status = -1; // -1: killed at the deadline
    std::string out;
    std::string err;
};

// Runs `command`, whose first word is the program.
Outcome spawn(std::vector<std::string> words)
{
    Outcome run;
    int out[2];
    int err[2];
    // With O_CLOEXEC the child loses the original pipe ends at exec and keeps only the copies made
    // at descriptors 1 and 2, because dup2 leaves that flag off the copy.
    if (::pipe2(out, O_CLOEXEC) != 0) return run;
    const FileDescriptor outRead(out[0]);
    FileDescriptor outWrite(out[1]);
    if (::pipe2(err, O_CLOEXEC) != 0) return run;
    const FileDescriptor errRead(err[0]);
    FileDescriptor errWrite(err[1]);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // A child that reads its input meets end of file at once instead of waiting on the terminal of
    // whoever runs the tests.
    posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
    posix_spawn_file_actions_adddup2(&actions, outWrite.get(), STDOUT_FILENO);
    posix_spawn_file_actions_adddup2(&actions, errWrite.get(), STDERR_FILENO);
    // The pointers lead into the strings of `words`, which is why it is taken by value and must
    // not change before the spawn. The closing null pointer marks the end of the list for the
    // child.
    std::vector<char*> argv;
    for (std::string& word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    pid_t pid = -1;
    // No PATH search is made, so the first word must be a path, and the list must not be empty.
    // Failure comes back as a nonzero return value, which is kept for the checks below.
    const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    // Only the child writes now: the pipes end when it does.
    outWrite = FileDescriptor();
    errWrite = FileDescriptor();

    // One deadline covers the whole run. The time left is worked out anew on each pass, so a child
    // that trickles output cannot stretch it.
    const auto deadline = Clock::now() + std::chrono::seconds(30);
    // Both pipes are watched together. Reading one to its end first could hang: the child would
    // block on the other once that pipe was full, and never close the first.
    pollfd streams[2] = {{outRead.get(), POLLIN, 0}, {errRead.get(), POLLIN, 0}};
    std::string* texts[2] = {&run.out, &run.err};
    // Counts the streams that have not ended. After a failed spawn it starts at 0, which skips the
    // loop.
    int open = spawned == 0 ? 2 : 0;
    while (open > 0) {
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) break;
        const int polled = ::poll(streams, 2, static_cast<int>(left));
        // An interrupted poll is no failure: with `polled` at -1 the inner loop does nothing and
        // the next pass polls again for the time that remains.
        if (polled < 0 && errno != EINTR) break;
        for (int i = 0; i < 2 && polled > 0; ++i) {
            // Any event counts, not just POLLIN, since a closed pipe may report only a hang-up.
            // The read then returns 0 and ends the stream.
            if (streams[i].fd < 0 || !streams[i].revents) continue;
            char chunk[4096];
            const ssize_t got = ::read(streams[i].fd, chunk, sizeof chunk);
            if (got > 0) {
                texts[i]->append(chunk, static_cast<std::size_t>(got));
            } else {
                // Reached at end of file or on a read error. poll ignores entries with a negative
                // descriptor, so the finished stream no longer wakes the loop.
                streams[i].fd = -1;
                --open;
            }
        }
    }
    if (spawned != 0) return run;
    // A stream still open here means the deadline passed or poll failed. Killing the child lets
    // waitpid return, and the wait is needed in either case so that no zombie stays behind.
    if (open > 0) ::kill(pid, SIGKILL);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // An exit code counts only if both streams were read to their end; otherwise the collected
    // text might be cut short.
    run.status = open == 0 && WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

Outcome oravelReg(const std::vector<std::string>& args)
{
    std::vector<std::string> words{ORAVEL_REG};
    words.insert(words.end(), args.begin(), args.end());
    return spawn(words);
}

class OravelReg : public PrivateHive
{
};

// Reads a value under HKEY_CURRENT_USER, where `path` omits the root and an empty `name` means the
// default value. If the key cannot be opened, the code from opening it is returned with no bytes.
// ERROR_FILE_NOT_FOUND can therefore mean a missing key as well as a missing value.
Stored stored(const char* path, const char* name)
{
    RegKey key;
    const LONG code = RegOpenKeyExA(HKEY_CURRENT_USER, path, 0, KEY_READ, key.out());
    if (code != ERROR_SUCCESS) return {code, REG_NONE, {}};
    return readValue(key.get(), name);
}

bool contains(const std::string& text, const std::string& part)
{
    return text.find(part) != std::string::npos;
}

// Uses the short root name, while the program's output is expected to spell it HKEY_CURRENT_USER.
const char* const key = "HKCU\\Oravel\\Default";

TEST_F(OravelReg, AddQueryExportAndDeleteRoundTrip)
{
    // A row holds the switches that follow the key, the type and raw bytes that must be stored,
    // and the lines expected from query and export. The rows also vary the switch style: slash or
    // dash, upper or lower case. Text bytes are given with an explicit length because the
    // terminating null is stored too: "hello world" is 11 characters and 12 bytes.
    struct Case {
        std::vector<std::string> add;
        const char* name;
        DWORD type;
        std::string bytes;
        std::string shown;
        std::string exported;
    } const cases[] = {
        {{"/v", "Name", "/d", "hello world"},
         "Name",
         REG_SZ,
         std::string("hello world\0", 12),
         "    Name    REG_SZ    hello world\n",
         "\"Name\"=\"hello world\"\n"},
        {{"/v", "Interval", "/t", "REG_DWORD", "/d", "5"},
         "Interval",
         REG_DWORD,
         dwordBytes(5),
         "    Interval    REG_DWORD    0x5\n",
         "\"Interval\"=dword:00000005\n"},
        {{"-v", "Mask", "-t", "reg_dword", "-d", "0xFFFFFFFF"},
         "Mask",
         REG_DWORD,
         dwordBytes(0xffffffff),
         "    Mask    REG_DWORD    0xffffffff\n",
         "\"Mask\"=dword:ffffffff\n"},
        {{"/V", "Blob", "/T", "REG_BINARY", "/D", "00ff10"},
         "Blob",
         REG_BINARY,
         std::string("\0\xff\x10", 3),
         "    Blob    REG_BINARY    00FF10\n",
         "\"Blob\"=hex:00,FF,10\n"},
        {{"/v", "Path", "/t", "REG_EXPAND_SZ", "/d", "$HOME/take.wav"},
         "Path",
         REG_EXPAND_SZ,
         std::string("$HOME/take.wav\0", 15),
         "    Path    REG_EXPAND_SZ    $HOME/take.wav\n",
         "\"Path\"=expand:\"$HOME/take.wav\"\n"},
        {{"/ve", "/d", "default"},
         "",
         REG_SZ,
         std::string("default\0", 8),
         "    (Default)    REG_SZ    default\n",
         "@=\"default\"\n"},
        {{"/v", "Quote", "/d", "say \"hi\" C:\\x"},
         "Quote",
         REG_SZ,
         std::string("say \"hi\" C:\\x\0", 14),
         "    Quote    REG_SZ    say \"hi\" C:\\x\n",
         "\"Quote\"=\"say \\\"hi\\\" C:\\\\x\"\n"},
        {{"/v", "Zero", "/t", "REG_DWORD", "/d", "0"},
         "Zero",
         REG_DWORD,
         dwordBytes(0),
         "    Zero    REG_DWORD    0x0\n",
         "\"Zero\"=dword:00000000\n"},
    };
    // All rows go under the same key and stay there, so their names must differ: adding over an
    // existing value without /f is refused.
    for (const Case& c : cases) {
        std::vector<std::string> args{"add", key};
        args.insert(args.end(), c.add.begin(), c.add.end());
        const Outcome added = oravelReg(args);
        EXPECT_EQ(added.status, 0) << c.name << ": " << added.err;
        EXPECT_TRUE(contains(added.out, "completed successfully")) << c.name;
        const Stored value = stored("Oravel\\Default", c.name);
        EXPECT_EQ(value.code, ERROR_SUCCESS) << c.name;
        EXPECT_EQ(value.type, c.type) << c.name;
        EXPECT_EQ(value.bytes, c.bytes) << c.name;

        // Named values are looked up through the long root name and a key path in other letter
        // case, which must find the same key. The default value has no name to pass, so it is
        // asked for with -ve.
        const Outcome queried =
            *c.name ? oravelReg({"query", "hkey_current_user\\ORAVEL\\default", "/v", c.name})
                    : oravelReg({"query", key, "-ve"});
        EXPECT_EQ(queried.status, 0) << c.name << ": " << queried.err;
        EXPECT_TRUE(contains(queried.out, c.shown)) << queried.out;
    }

    // A value of the wrong shape, as another program could leave it.
    HKEY raw = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Oravel\\Default", 0, KEY_WRITE, &raw),
              ERROR_SUCCESS);
    // Three bytes under REG_DWORD do not make a number. Query must show them as raw digits with a
    // remark, and export must use hex(4), where 4 is the type number of REG_DWORD, since the dword
    // form could not carry them.
    ASSERT_EQ(
        RegSetValueExA(raw, "Short", 0, REG_DWORD, reinterpret_cast<const BYTE*>("\1\2\3"), 3),
        ERROR_SUCCESS);
    RegCloseKey(raw);
    // Without a value switch, add creates just the key. The empty subkey serves to show that query
    // lists subkeys and that export goes down into them.
    EXPECT_EQ(oravelReg({"add", "HKCU\\Oravel\\Default\\Sub"}).status, 0);

    // Without a value switch, query lists every value of the key, so all rows must appear in one
    // output.
    const Outcome listed = oravelReg({"query", key});
    EXPECT_EQ(listed.status, 0) << listed.err;
    for (const Case& c : cases)
        EXPECT_TRUE(contains(listed.out, c.shown)) << c.shown << "\nin\n" << listed.out;
    EXPECT_TRUE(contains(listed.out, "    Short    REG_DWORD    (not 4 bytes: 010203)\n"));
    EXPECT_TRUE(contains(listed.out, "\nHKEY_CURRENT_USER\\Oravel\\Default\\Sub\n"));

    // Export is run from a key and with no key at all. Only the second starts at the root, so only
    // there, with a single argument, may the bare root header appear.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"export", "HKCU\\Oravel"}, std::vector<std::string>{"export"}}) {
        const Outcome exported = oravelReg(args);
        EXPECT_EQ(exported.status, 0) << exported.err;
        // The newlines and brackets make this match a whole header line. The test must stop if it
        // is absent, because substr throws when given npos.
        const std::size_t section = exported.out.find("\n[HKEY_CURRENT_USER\\Oravel\\Default]\n");
        ASSERT_NE(section, std::string::npos) << exported.out;
        EXPECT_TRUE(contains(exported.out, "\n[HKEY_CURRENT_USER\\Oravel]\n"));
        EXPECT_TRUE(contains(exported.out, "\n[HKEY_CURRENT_USER\\Oravel\\Default\\Sub]\n"));
        EXPECT_EQ(contains(exported.out, "\n[HKEY_CURRENT_USER]\n"), args.size() == 1);
        // Searching from the header onward makes a value printed ahead of its own key count as
        // missing.
        const std::string values = exported.out.substr(section);
        for (const Case& c : cases)
            EXPECT_TRUE(contains(values, c.exported)) << c.exported << "\nin\n" << exported.out;
        EXPECT_TRUE(contains(values, "\"Short\"=hex(4):01,02,03\n"));
    }

    // The value was stored as "Interval", so this also checks that delete ignores letter case.
    EXPECT_EQ(oravelReg({"delete", key, "/v", "interval", "/f"}).status, 0);
    EXPECT_EQ(stored("Oravel\\Default", "Interval").code, ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(oravelReg({"delete", key, "/ve", "/f"}).status, 0);
    EXPECT_EQ(stored("Oravel\\Default", "").code, ERROR_FILE_NOT_FOUND);
    // Deleting one value, named or default, must leave its neighbours alone.
    EXPECT_EQ(stored("Oravel\\Default", "Name").code, ERROR_SUCCESS);
    // Deleting a key takes the whole tree: Oravel still holds Default and Sub here, and neither
    // needs to be removed first.
    EXPECT_EQ(oravelReg({"delete", "HKEY_CURRENT_USER\\oravel", "/f"}).status, 0);
    EXPECT_EQ(stored("Oravel", "").code, ERROR_FILE_NOT_FOUND);
    const Outcome gone = oravelReg({"query", key});
    // Status 1 stands for a well-formed command that could not be carried out; malformed ones give
    // 2.
    EXPECT_EQ(gone.status, 1);
    EXPECT_TRUE(contains(gone.err, "unable to find")) << gone.err;
}

// Every command here must fail with status 2, and together they must leave no trace on disk. That
// is why the file check can wait until the loop is over.
TEST_F(OravelReg, ABadKeyTypeOrDataIsRefusedBeforeAnythingIsWritten)
{
    // `message` is a part of the error text. The number rows sit at the edges: 4294967296 and
    // 0x100000000 are both one more than 32 bits hold, "0x" has no digits, and "12 " has a
    // trailing space. "ABC" is refused as binary because two digits make a byte and one is left
    // over. The -T row shows that a switch is echoed as it was typed.
    struct Case {
        std::vector<std::string> args;
        const char* message;
    } const cases[] = {
        {{"add", "HKLM\\Software\\Oravel", "/v", "X", "/d", "1"}, "Invalid key name"},
        {{"add", "Oravel\\Default", "/v", "X", "/d", "1"}, "Invalid key name"},
        {{"add", "HKCU\\Oravel\\\\Default", "/v", "X", "/d", "1"}, "Invalid key name"},
        {{"add", "", "/v", "X"}, "Invalid key name"},
        {{"query", "HKEY_LOCAL_MACHINE\\Oravel"}, "Invalid key name"},
        {{"export", "HKCR"}, "Invalid key name"},
        // HKCU\Oravel\Default as a shell leaves it unquoted.
        {{"query", "HKCUOravelDefault"}, "the shell took them away: quote the key"},
        {{"add", key, "/v", "X", "/t", "REG_QWORD", "/d", "1"}, "Invalid type 'REG_QWORD'"},
        {{"add", key, "/v", "X", "/t", "DWORD", "/d", "1"}, "Invalid type 'DWORD'"},
        {{"add", key, "/v", "X", "/t", "REG_DWORD", "/d", "five"}, "Invalid REG_DWORD data 'five'"},
        {{"add", key, "/v", "X", "/t", "REG_DWORD", "/d", "-1"}, "Invalid REG_DWORD data"},
        {{"add", key, "/v", "X", "/t", "REG_DWORD", "/d", "4294967296"}, "Invalid REG_DWORD data"},
        {{"add", key, "/v", "X", "/t", "REG_DWORD", "/d", "0x100000000"}, "Invalid REG_DWORD data"},
        {{"add", key, "/v", "X", "/t", "REG_DWORD", "/d", "0x"}, "Invalid REG_DWORD data"},
        {{"add", key, "/v", "X", "/t", "REG_DWORD", "/d", "0x1G"}, "Invalid REG_DWORD data"},
        {{"add", key, "/v", "X", "/t", "REG_DWORD", "/d", "12 "}, "Invalid REG_DWORD data"},
        {{"add", key, "/v", "X", "/t", "REG_DWORD", "/d", ""}, "Invalid REG_DWORD data"},
        {{"add", key, "/v", "X", "/t", "REG_BINARY", "/d", "ABC"}, "Invalid REG_BINARY data"},
        {{"add", key, "/v", "X", "/t", "REG_BINARY", "/d", "zz"}, "Invalid REG_BINARY data"},
        {{"add", key, "/v"}, "/v needs a value name"},
        {{"add", key, "/v", "X", "-T"}, "-T needs a type: REG_SZ"},
        {{"add", key, "/v", "X", "/v", "Y"}, "/v given twice, or with /ve"},
        {{"add", key, "/ve", "/v", "Y"}, "/v given twice, or with /ve"},
        {{"add", key, "/v", "X", "/d", "1", "/d", "2"}, "/d given twice"},
        {{"add", key, "/x"}, "unexpected argument: /x"},
        {{"query", key, "/d", "1"}, "unexpected argument: /d"},
        {{"add", key, "extra"}, "unexpected argument: extra"},
        {{"frobnicate", key}, "Unknown command 'frobnicate'"},
        {{"query"}, "A KEY is needed"},
        {{}, "A command is needed"},
    };
    for (const Case& c : cases) {
        const Outcome run = oravelReg(c.args);
        // Joins the arguments in quotes for the failure messages, so that empty ones and trailing
        // spaces can be seen.
        std::string line;
        for (const std::string& arg : c.args)
            line += " '" + arg + "'";
        EXPECT_EQ(run.status, 2) << line;
        // rfind with position 0 can match only at the very start, so this tests for a prefix.
        EXPECT_EQ(run.err.rfind("oravel-reg: ", 0), 0u) << line << ": " << run.err;
        EXPECT_TRUE(contains(run.err, c.message)) << line << ": " << run.err;
        EXPECT_TRUE(contains(run.err, "\nTry 'oravel-reg --help'.\n")) << line << ": " << run.err;
        EXPECT_TRUE(run.out.empty()) << line << ": " << run.out;
    }
    // The directory above the hive must not exist either, so even preparing to open the hive
    // counts as touching it.
    EXPECT_FALSE(fs::exists(dir.file("config"))) << "a refused command touched the registry";
}

TEST_F(OravelReg, ReplacingOrDeletingNeedsF)
{
    ASSERT_EQ(oravelReg({"add", key, "/v", "Interval", "/t", "REG_DWORD", "/d", "5"}).status, 0);

    // Other letter case still means the same value, so this would be a replacement. The stored
    // number must remain 5 afterwards.
    const Outcome refused = oravelReg({"add", key, "/v", "INTERVAL", "/d", "400"});
    EXPECT_EQ(refused.status, 1);
    EXPECT_TRUE(contains(refused.err, "/f")) << refused.err;
    EXPECT_EQ(stored("Oravel\\Default", "Interval").bytes, dwordBytes(5));

    // A forced replacement changes the type along with the data. With no /t the text type applies,
    // so 400 is stored as three characters and a null, four bytes, instead of a number.
    const Outcome forced = oravelReg({"add", key, "/v", "Interval", "/d", "400", "/f"});
    EXPECT_EQ(forced.status, 0) << forced.err;
    const Stored replaced = stored("Oravel\\Default", "Interval");
    EXPECT_EQ(replaced.type, REG_SZ);
    EXPECT_EQ(replaced.bytes, std::string("400\0", 4));
    EXPECT_EQ(oravelReg({"add", key}).status, 0) << "a key that exists is no value to replace";

    // Both a single value and a whole key need /f, and the refusal must name that switch.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"delete", key, "/v", "Interval"},
          std::vector<std::string>{"delete", key}}) {
        const Outcome run = oravelReg(args);
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(contains(run.err, "/f")) << run.err;
    }
    EXPECT_EQ(stored("Oravel\\Default", "Interval").code, ERROR_SUCCESS);

    // The root is refused even with /f. The value checked afterwards shows that nothing beneath it
    // was removed before the refusal.
    const Outcome everything = oravelReg({"delete", "HKCU", "/f"});
    EXPECT_EQ(everything.status, 1);
    EXPECT_TRUE(contains(everything.err, "cannot be deleted")) << everything.err;
    EXPECT_EQ(stored("Oravel\\Default", "Interval").code, ERROR_SUCCESS);
}

TEST_F(OravelReg, NamesShowAsStoredAndWhatIsMissingIsNamed)
{
    ASSERT_EQ(oravelReg({"add", key, "/v", "FileName", "/d", "/tmp/toma.wav"}).status, 0);
    // Key and value are asked for in the wrong case on purpose; the output must spell both as they
    // were first stored.
    const Outcome query = oravelReg({"query", "hkcu\\ORAVEL\\default", "/v", "filename"});
    EXPECT_EQ(query.status, 0) << query.err;
    // Compares the whole output, so a stray line before or after the value would fail too.
    EXPECT_EQ(query.out, "\nHKEY_CURRENT_USER\\Oravel\\Default\n"
                         "    FileName    REG_SZ    /tmp/toma.wav\n");
    const Outcome exported = oravelReg({"export", "hkcu\\oravel"});
    EXPECT_TRUE(contains(exported.out, "[HKEY_CURRENT_USER\\Oravel\\Default]\n"
                                       "\"FileName\"=\"/tmp/toma.wav\"\n"))
        << exported.out;
    // Replaced in any case, it keeps the name it has.
    ASSERT_EQ(oravelReg({"add", key, "/v", "FILENAME", "/d", "/tmp/otra.wav", "/f"}).status, 0);
    EXPECT_TRUE(contains(oravelReg({"query", key}).out, "    FileName    REG_SZ    /tmp/otra.wav"));

    // The messages give the full path with the long root name, even though the commands use HKCU.
    // Query says a value is missing "in" a key, delete says "of".
    const struct {
        std::vector<std::string> args;
        std::string message;
    } missing[] = {
        {{"query", "HKCU\\Oravel\\Nada"},
         "unable to find the key HKEY_CURRENT_USER\\Oravel\\Nada."},
        {{"query", key, "/v", "Nada"},
         "unable to find the value 'Nada' in HKEY_CURRENT_USER\\Oravel\\Default."},
        {{"query", key, "/ve"},
         "unable to find the default value in HKEY_CURRENT_USER\\Oravel\\Default."},
        {{"delete", key, "/v", "Nada", "/f"},
         "unable to find the value 'Nada' of HKEY_CURRENT_USER\\Oravel\\Default."},
        {{"delete", "HKCU\\Oravel\\Nada", "/f"},
         "unable to find the key HKEY_CURRENT_USER\\Oravel\\Nada."},
        {{"export", "HKCU\\Nada"}, "unable to find the key HKEY_CURRENT_USER\\Nada."},
    };
    for (const auto& c : missing) {
        const Outcome run = oravelReg(c.args);
        EXPECT_EQ(run.status, 1) << c.message;
        // Equality rather than a search: the error is this one line, without the hint to try
        // --help that malformed commands get.
        EXPECT_EQ(run.err, "oravel-reg: The system was " + c.message + "\n");
    }
}

TEST_F(OravelReg, HelpAndVersion)
{
    // A help switch wins over the missing KEY: query alone fails with status 2, but with one of
    // these it succeeds.
    for (const char* flag : {"--help", "/?", "-?"}) {
        const Outcome help = oravelReg({"query", flag});
        EXPECT_EQ(help.status, 0) << flag;
        // Some parts contain a newline, so they also fix where the help text wraps; rewording it
        // nearby can break them.
        for (const char* part : {"oravel-reg query KEY", "oravel-reg add KEY",
                                 "oravel-reg delete KEY", "oravel-reg export", "/f", "REG_DWORD",
                                 "0x hex", "quote KEY\n('HKCU\\Oravel\\Default')",
                                 "as text values\n(REG_SZ)", "\"Invalid data type\""})
            EXPECT_TRUE(contains(help.out, part)) << flag << ": " << part;
    }
    const Outcome version = oravelReg({"--version"});
    EXPECT_EQ(version.status, 0);
    // Only the start is compared, which leaves the version number free to change.
    EXPECT_EQ(version.out.rfind("oravel-reg (Oravel) ", 0), 0u) << version.out;
}

TEST_F(OravelReg, MissingKeysAndAnUnusableHiveFailWithTheReason)
{
    // No hive exists yet, so these commands must report a missing key rather than a missing file.
    // Even delete with /f must not create one.
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"query", key}, std::vector<std::string>{"query", key, "/v", "X"},
          std::vector<std::string>{"export", key}, std::vector<std::string>{"delete", key, "/f"}}) {
        const Outcome run = oravelReg(args);
        EXPECT_EQ(run.status, 1) << args[0];
        EXPECT_TRUE(contains(run.err, "unable to find")) << args[0] << ": " << run.err;
    }
    EXPECT_FALSE(fs::exists(hive())) << "reading created the hive";

    // The directory has to be made first because an ofstream does not create it.
    fs::create_directories(dir.file("config/oravel"));
    const std::string junk(4096, 'j');
    // The temporary stream is destroyed at the end of the statement, so the bytes are written out
    // before the child starts.
    std::ofstream(hive(), std::ios::binary) << junk;
    for (const std::vector<std::string>& args :
         {std::vector<std::string>{"query", "HKCU"},
          std::vector<std::string>{"add", key, "/v", "X", "/d", "1", "/f"}}) {
        const Outcome run = oravelReg(args);
        EXPECT_EQ(run.status, 1) << args[0];
        EXPECT_TRUE(contains(run.err, "corrupt")) << args[0] << ": " << run.err;
        EXPECT_TRUE(contains(run.err, hive())) << args[0] << ": " << run.err;
        EXPECT_TRUE(contains(run.err, "Reason: file is not a database.")) << run.err;
    }
    // The add above was run with /f, yet an unreadable hive must keep its bytes: forcing applies
    // to values, not to the file.
    EXPECT_EQ(readFile(hive()), junk);
}

TEST_F(OravelReg, AHiveAnotherProgramHoldsFailsWithSqlitesReason)
{
    // Creates the hive, so that there is a database to lock and a value for the later query to
    // find.
    ASSERT_EQ(oravelReg({"add", key, "/v", "X", "/d", "1"}).status, 0);
    {
        // The lock lasts until the closing brace. An empty result means it was taken, and without
        // it the query below would prove nothing.
        const HeldLock held(hive(), "BEGIN EXCLUSIVE");
        ASSERT_EQ(held.result(), "");
        const Outcome run = oravelReg({"query", key, "/v", "X"});
        EXPECT_EQ(run.status, 1);
        EXPECT_TRUE(contains(run.err, "is locked by another process")) << run.err;
        EXPECT_TRUE(contains(run.err, "Reason: database is locked.")) << run.err;
    }
    // The same query must succeed once the lock is gone, which ties the failure above to the lock
    // alone.
    const Outcome run = oravelReg({"query", key, "/v", "X"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_TRUE(run.err.empty()) << run.err;
}

// The edges of what a key may be and where the hive may be: each case
// from a fresh hive.
TEST_F(OravelReg, DeepKeysOddNamesAndHivesThatAreNoFile)
{
    // The deepest key Windows' registry holds: 512 levels.
    std::string deepest = "HKCU\\Deep";
    // "Deep" is level 1 and the loop appends 511 more, which makes 512; the root is not counted.
    for (int level = 2; level <= 512; ++level)
        deepest += "\\a";
    // Dropping four characters removes "HKCU" and keeps the backslash after it. The check through
    // stored drops five, because its path has no root and no leading backslash.
    const std::string shownDeepest = "HKEY_CURRENT_USER" + deepest.substr(4);
    // A failed ASSERT here leaves only the lambda: the test is marked as failed, but the case
    // still runs.
    const auto add = [](const std::string& key) { ASSERT_EQ(oravelReg({"add", key}).status, 0); };
    // Puts something other than a regular file at the hive's path: a directory, or a symbolic link
    // to the path given.
    const auto hiveIs = [this](const std::string& what) {
        fs::create_directories(dir.file("config/oravel"));
        if (what == "directory")
            fs::create_directory(hive());
        else
            fs::create_symlink(what, hive());
    };
    // An empty `setup` or `then` is skipped. `out` need only occur in the output, so an empty one
    // accepts anything, while `err` must match exactly and an empty one demands silence.
    const struct {
        const char* name;
        std::function<void()> setup;
        std::vector<std::string> command;
        int status;
        std::string out; // a part of it
        std::string err; // all of it
        std::function<void()> then = {};
    } cases[] = {
        {"the deepest key", {}, {ORAVEL_REG, "add", deepest}, 0, "completed successfully", ""},
        {"a level deeper",
         [&] { add(deepest); },
         {ORAVEL_REG, "add", deepest + "\\b"},
         1,
         "",
         "oravel-reg: Invalid key or value name. Reason: a key is 512 levels deep at most.\n",
         [&] {
             // The refused add must not leave the extra level behind in a hive that already holds
             // the other 512.
             EXPECT_EQ(stored((deepest.substr(5) + "\\b").c_str(), "").code, ERROR_FILE_NOT_FOUND);
         }},
        {"a deeper key in one go, into no hive",
         {},
         {ORAVEL_REG, "add", deepest + "\\b"},
         1,
         "",
         "oravel-reg: Invalid key or value name. Reason: a key is 512 levels deep at most.\n",
         [&] { EXPECT_FALSE(fs::exists(hive())) << "the refused key made a hive"; }},
        {"the deepest key queried",
         [&] { add(deepest); },
         {ORAVEL_REG, "query", deepest},
         0,
         "\n" + shownDeepest + "\n",
         ""},
        // A recursion of a frame a level needs more than 128 kB for it.
        {"the deepest key exported on a small stack",
         [&] { add(deepest); },
         {"/bin/sh", "-c", "ulimit -s 128 && exec \"$0\" \"$@\"", ORAVEL_REG, "export",
          "HKCU\\Deep"},
         0,
         "\n[" + shownDeepest + "]\n",
         ""},
        {"a newline in a key's name and a value's, queried",
         [&] {
             // The newline is stored as it is, but printed as \x0a, so that one name cannot spread
             // over two lines of output. Query and export must agree on this.
             ASSERT_EQ(oravelReg({"add", "HKCU\\Two\nLines", "/v", "one\ntwo", "/d", "x"}).status,
                       0);
         },
         {ORAVEL_REG, "query", "HKCU\\Two\nLines"},
         0,
         "\nHKEY_CURRENT_USER\\Two\\x0aLines\n    one\\x0atwo    REG_SZ    x\n",
         ""},
        {"a newline in a key's name and a value's, exported",
         [&] {
             ASSERT_EQ(oravelReg({"add", "HKCU\\Two\nLines", "/v", "one\ntwo", "/d", "x"}).status,
                       0);
         },
         {ORAVEL_REG, "export", "HKCU"},
         0,
         "\n[HKEY_CURRENT_USER\\Two\\x0aLines]\n\"one\\x0atwo\"=\"x\"\n",
         ""},
        {"a hive that is a directory",
         [&] { hiveIs("directory"); },
         {ORAVEL_REG, "query", "HKCU"},
         1,
         "",
         "oravel-reg: The registry hive " + hive() +
             " cannot be opened. Reason: " + std::strerror(EISDIR) + ".\n"},
        {"a hive that is /dev/null",
         [&] { hiveIs("/dev/null"); },
         {ORAVEL_REG, "add", "HKCU\\Oravel"},
         1,
         "",
         "oravel-reg: The registry hive " + hive() +
             " cannot be opened. Reason: not a regular file.\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The setups create the hive's directory entry themselves and would fail on leftovers from
        // the row before. A symbolic link is removed as a link, so /dev/null itself is not
        // touched.
        fs::remove_all(dir.file("config"));
        if (c.setup) c.setup();
        // Calls spawn directly because one row starts a shell that lowers the stack limit. The
        // words after its script become $0 and the arguments, and exec keeps the process id, so
        // the status collected is the program's own.
        const Outcome run = spawn(c.command);
        EXPECT_EQ(run.status, c.status) << run.err;
        // The message is cut at 2000 characters, since a path of 512 levels alone runs past a
        // thousand.
        EXPECT_TRUE(contains(run.out, c.out)) << run.out.substr(0, 2000);
        EXPECT_EQ(run.err, c.err);
        if (c.then) c.then();
    }
}

} // namespace
