/*
 * Exercises TSettingsStore against a real hive file: one held by another process or overwritten
 * with junk, one whose key is deleted while a store is open, and, apart from any hive, the rule
 * that turns text into a number. The fixture gives each hive test its own path, ShellHold takes
 * the lock from a second process, and failureOf turns a raised exception into two strings to
 * compare. The fault cases depend on their order: the hive is written, one store is opened, the
 * lock is taken, and then a second store is opened.
 */
#include "SettingsStore.h"
#include "ChildProcess.h"
#include "StoreFixture.h"
#include "StoredSettings.h"
#include "TempDir.h"
#include "TestSupport.h"
#include "services/Registry.h"

#include <gtest/gtest.h>

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <sys/stat.h>

namespace
{

// The hive held by sqlite3's own shell in another process: BEGIN EXCLUSIVE
// keeps every other connection out, BEGIN IMMEDIATE other writers.
class ShellHold
{
public:
    // stdbuf makes the shell flush each line, as output to a pipe would otherwise wait in its
    // buffer. With -bail the shell ends at the first SQL error, so a refused BEGIN is not followed
    // by the answer.
    ShellHold(const std::string& hive, const char* begin)
        : m_shell({"stdbuf", "-oL", "sqlite3", "-batch", "-bail", hive})
    {
        m_shell.send(std::string(begin) + ";");
        held = m_shell.ask("SELECT 'held';") == "held";
    }
    bool held = false;

private:
    ChildProcess m_shell;
};

struct Failure {
    std::string message;
    std::string detail;
};

// Only ERegistryException is caught; any other exception passes through and fails the test. A
// normal return gives a message that no case expects, so the comparison reports it.
Failure failureOf(const std::function<void()>& operation)
{
    try {
        operation();
    } catch (const ERegistryException& e) {
        return {e.Message, e.Detail};
    }
    return {"<no failure>", ""};
}

TEST_F(SettingsStore, AValueThatCannotBeReadOrWrittenRaisesAndNamesTheCause)
{
    {
        TSettingsStore store("Oravel");
        store.WriteText("Default", "FileName", "/grabaciones/toma.wav");
        store.WriteNumber("Default", "Interval", 250);
    }
    // Taken once the store above is destroyed: the starting bytes of each held case, and what the
    // hive must still be afterwards.
    const std::string stored = readFile(hive());
    // These bytes lack the header every sqlite database starts with, so they cannot be opened as
    // one.
    const std::string junk(4096, 'j');
    const auto read = [](TSettingsStore& store) { store.ReadText("Default", "FileName", "d"); };
    const auto readNumber = [](TSettingsStore& store) {
        store.ReadNumber("Default", "Interval", 400);
    };
    const auto write = [](TSettingsStore& store) {
        store.WriteText("Default", "FileName", "/otra.wav");
    };
    const struct {
        const char* what;
        const char* hold; // by another process, or none
        bool corrupt;
        std::function<void(TSettingsStore&)> operation;
        std::string message;
        // Only a fragment, searched for in the detail, because the detail must also contain the
        // hive's path.
        std::string cause;
    } cases[] = {
        {"read, held", "BEGIN EXCLUSIVE", false, read, "Failed to get data for 'FileName'",
         "Otro programa tiene bloqueado"},
        {"number, held", "BEGIN EXCLUSIVE", false, readNumber, "Failed to get data for 'Interval'",
         "Otro programa tiene bloqueado"},
        {"write, held for writing", "BEGIN IMMEDIATE", false, write,
         "Failed to set data for 'FileName'", "Otro programa tiene bloqueado"},
        {"read, corrupt", nullptr, true, read, "Failed to get data for 'FileName'", "dañado"},
        {"number, corrupt", nullptr, true, readNumber, "Failed to get data for 'Interval'",
         "dañado"},
        {"write, corrupt", nullptr, true, write, "Failed to create key Default", "dañado"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        writeHive(c.corrupt ? junk : stored);
        // Opened before the trouble starts, and once it has.
        TSettingsStore before("Oravel");
        std::optional<ShellHold> hold;
        if (c.hold) {
            hold.emplace(hive(), c.hold);
            // Without the lock the operation would succeed and blame the store, so the test stops
            // here.
            ASSERT_TRUE(hold->held);
        }
        TSettingsStore during("Oravel");
        for (TSettingsStore* store : {&before, &during}) {
            const Failure failure = failureOf([&] { c.operation(*store); });
            EXPECT_EQ(failure.message, c.message);
            EXPECT_NE(failure.detail.find(c.cause), std::string::npos) << failure.detail;
            EXPECT_NE(failure.detail.find(hive()), std::string::npos) << "names the hive";
        }
        hold.reset();
        // Compared inside EXPECT_TRUE so that a mismatch does not print the hive's binary bytes.
        EXPECT_TRUE(readFile(hive()) == (c.corrupt ? junk : stored)) << "the hive changed";
    }
    // Once the hive is usable again, so is a store that met the trouble.
    writeHive(stored);
    TSettingsStore store("Oravel");
    {
        ShellHold hold(hive(), "BEGIN EXCLUSIVE");
        ASSERT_TRUE(hold.held);
        EXPECT_THROW(store.ReadText("Default", "FileName", ""), ERegistryException);
    }
    // The same object that has just thrown reads again without being reopened.
    EXPECT_EQ(store.ReadText("Default", "FileName", ""), "/grabaciones/toma.wav");
}

TEST_F(SettingsStore, AStoreWhoseKeyAnotherProgramDeletedMakesItAgain)
{
    TSettingsStore store("Oravel");
    store.WriteText("Default", "FileName", "/grabaciones/toma.wav");
    // Deleted through the registry, not the store, which still has the key open.
    ASSERT_EQ(RegDeleteTreeA(HKEY_CURRENT_USER, "Oravel"), ERROR_SUCCESS);
    EXPECT_EQ(store.ReadText("Default", "FileName", "d"), "d") << "deleted is absent";
    store.WriteText("Default", "FileName", "/otra.wav");
    // A second store shows that the value is in the registry and not just remembered by the first.
    TSettingsStore other("Oravel");
    EXPECT_EQ(other.ReadText("Default", "FileName", "d"), "/otra.wav");
}

TEST(SettingsStoreText, TheStoredNumberRule)
{
    // Hexadecimal counts when the text starts with 0x: 1 * 16 + 0 = 16. A prefix without digits
    // gives no number rather than zero.
    EXPECT_EQ(TSettingsStore::TextToNumber("0x10"), 16);
    EXPECT_EQ(TSettingsStore::TextToNumber("0x"), std::nullopt);
    EXPECT_EQ(TSettingsStore::TextToNumber(" 0x10"), std::nullopt) << "only at the very start";
}

} // namespace
