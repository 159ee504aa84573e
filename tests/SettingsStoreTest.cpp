#include "SettingsStore.h"
#include "ChildProcess.h"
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

// Every test gets its own hive under a private XDG_CONFIG_HOME.
class SettingsStore : public ::testing::Test
{
protected:
    void SetUp() override { setenv("XDG_CONFIG_HOME", dir.file("config").c_str(), 1); }
    void TearDown() override { unsetenv("XDG_CONFIG_HOME"); }

    std::string hive() const { return dir.file("config/oravel/registry.db"); }
    void writeHive(const std::string& bytes) const
    {
        std::filesystem::create_directories(dir.file("config/oravel"));
        std::ofstream(hive(), std::ios::binary | std::ios::trunc) << bytes;
    }

    TempDir dir;
};

TEST_F(SettingsStore, NothingStoredReadsTheDefaultsAndLeavesOnlyTheApplicationKey)
{
    {
        TSettingsStore store("Oravel");
        EXPECT_EQ(store.ReadText("Default", "FileName", "/home/x/Sonido.wav"),
                  "/home/x/Sonido.wav");
        EXPECT_EQ(store.ReadNumber("Default", "SampleRate", 1), 1);
        EXPECT_EQ(store.ReadNumber("Default", "Interval", 400), 400);
    }
    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Oravel", 0, KEY_READ, &key), ERROR_SUCCESS);
    char name[64];
    DWORD length = sizeof name;
    EXPECT_EQ(RegEnumKeyExA(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr),
              ERROR_NO_MORE_ITEMS);
    RegCloseKey(key);
}

TEST_F(SettingsStore, NumberTexts)
{
    struct Case {
        std::string stored;
        std::int32_t read;
    } cases[] = {
        {"0x2", 2},
        {"0X1f", 31},
        {"$2", 2},
        {" 2", 2},
        {"2 ", 99},
        {"", 99},
        {"+$2", 99},
        {"two", 99},
        {"0x", 99},
        {"$FFFFFFFF", -1},
        {"-1", -1},
        {"2147483648", 99},
        {"-2147483648", INT_MIN},
    };
    TSettingsStore store("Oravel");
    for (const Case& c : cases) {
        store.WriteText("Default", "SampleRate", c.stored);
        EXPECT_EQ(store.ReadNumber("Default", "SampleRate", 99), c.read) << '"' << c.stored << '"';
    }
}

TEST_F(SettingsStore, WritesTextWithItsTerminatorAndNumbersInDecimal)
{
    TSettingsStore store("Oravel");
    store.WriteNumber("Default", "Interval", -1);
    store.WriteText("Default", "FileName", "");
    EXPECT_EQ(store.ReadNumber("Default", "Interval", 400), -1);
    EXPECT_EQ(store.ReadText("Default", "Interval", ""), "-1");
    EXPECT_EQ(store.ReadText("Default", "FileName", "default"), "") << "empty is not missing";

    HKEY key = nullptr;
    ASSERT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Oravel\\Default", 0, KEY_READ, &key),
              ERROR_SUCCESS);
    DWORD type = 0, size = 0;
    ASSERT_EQ(RegQueryValueExA(key, "Interval", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(size, 3u) << "\"-1\" and its zero byte";
    ASSERT_EQ(RegQueryValueExA(key, "FileName", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(size, 1u);
    RegCloseKey(key);
}

TEST_F(SettingsStore, StoredDataOfOtherKinds)
{
    TSettingsStore store("Oravel");
    storeRaw("Interval", REG_DWORD, std::string("\x05\0\0\0", 4));
    storeRaw("FileName", REG_SZ, "/tmp/a.wav"); // no terminating zero
    storeRaw("Expand", REG_EXPAND_SZ, std::string("$HOME/b.wav\0junk", 16));
    storeRaw("Empty", REG_DWORD, "");
    try {
        store.ReadNumber("Default", "Interval", 400);
        ADD_FAILURE() << "a number value read as text";
    } catch (const ERegistryException& e) {
        EXPECT_EQ(e.Message, "Invalid data type for 'Interval'");
    }
    EXPECT_THROW(store.ReadText("Default", "Interval", ""), ERegistryException);
    EXPECT_EQ(store.ReadText("Default", "FileName", ""), "/tmp/a.wav");
    EXPECT_EQ(store.ReadText("Default", "Expand", ""), "$HOME/b.wav") << "kept as stored";
    EXPECT_EQ(store.ReadText("Default", "Empty", "x"), "") << "no data reads empty, any type";
}

// The hive held by sqlite3's own shell in another process: BEGIN EXCLUSIVE
// keeps every other connection out, BEGIN IMMEDIATE other writers.
class ShellHold
{
public:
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
    const std::string stored = readFile(hive());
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
    EXPECT_EQ(store.ReadText("Default", "FileName", ""), "/grabaciones/toma.wav");
}

TEST_F(SettingsStore, AStoreWhoseKeyAnotherProgramDeletedMakesItAgain)
{
    TSettingsStore store("Oravel");
    store.WriteText("Default", "FileName", "/grabaciones/toma.wav");
    ASSERT_EQ(RegDeleteTreeA(HKEY_CURRENT_USER, "Oravel"), ERROR_SUCCESS);
    EXPECT_EQ(store.ReadText("Default", "FileName", "d"), "d") << "deleted is absent";
    store.WriteText("Default", "FileName", "/otra.wav");
    TSettingsStore other("Oravel");
    EXPECT_EQ(other.ReadText("Default", "FileName", "d"), "/otra.wav");
}

TEST(SettingsStoreText, TheStoredNumberRule)
{
    EXPECT_EQ(TSettingsStore::TextToNumber("0x10"), 16);
    EXPECT_EQ(TSettingsStore::TextToNumber("0x"), std::nullopt);
    EXPECT_EQ(TSettingsStore::TextToNumber(" 0x10"), std::nullopt) << "only at the very start";
}

} // namespace
