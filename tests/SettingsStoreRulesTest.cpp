// The settings store's rules, the same over either registry: the hive of
// our own on Linux and Windows' own registry.

#include "SettingsStore.h"
#include "StoreFixture.h"
#include "StoredSettings.h"

#include <gtest/gtest.h>

#include <climits>

namespace
{

TEST_F(SettingsStore, NothingStoredReadsTheDefaultsAndLeavesOnlyTheApplicationKey)
{
    {
        // The inner scope destroys the store before the registry is examined directly.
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
    // No subkey at index 0 means that reading defaults did not create the Default key.
    EXPECT_EQ(RegEnumKeyExA(key, 0, name, &length, nullptr, nullptr, nullptr, nullptr),
              ERROR_NO_MORE_ITEMS);
    RegCloseKey(key);
}

TEST_F(SettingsStore, TheThreeSettingsOutliveTheStoreThatWroteThem)
{
    // The accented letter and the inverted exclamation mark take two UTF-8 bytes each; the name
    // must come back byte for byte.
    const std::string file = "Grabaci\xC3\xB3n \xC2\xA1nueva!.wav";
    {
        TSettingsStore store("Oravel");
        store.WriteText("Default", "FileName", file);
        store.WriteNumber("Default", "SampleRate", 2);
        store.WriteNumber("Default", "Interval", 1500);
    }
    // A second store object has to find the values in the registry, not in the first one's memory.
    TSettingsStore store("Oravel");
    EXPECT_EQ(store.ReadText("Default", "FileName", ""), file);
    EXPECT_EQ(store.ReadNumber("Default", "SampleRate", 1), 2);
    EXPECT_EQ(store.ReadNumber("Default", "Interval", 400), 1500);
}

// 99 is the default passed in, so it marks a text that was rejected. Hex takes 0x, 0X or $, and
// 0X1f gives 31. A leading space is accepted, a trailing one is not. $FFFFFFFF fills all 32 bits
// and reads as -1, while decimal 2147483648 is one past INT_MAX and is refused.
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
        // Written as text because WriteNumber() could not produce these spellings.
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
    // With no data buffer the call reports only the type and the size in bytes.
    ASSERT_EQ(RegQueryValueExA(key, "Interval", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(size, 3u) << "\"-1\" and its zero byte";
    ASSERT_EQ(RegQueryValueExA(key, "FileName", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    // An empty text is stored as its terminator alone.
    EXPECT_EQ(size, 1u);
    RegCloseKey(key);
}

// The values are stored raw, in types and shapes that the store's own write methods are not shown
// to produce by the test above.
TEST_F(SettingsStore, StoredDataOfOtherKinds)
{
    TSettingsStore store("Oravel");
    // The explicit length 4 keeps the zero bytes, which would otherwise end the literal after its
    // first byte.
    storeRaw("Interval", REG_DWORD, std::string("\x05\0\0\0", 4));
    storeRaw("FileName", REG_SZ, "/tmp/a.wav"); // no terminating zero
    // The 16 bytes are 11 of path, a zero and 4 of junk; reading must stop at the zero and leave
    // $HOME unexpanded.
    storeRaw("Expand", REG_EXPAND_SZ, std::string("$HOME/b.wav\0junk", 16));
    storeRaw("Empty", REG_DWORD, "");
    // Caught by hand rather than with EXPECT_THROW so that the message can be compared too. The
    // default of 400 must not hide the wrong type.
    try {
        store.ReadNumber("Default", "Interval", 400);
        ADD_FAILURE() << "a number value read as text";
    } catch (const ERegistryException& e) {
        EXPECT_EQ(e.Message, "Invalid data type for 'Interval'");
    }
    EXPECT_THROW(store.ReadText("Default", "Interval", ""), ERegistryException);
    EXPECT_EQ(store.ReadText("Default", "FileName", ""), "/tmp/a.wav");
    EXPECT_EQ(store.ReadText("Default", "Expand", ""), "$HOME/b.wav") << "kept as stored";
    // The value exists, so the default is not used, and having no bytes it does not raise the type
    // error that Interval does.
    EXPECT_EQ(store.ReadText("Default", "Empty", "x"), "") << "no data reads empty, any type";
}

} // namespace
