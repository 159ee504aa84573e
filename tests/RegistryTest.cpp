// The registry over its SQLite hive: the Windows semantics of keys, values
// and handles; the hive's files; and what other processes see and do to it.
// Other processes are this binary run with --registry-child (see runChild).

#include "ChildProcess.h"
#include "HiveSupport.h"
#include "posix/FileDescriptor.h"
#include "services/RegKey.h"

#include <atomic>
#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <functional>
#include <future>
#include <iostream>
#include <linux/capability.h>
#include <memory>
#include <optional>
#include <poll.h>
#include <spawn.h>
#include <sstream>
#include <string>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <thread>
#include <unistd.h>
#include <utility>
#include <vector>

// Checks registry calls by their return codes, the bytes they give back, the modes of the files
// they create and, through SQL, the rows left in the hive. The small wrappers for creating,
// opening and setting serve both roles of the binary: the tests call them directly, and runChild
// calls them for commands read from standard input. A test that needs a second process starts a
// Child, sends it a line and compares the one-line reply, which for registry commands begins with
// the decimal return code. The fixture's `config` decides which hive a call reaches, so a test
// sets it before the calls it is meant for. Locks taken by a child last across commands, so they
// must be released before the parent expects its own calls to go through.
extern char** environ;

namespace
{

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// Child's constructor passes this flag and main compares against it. If the two differed, a child
// would run the whole test program, which starts children of its own.
const char* const childFlag = "--registry-child";

// Returns the raw code so that callers can expect failures as well as success. An existing key is
// opened rather than refused, and `disposition` tells the two outcomes apart for callers that pass
// it.
LONG createKey(HKEY base, const char* path, RegKey& key, DWORD* disposition = nullptr)
{
    return RegCreateKeyExA(base, path, 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr,
                           key.out(), disposition);
}

// Asks for KEY_READ, yet KeysFormATreeWithCaseInsensitiveNames expects a write through such a
// handle to succeed: the tests do not count on the access mask being enforced for each handle.
LONG openKey(HKEY base, const char* path, RegKey& key)
{
    return RegOpenKeyExA(base, path, 0, KEY_READ, key.out());
}

// The length passed is exactly bytes.size(): embedded nulls go in, and a terminator is counted
// just when the caller put one into the string. An empty string still passes a non-null pointer,
// with length 0.
LONG setValue(HKEY key, const char* name, DWORD type, const std::string& bytes)
{
    return RegSetValueExA(key, name, 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                          static_cast<DWORD>(bytes.size()));
}

// Stores the bytes that dwordBytes makes, so a test can compare what it reads back with dwordBytes
// of the same number.
LONG setDword(HKEY key, const char* name, DWORD value)
{
    return setValue(key, name, REG_DWORD, dwordBytes(value));
}

// Asks for index 0, 1, 2 and so on until the registry reports the end. A different code fails the
// test but still ends the loop, and the names gathered so far are returned. Each index is a call
// of its own, so entries added or removed meanwhile could be skipped or seen twice; list a key
// when its writers are done.
std::vector<std::string> subkeys(HKEY key)
{
    std::vector<std::string> names;
    for (DWORD index = 0;; ++index) {
        char name[256];
        // Set again in every round: the call takes the buffer's room in this variable and gives
        // the name's length back in it, so a short name would otherwise shrink the room for the
        // next one.
        DWORD length = sizeof name;
        const LONG rc =
            RegEnumKeyExA(key, index, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (rc != ERROR_SUCCESS) {
            EXPECT_EQ(rc, ERROR_NO_MORE_ITEMS);
            return names;
        }
        names.emplace_back(name, length);
    }
}

// Works as subkeys does, for values. The default value, if it is set, appears as an empty name and
// counts towards the size of the result.
std::vector<std::string> valueNames(HKEY key)
{
    std::vector<std::string> names;
    for (DWORD index = 0;; ++index) {
        char name[256];
        // Room on the way in, name length on the way out, hence the fresh value in each round.
        DWORD length = sizeof name;
        const LONG rc =
            RegEnumValueA(key, index, name, &length, nullptr, nullptr, nullptr, nullptr);
        if (rc != ERROR_SUCCESS) {
            EXPECT_EQ(rc, ERROR_NO_MORE_ITEMS);
            return names;
        }
        names.emplace_back(name, length);
    }
}

// --- The child process -------------------------------------------------------

// Takes away what lets root write files whatever their mode.
bool dropFileCapabilities()
{
    // Without root there is taken to be nothing to drop. The `writable` command later tests the
    // real effect, so a wrong guess here leads to a skipped test and not to a false failure.
    if (geteuid() != 0) return true;
    // Process id 0 means the calling thread. Version 3 of the interface splits the capability sets
    // into two 32-bit words, which is why two data elements follow.
    __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
    __user_cap_data_struct data[2]{};
    if (syscall(SYS_capget, &header, data) != 0) return false;
    for (const int capability : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER}) {
        // Picks the word by dividing by 32 and the bit by the remainder. CAP_DAC_OVERRIDE is 1, so
        // it is bit value 2 in word 0.
        const std::uint32_t bit = 1u << (capability % 32);
        data[capability / 32].effective &= ~bit;
        // Clearing the permitted set as well keeps the process from raising the capability again,
        // and the kernel refuses an effective set that is not within the permitted one.
        data[capability / 32].permitted &= ~bit;
        data[capability / 32].inheritable &= ~bit;
    }
    return syscall(SYS_capset, &header, data) == 0;
}

// Finds out by trying instead of reading mode bits, since a privileged process may write in spite
// of them. A file is opened without O_CREAT or O_TRUNC, so its contents stay and a missing file
// counts as not writable.
bool writable(const std::string& path)
{
    if (fs::is_directory(path)) {
        // mkstemp replaces the X characters in place, so the string must be modifiable, and
        // afterwards it holds the name to unlink.
        std::string probe = path + "/probe-XXXXXX";
        if (!FileDescriptor(::mkstemp(probe.data())).valid()) return false;
        ::unlink(probe.c_str());
        return true;
    }
    return FileDescriptor(::open(path.c_str(), O_WRONLY | O_CLOEXEC)).valid();
}

// Reads one command a line and answers each with one line.
int runChild()
{
    // Declared outside the loop so that a lock taken by "hold" survives the following commands
    // until "release" or the end of the process.
    std::unique_ptr<HeldLock> held;
    std::string line;
    while (std::getline(std::cin, line)) {
        std::istringstream words(line);
        std::string command, a, b, c;
        // Splits on white space and leaves absent arguments empty. Key names, value names and
        // paths sent to a child therefore cannot contain spaces; backslashes pass through
        // unchanged.
        words >> command >> a >> b >> c;
        std::string reply;
        if (command == "ping") {
            reply = "pong";
        } else if (command == "env") {
            // Changes the environment of the running child. The hive's path is worked out from
            // call to call, so the next registry command already goes to the new place.
            reply = std::to_string(::setenv(a.c_str(), b.c_str(), 1));
        } else if (command == "drop") {
            reply = dropFileCapabilities() ? "0" : "1";
        } else if (command == "writable") {
            reply = writable(a) ? "1" : "0";
        } else if (command == "get") {
            RegKey key;
            // The reply is the code alone or, for a four-byte value, the code and the number: "0
            // 7" for a stored 7, "2" when the key or the value is not found.
            LONG rc = openKey(HKEY_CURRENT_USER, a.c_str(), key);
            // An open that failed is put into the same shape as a failed query, so the code below
            // needs no second path for it.
            const Stored stored =
                rc == ERROR_SUCCESS ? readValue(key.get(), b.c_str()) : Stored{rc, REG_NONE, {}};
            reply = std::to_string(stored.code);
            if (stored.code == ERROR_SUCCESS && stored.bytes.size() == 4) {
                DWORD value = 0;
                std::memcpy(&value, stored.bytes.data(), 4);
                reply += " " + std::to_string(value);
            }
        } else if (command == "set") {
            RegKey key;
            // Creates the key when it is missing, so "set" can be sent before anything exists. The
            // third argument must be a number: std::stoul throws otherwise, and nothing here
            // catches it.
            LONG rc = createKey(HKEY_CURRENT_USER, a.c_str(), key);
            if (rc == ERROR_SUCCESS) rc = setDword(key.get(), b.c_str(), std::stoul(c));
            reply = std::to_string(rc);
        } else if (command == "del") {
            RegKey key;
            // Opens and does not create, so deleting from a missing key reports the failed open
            // and leaves no new key behind.
            LONG rc = RegOpenKeyExA(HKEY_CURRENT_USER, a.c_str(), 0, KEY_WRITE, key.out());
            if (rc == ERROR_SUCCESS) rc = RegDeleteValueA(key.get(), b.c_str());
            reply = std::to_string(rc);
        } else if (command == "tree") {
            reply = std::to_string(RegDeleteTreeA(HKEY_CURRENT_USER, a.c_str()));
        } else if (command == "writes") {
            // Each its own transactions: a key created or opened, then a value set.
            const int count = std::stoi(a);
            // Stays "0" when all rounds succeed. "writes 150 First" stores First0 to First149,
            // each holding its own index, which lets the parent check every value afterwards.
            reply = "0";
            for (int i = 0; i < count; ++i) {
                RegKey key;
                LONG rc = createKey(HKEY_CURRENT_USER, "Oravel\\Stress", key);
                if (rc == ERROR_SUCCESS)
                    rc = setDword(key.get(), (b + std::to_string(i)).c_str(), i);
                if (rc != ERROR_SUCCESS) {
                    // Names the round that failed as well as the code, so the parent's comparison
                    // with "0" prints where the writing stopped.
                    reply = std::to_string(rc) + " at " + std::to_string(i);
                    break;
                }
            }
        } else if (command == "hold") {
            // BEGIN IMMEDIATE keeps other writers out while readers go on; BEGIN EXCLUSIVE keeps
            // readers out too. The new lock is taken before an old one held here is let go, so
            // send "release" before a second "hold".
            held = std::make_unique<HeldLock>(
                registryHivePath(), a == "writes" ? "BEGIN IMMEDIATE" : "BEGIN EXCLUSIVE");
            // On failure the reply is the error text, which the parent's comparison with "0" then
            // shows.
            reply = held->result().empty() ? "0" : held->result();
        } else if (command == "release") {
            held.reset();
            reply = "0";
        } else {
            reply = "unknown command " + command;
        }
        // std::endl flushes. A reply left in the buffer would keep the parent waiting while the
        // child waits for its next command.
        std::cout << reply << std::endl;
    }
    // Reached when standard input ends. The tests compare this 0 with what finish() returns, so a
    // child that crashed or was killed is noticed.
    return 0;
}

// This binary as a child process, driven one command at a time.
class Child : public ChildProcess
{
public:
    // Resolves the link to the running binary here, so the child starts from the real path
    // whatever argv[0] or the working directory is.
    Child() : ChildProcess({fs::read_symlink("/proc/self/exe").string(), childFlag}) {}
};

// --- Fixture -----------------------------------------------------------------

class Registry : public PrivateHive
{
};

// A path that cannot be examined gives 0, which fails a comparison with 0700 or 0600. The mask
// keeps the set-id and sticky bits, so an equal result also shows that those are off.
mode_t modeOf(const std::string& path)
{
    struct stat status {
    };
    if (::stat(path.c_str(), &status) != 0) return 0;
    return status.st_mode & 07777;
}

// Replaces the whole file. The stream is a temporary, destroyed at the end of the statement, so
// the bytes have reached the file before the caller's next registry call.
void writeFile(const std::string& path, const std::string& bytes)
{
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

// --- Keys, values and handles ------------------------------------------------

TEST_F(Registry, KeysFormATreeWithCaseInsensitiveNames)
{
    // Three levels are made by one call on an empty hive. The disposition speaks of the last
    // level, the key whose handle is returned.
    RegKey deep;
    DWORD disposition = 0;
    ASSERT_EQ(createKey(HKEY_CURRENT_USER, "Oravel\\Default\\Deep", deep, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);

    RegKey defaults;
    // One backslash at the end is accepted, unlike the leading and the doubled ones further down,
    // and the differing case still finds the existing key.
    ASSERT_EQ(createKey(HKEY_CURRENT_USER, "ORAVEL\\default\\", defaults, &disposition),
              ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
    RegKey reopened;
    EXPECT_EQ(openKey(HKEY_CURRENT_USER, "oravel\\DEFAULT\\deep", reopened), ERROR_SUCCESS);

    // Relative to an open key, several levels at once.
    RegKey leaf;
    ASSERT_EQ(createKey(defaults.get(), "Sub\\Leaf", leaf, &disposition), ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    RegKey leafAgain;
    EXPECT_EQ(openKey(HKEY_CURRENT_USER, "Oravel\\Default\\Sub\\Leaf", leafAgain), ERROR_SUCCESS);

    EXPECT_EQ(subkeys(HKEY_CURRENT_USER), std::vector<std::string>{"Oravel"})
        << "the first spelling stays";
    EXPECT_EQ(subkeys(defaults.get()), (std::vector<std::string>{"Deep", "Sub"}));

    // A null or empty subkey opens the key itself again.
    for (const char* same : {static_cast<const char*>(nullptr), ""}) {
        // Two handles obtained in the two ways are written through in turn. Reading 2 from `leaf`
        // shows that both stand for the same key, and the empty subkey list shows that no key with
        // an empty name was made.
        RegKey opened, created;
        ASSERT_EQ(openKey(leaf.get(), same, opened), ERROR_SUCCESS);
        ASSERT_EQ(createKey(leaf.get(), same, created, &disposition), ERROR_SUCCESS);
        EXPECT_EQ(disposition, REG_OPENED_EXISTING_KEY);
        ASSERT_EQ(setDword(opened.get(), "Same", 1), ERROR_SUCCESS);
        ASSERT_EQ(setDword(created.get(), "Same", 2), ERROR_SUCCESS);
        EXPECT_EQ(readValue(leaf.get(), "Same").bytes, dwordBytes(2));
        EXPECT_TRUE(subkeys(leaf.get()).empty());
    }

    // Starts as a non-null value so that the check below proves the failing call cleared it.
    HKEY missing = reinterpret_cast<HKEY>(std::uintptr_t{1});
    EXPECT_EQ(RegOpenKeyExA(HKEY_CURRENT_USER, "Oravel\\Nope", 0, KEY_READ, &missing),
              ERROR_FILE_NOT_FOUND);
    EXPECT_EQ(missing, nullptr);

    // One character more than the 255 that a key name may have.
    const std::string tooLong(256, 'k');
    for (const std::string& path :
         {std::string("Oravel\\\\Empty"), std::string("\\Oravel"), "Oravel\\" + tooLong}) {
        RegKey bad;
        EXPECT_EQ(createKey(HKEY_CURRENT_USER, path.c_str(), bad), ERROR_INVALID_PARAMETER) << path;
    }
    // The refused paths include some whose first part is valid. The two lists show that nothing of
    // them was created, neither at the root nor below "Oravel".
    EXPECT_EQ(subkeys(HKEY_CURRENT_USER), std::vector<std::string>{"Oravel"});
    RegKey oravel;
    ASSERT_EQ(openKey(HKEY_CURRENT_USER, "Oravel", oravel), ERROR_SUCCESS);
    EXPECT_EQ(subkeys(oravel.get()), std::vector<std::string>{"Default"});
}

TEST_F(Registry, ValuesKeepTheirTypeAndExactBytes)
{
    // Lengths are given wherever a string holds a null, since the plain constructor would stop
    // there. "$HOME/a.wav", a null and "junk" make 11 + 1 + 4 = 16 bytes, and all 16 must come
    // back, with the variable not expanded. The empty REG_DWORD and the type 0x1234 show that data
    // is not checked against its type.
    struct Case {
        const char* name;
        DWORD type;
        std::string bytes;
    } const cases[] = {
        {"Text", REG_SZ, "no terminator"},
        {"Terminated", REG_SZ, std::string("text\0", 5)},
        {"Expand", REG_EXPAND_SZ, std::string("$HOME/a.wav\0junk", 16)},
        {"Binary", REG_BINARY, std::string("\0\x01\xff\0", 4)},
        {"Dword", REG_DWORD, dwordBytes(0xfffffffe)},
        {"Empty", REG_DWORD, ""},
        {"", REG_SZ, std::string("default\0", 8)},
        {"Any type", 0x1234, "x"},
        {"Large", REG_BINARY, std::string(100000, '\xab')},
    };
    RegKey key;
    ASSERT_EQ(createKey(HKEY_CURRENT_USER, "Oravel\\Default", key), ERROR_SUCCESS);
    // All values are written before the first is read, so one that overwrote another would be
    // noticed below.
    for (const Case& c : cases)
        ASSERT_EQ(setValue(key.get(), c.name, c.type, c.bytes), ERROR_SUCCESS) << c.name;
    for (const Case& c : cases) {
        const Stored stored = readValue(key.get(), c.name);
        EXPECT_EQ(stored.code, ERROR_SUCCESS) << c.name;
        EXPECT_EQ(stored.type, c.type) << c.name;
        EXPECT_EQ(stored.bytes, c.bytes) << c.name;
    }
    EXPECT_EQ(readValue(key.get(), nullptr).bytes, std::string("default\0", 8))
        << "a null name is the default value";

    // Another spelling is the same value: the new write replaces type and data,
    // the first spelling stays.
    ASSERT_EQ(setValue(key.get(), "DWORD", REG_SZ, "5"), ERROR_SUCCESS);
    // Ten writes so far have made nine names: "DWORD" went into the value first written as
    // "Dword", whose four bytes and type are replaced by the single character "5" and REG_SZ.
    const Stored replaced = readValue(key.get(), "dword");
    EXPECT_EQ(replaced.type, REG_SZ);
    EXPECT_EQ(replaced.bytes, "5");
    const std::vector<std::string> names = valueNames(key.get());
    EXPECT_EQ(std::count(names.begin(), names.end(), "Dword"), 1);
    EXPECT_EQ(names.size(), std::size(cases));

    RegKey other;
    // The same value name under a sibling key is not found: names belong to their key.
    ASSERT_EQ(createKey(HKEY_CURRENT_USER, "Oravel\\Other", other), ERROR_SUCCESS);
    EXPECT_EQ(readValue(other.get(), "Text").code, ERROR_FILE_NOT_FOUND);

    // A null pointer with a length of 4 is refused and must store nothing, whereas with length 0
    // it stores a value that exists and is empty. The two reads afterwards tell these outcomes
    // apart.
    EXPECT_EQ(RegSetValueExA(key.get(), "Null", 0, REG_SZ, nullptr, 4), ERROR_INVALID_PARAMETER);
    EXPECT_EQ(RegSetValueExA(key.get(), "Nothing", 0, REG_BINARY, nullptr, 0), ERROR_SUCCESS);
    EXPECT_EQ(readValue(key.get(), "Nothing").bytes, "");
    EXPECT_EQ(readValue(key.get(), "Null").code, ERROR_FILE_NOT_FOUND);
}

TEST_F(Registry, QueryGivesTheSizeAndAsksForRoomWhenTheBufferIsShort)
{
    const std::string data = "0123456789";
    RegKey key;
    ASSERT_EQ(createKey(HKEY_CURRENT_USER, "Oravel", key), ERROR_SUCCESS);
    ASSERT_EQ(setValue(key.get(), "Ten", REG_BINARY, data), ERROR_SUCCESS);

    DWORD type = 0;
    // With a null data pointer this 0 is not taken as a buffer that is too short: the call
    // succeeds and fills in the 10 bytes needed.
    DWORD size = 0;
    EXPECT_EQ(RegQueryValueExA(key.get(), "Ten", nullptr, &type, nullptr, &size), ERROR_SUCCESS);
    EXPECT_EQ(type, REG_BINARY);
    EXPECT_EQ(size, 10u);

    struct Case {
        DWORD room;
        LONG code;
    } const cases[] = {
        {0, ERROR_MORE_DATA}, {9, ERROR_MORE_DATA}, {10, ERROR_SUCCESS}, {16, ERROR_SUCCESS}};
    for (const Case& c : cases) {
        // Larger than the data and filled with dots, so a successful query can be shown to write
        // its ten bytes and leave the other six alone.
        std::string buffer(16, '.');
        // The size is the room on the way in and the data's length on the way out, so each case
        // sets it anew. With room 9, one byte short, the call must still report 10 and the type.
        size = c.room;
        type = 0;
        EXPECT_EQ(RegQueryValueExA(key.get(), "Ten", nullptr, &type,
                                   reinterpret_cast<BYTE*>(buffer.data()), &size),
                  c.code)
            << "room " << c.room;
        EXPECT_EQ(size, 10u) << "room " << c.room;
        EXPECT_EQ(type, REG_BINARY) << "room " << c.room;
        if (c.code == ERROR_SUCCESS) {
            EXPECT_EQ(buffer, data + "......") << "room " << c.room;
        }
    }

    // Asking for the type alone is allowed. A data buffer without a size is refused below, since
    // the call could not know how much it may write.
    EXPECT_EQ(RegQueryValueExA(key.get(), "Ten", nullptr, &type, nullptr, nullptr), ERROR_SUCCESS);
    BYTE byte = 0;
    EXPECT_EQ(RegQueryValueExA(key.get(), "Ten", nullptr, &type, &byte, nullptr),
              ERROR_INVALID_PARAMETER);
    // The reserved argument must be null; pointing it at a zero is refused as well.
    DWORD reserved = 0;
    EXPECT_EQ(RegQueryValueExA(key.get(), "Ten", &reserved, &type, nullptr, &size),
              ERROR_INVALID_PARAMETER);
    size = 1;
    EXPECT_EQ(RegQueryValueExA(key.get(), "Eleven", nullptr, &type, &byte, &size),
              ERROR_FILE_NOT_FOUND);
}

TEST_F(Registry, EnumerationGoesByIndexInNameOrder)
{
    RegKey key;
    ASSERT_EQ(createKey(HKEY_CURRENT_USER, "Oravel", key), ERROR_SUCCESS);
    // Created out of order on purpose. The expected order ignores case: plain byte order would put
    // "Longer" before "b", since capital letters come first there. Each value holds its name
    // twice, so "Longer" has 12 bytes of data.
    for (const char* name : {"b", "Longer", "A", "c"}) {
        RegKey sub;
        ASSERT_EQ(createKey(key.get(), name, sub), ERROR_SUCCESS);
        ASSERT_EQ(setValue(key.get(), name, REG_SZ, std::string(name) + name), ERROR_SUCCESS);
    }
    const std::vector<std::string> ordered{"A", "b", "c", "Longer"};
    EXPECT_EQ(subkeys(key.get()), ordered);
    EXPECT_EQ(valueNames(key.get()), ordered);

    // "Longer" is index 3: its six characters and the terminator need seven.
    char name[16];
    // Too short for the name: the call reports its length, 6, without the terminator. A room of 6
    // fails too, as the terminator needs a seventh place, but on success the length is again 6.
    DWORD length = 3;
    EXPECT_EQ(RegEnumKeyExA(key.get(), 3, name, &length, nullptr, nullptr, nullptr, nullptr),
              ERROR_MORE_DATA);
    EXPECT_EQ(length, 6u);
    length = 6;
    EXPECT_EQ(RegEnumKeyExA(key.get(), 3, name, &length, nullptr, nullptr, nullptr, nullptr),
              ERROR_MORE_DATA);
    length = 7;
    // Filled beforehand to show that the class comes back as an empty string with length 0 and is
    // not just left untouched.
    char keyClass[4] = "zz";
    DWORD classLength = sizeof keyClass;
    ASSERT_EQ(RegEnumKeyExA(key.get(), 3, name, &length, nullptr, keyClass, &classLength, nullptr),
              ERROR_SUCCESS);
    EXPECT_EQ(std::string(name), "Longer");
    EXPECT_EQ(length, 6u);
    EXPECT_EQ(classLength, 0u);
    EXPECT_EQ(keyClass[0], '\0');
    // Four entries have the indexes 0 to 3, so 4 is the first past the end; ample room rules out
    // the buffer as the cause.
    length = sizeof name;
    EXPECT_EQ(RegEnumKeyExA(key.get(), 4, name, &length, nullptr, nullptr, nullptr, nullptr),
              ERROR_NO_MORE_ITEMS);

    // Values: the name's room as for keys, the data's as for a query.
    DWORD type = 0;
    BYTE data[16];
    // One byte less than the 12 of "LongerLonger", while the name's room is short too. The one
    // failing call must report both lengths; the next leaves just the data short.
    DWORD size = 11;
    length = 3;
    EXPECT_EQ(RegEnumValueA(key.get(), 3, name, &length, nullptr, &type, data, &size),
              ERROR_MORE_DATA);
    EXPECT_EQ(length, 6u);
    EXPECT_EQ(size, 12u);
    length = 7;
    size = 11;
    EXPECT_EQ(RegEnumValueA(key.get(), 3, name, &length, nullptr, &type, data, &size),
              ERROR_MORE_DATA);
    EXPECT_EQ(size, 12u);
    length = 7;
    size = 12;
    ASSERT_EQ(RegEnumValueA(key.get(), 3, name, &length, nullptr, &type, data, &size),
              ERROR_SUCCESS);
    EXPECT_EQ(std::string(name), "Longer");
    EXPECT_EQ(type, REG_SZ);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data), size), "LongerLonger");
    length = sizeof name;
    EXPECT_EQ(RegEnumValueA(key.get(), 4, name, &length, nullptr, nullptr, nullptr, nullptr),
              ERROR_NO_MORE_ITEMS);
}

TEST_F(Registry, DeleteTreeRemovesAKeyWithEverythingBelowIt)
{
    // "A2" shares its beginning with "A" but is a sibling. It must survive the deletion of "A",
    // which a match on the path's text alone would get wrong.
    for (const char* path : {"Oravel\\A", "Oravel\\A\\B", "Oravel\\A\\B\\C", "Oravel\\A2"}) {
        RegKey key;
        ASSERT_EQ(createKey(HKEY_CURRENT_USER, path, key), ERROR_SUCCESS);
        ASSERT_EQ(setDword(key.get(), "Level", 1), ERROR_SUCCESS);
    }
    RegKey oravel;
    ASSERT_EQ(createKey(HKEY_CURRENT_USER, "Oravel", oravel), ERROR_SUCCESS);
    ASSERT_EQ(setDword(oravel.get(), "Top", 1), ERROR_SUCCESS);

    // Given in another case than the keys were created with, so deletion has to find names the way
    // opening does.
    EXPECT_EQ(RegDeleteTreeA(HKEY_CURRENT_USER, "oravel\\a"), ERROR_SUCCESS);
    for (const char* path : {"Oravel\\A", "Oravel\\A\\B\\C"}) {
        RegKey gone;
        EXPECT_EQ(openKey(HKEY_CURRENT_USER, path, gone), ERROR_FILE_NOT_FOUND) << path;
    }
    // The open handle on the parent sees the change at once, and its own value "Top" is untouched.
    EXPECT_EQ(subkeys(oravel.get()), std::vector<std::string>{"A2"});
    EXPECT_EQ(readValue(oravel.get(), "Top").code, ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteTreeA(HKEY_CURRENT_USER, "Oravel\\A"), ERROR_FILE_NOT_FOUND);

    // Recreated, the key starts empty.
    RegKey again;
    DWORD disposition = 0;
    ASSERT_EQ(createKey(HKEY_CURRENT_USER, "Oravel\\A", again, &disposition), ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    EXPECT_TRUE(valueNames(again.get()).empty());
    EXPECT_TRUE(subkeys(again.get()).empty());

    // Without a subkey, what is below the key goes and the key stays.
    EXPECT_EQ(RegDeleteTreeA(oravel.get(), nullptr), ERROR_SUCCESS);
    EXPECT_TRUE(subkeys(oravel.get()).empty());
    EXPECT_TRUE(valueNames(oravel.get()).empty());
    RegKey stays;
    EXPECT_EQ(openKey(HKEY_CURRENT_USER, "Oravel", stays), ERROR_SUCCESS);

    ASSERT_EQ(setDword(oravel.get(), "Single", 1), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValueA(oravel.get(), "SINGLE"), ERROR_SUCCESS);
    EXPECT_EQ(RegDeleteValueA(oravel.get(), "Single"), ERROR_FILE_NOT_FOUND);

    // Nothing of the deleted keys lingers in the file: the root and Oravel remain.
    EXPECT_EQ(queryHive(hive(), "SELECT count(*) FROM keys"), "2");
    EXPECT_EQ(queryHive(hive(), "SELECT count(*) FROM keyvalues"), "0");
}

// Every call that takes a key handle, on one handle.
std::vector<std::pair<std::string, LONG>> callsOn(HKEY handle)
{
    // The list below is evaluated from top to bottom, with deletion last. The two enumerations
    // share the name buffer but need separate lengths, since each call may overwrite its own.
    RegKey opened, created;
    DWORD size = 0;
    char name[16];
    DWORD length = sizeof name;
    DWORD valueLength = sizeof name;
    return {
        {"open", openKey(handle, "", opened)},
        {"create", createKey(handle, "Sub", created)},
        {"query", RegQueryValueExA(handle, "V", nullptr, nullptr, nullptr, &size)},
        {"set", setDword(handle, "V", 1)},
        {"enum keys", RegEnumKeyExA(handle, 0, name, &length, nullptr, nullptr, nullptr, nullptr)},
        {"enum values",
         RegEnumValueA(handle, 0, name, &valueLength, nullptr, nullptr, nullptr, nullptr)},
        {"delete value", RegDeleteValueA(handle, "V")},
        {"delete tree", RegDeleteTreeA(handle, nullptr)},
    };
}

TEST_F(Registry, HandlesAreCheckedNeverTrusted)
{
    // Stays open through the checks on bad handles, to show below that neither these nor closing
    // the predefined root disturbs a good handle.
    RegKey live;
    ASSERT_EQ(createKey(HKEY_CURRENT_USER, "Oravel\\Default", live), ERROR_SUCCESS);
    RegKey closing;
    ASSERT_EQ(openKey(HKEY_CURRENT_USER, "Oravel", closing), ERROR_SUCCESS);
    // Takes the raw handle out of its owner so that the test can close it twice itself and go on
    // using the stale number.
    const HKEY closed = closing.release();
    EXPECT_EQ(RegCloseKey(closed), ERROR_SUCCESS);
    EXPECT_EQ(RegCloseKey(closed), ERROR_INVALID_HANDLE);
    RegKey reopened;
    ASSERT_EQ(openKey(HKEY_CURRENT_USER, "Oravel", reopened), ERROR_SUCCESS);
    EXPECT_NE(reopened.get(), closed) << "a closed handle's number is not given out again";

    // A handle closed before, null, and two numbers that no call in this test returned.
    const HKEY invalid[] = {closed, nullptr, reinterpret_cast<HKEY>(std::uintptr_t{0x1234}),
                            reinterpret_cast<HKEY>(std::uintptr_t{0x80000002})};
    for (const HKEY handle : invalid)
        for (const auto& [call, code] : callsOn(handle))
            EXPECT_EQ(code, ERROR_INVALID_HANDLE) << call << " on " << handle;
    // Closing the predefined root succeeds without effect: the calls after it go on using
    // HKEY_CURRENT_USER.
    EXPECT_EQ(RegCloseKey(HKEY_CURRENT_USER), ERROR_SUCCESS);
    EXPECT_EQ(setDword(live.get(), "StillWorks", 1), ERROR_SUCCESS);

    // A handle on a deleted key says so, also once a key of that name exists again.
    RegKey doomed;
    ASSERT_EQ(createKey(HKEY_CURRENT_USER, "Oravel\\Doomed", doomed), ERROR_SUCCESS);
    ASSERT_EQ(RegDeleteTreeA(HKEY_CURRENT_USER, "Oravel\\Doomed"), ERROR_SUCCESS);
    for (const auto& [call, code] : callsOn(doomed.get()))
        EXPECT_EQ(code, ERROR_KEY_DELETED) << call;
    // A handle belongs to the key it was opened on, not to the path. The second round of calls
    // includes a set and a create, and the check on `reborn` shows that the set did not end up in
    // the new key of the same name.
    RegKey reborn;
    ASSERT_EQ(createKey(HKEY_CURRENT_USER, "Oravel\\Doomed", reborn), ERROR_SUCCESS);
    for (const auto& [call, code] : callsOn(doomed.get()))
        EXPECT_EQ(code, ERROR_KEY_DELETED) << call << " after the key came back";
    EXPECT_TRUE(valueNames(reborn.get()).empty());
    // A handle on a deleted key is still a handle and can be closed.
    EXPECT_EQ(RegCloseKey(doomed.release()), ERROR_SUCCESS);
}

TEST_F(Registry, ThreadsShareTheHandlesAndTheHiveSafely)
{
    constexpr int threads = 4;
    constexpr DWORD rounds = 25;
    // Threads count failures here, and the main thread asserts once after joining them all.
    std::atomic<int> failures{0};
    std::vector<std::thread> workers;
    for (int t = 0; t < threads; ++t)
        workers.emplace_back([t, &failures] {
            // Each thread has a key of its own, so the value it reads back must be the one it just
            // wrote, whatever the others do. What they share is the hive and the handling of
            // handles, as every round opens and closes a key.
            const std::string path = "Oravel\\Thread" + std::to_string(t);
            for (DWORD round = 0; round < rounds; ++round) {
                RegKey key;
                if (createKey(HKEY_CURRENT_USER, path.c_str(), key) != ERROR_SUCCESS ||
                    setDword(key.get(), "Round", round) != ERROR_SUCCESS ||
                    readValue(key.get(), "Round").bytes != dwordBytes(round))
                    ++failures;
            }
        });
    for (std::thread& worker : workers)
        worker.join();
    EXPECT_EQ(failures.load(), 0);
    for (int t = 0; t < threads; ++t) {
        RegKey key;
        ASSERT_EQ(openKey(HKEY_CURRENT_USER, ("Oravel\\Thread" + std::to_string(t)).c_str(), key),
                  ERROR_SUCCESS);
        // With 25 rounds counted from 0, the last value written is 24.
        EXPECT_EQ(readValue(key.get(), "Round").bytes, dwordBytes(rounds - 1));
    }
}

// --- The hive's files ----------------------------------------------------------

TEST_F(Registry, TheHiveIsPrivateWhateverTheUmask)
{
    // 0277 would leave even the owner unable to write what it created.
    for (const mode_t mask : {mode_t{0}, mode_t{022}, mode_t{0277}}) {
        // The mask appears in decimal: 022 gives "umask18" and 0277 gives "umask191". A new folder
        // each time makes the hive be created anew under that mask.
        const std::string folder = dir.file("umask" + std::to_string(mask));
        config.set(folder);
        // The mask holds for the whole process, so it is put back before anything is checked. The
        // two codes are kept in variables for that reason.
        const mode_t old = ::umask(mask);
        RegKey key;
        const LONG created = createKey(HKEY_CURRENT_USER, "Oravel", key);
        const LONG written = setDword(key.get(), "Interval", 1);
        ::umask(old);
        EXPECT_EQ(created, ERROR_SUCCESS) << "umask " << mask;
        EXPECT_EQ(written, ERROR_SUCCESS) << "umask " << mask;
        // Asking for the right mode at creation would not be enough: under 0277, 0700 comes out as
        // 0500 and 0600 as 0400. Under a mask of 0, on the other hand, the default modes would let
        // everyone in.
        EXPECT_EQ(modeOf(folder), 0700u) << "umask " << mask;
        EXPECT_EQ(modeOf(folder + "/oravel"), 0700u) << "umask " << mask;
        EXPECT_EQ(modeOf(folder + "/oravel/registry.db"), 0600u) << "umask " << mask;
        EXPECT_FALSE(fs::exists(folder + "/oravel/registry.db-journal"))
            << "a journal left after a write, umask " << mask;
    }
}

TEST_F(Registry, TheHiveFollowsXdgConfigHomeAndHomeFromCallToCall)
{
    // With no variable set, or with a relative path in it, the hive falls back to .config under
    // the home folder, so the second and third cases share one file.
    struct Case {
        std::optional<std::string> config;
        std::string hive;
    } const cases[] = {
        {dir.file("config"), dir.file("config/oravel/registry.db")},
        {std::nullopt, dir.file("home/.config/oravel/registry.db")},
        {"relative/config", dir.file("home/.config/oravel/registry.db")},
        {dir.file("other"), dir.file("other/oravel/registry.db")},
    };
    for (DWORD i = 0; i < std::size(cases); ++i) {
        config.set(cases[i].config);
        EXPECT_EQ(registryHivePath(), cases[i].hive) << i;
        RegKey key;
        ASSERT_EQ(createKey(HKEY_CURRENT_USER, "Oravel", key), ERROR_SUCCESS) << i;
        ASSERT_EQ(setDword(key.get(), "Case", i), ERROR_SUCCESS) << i;
        EXPECT_TRUE(fs::exists(cases[i].hive)) << i;
    }
    // Each hive holds the last case written into it, and nothing went elsewhere.
    const DWORD last[] = {0, 2, 2, 3};
    for (DWORD i = 0; i < std::size(cases); ++i) {
        config.set(cases[i].config);
        // The value was stored below "Oravel", so it must not be found at the root.
        EXPECT_EQ(readValue(HKEY_CURRENT_USER, "Case").code, ERROR_FILE_NOT_FOUND);
        RegKey key;
        ASSERT_EQ(openKey(HKEY_CURRENT_USER, "Oravel", key), ERROR_SUCCESS) << i;
        EXPECT_EQ(readValue(key.get(), "Case").bytes, dwordBytes(last[i])) << i;
    }
}

TEST_F(Registry, AMissingHiveReadsAsEmptyAndIsNotCreatedByReading)
{
    // The functions capture nothing, so the same list can run before the hive exists and again
    // once it is removed. The two enumerations turn an empty list into 0 and a non-empty one into
    // -1.
    const std::pair<const char*, std::function<LONG()>> calls[] = {
        {"open",
         [] {
             RegKey key;
             return openKey(HKEY_CURRENT_USER, "Oravel", key);
         }},
        {"query", [] { return readValue(HKEY_CURRENT_USER, "Interval").code; }},
        {"enum keys", [] { return subkeys(HKEY_CURRENT_USER).empty() ? 0 : -1; }},
        {"enum values", [] { return valueNames(HKEY_CURRENT_USER).empty() ? 0 : -1; }},
        {"delete value", [] { return RegDeleteValueA(HKEY_CURRENT_USER, "Interval"); }},
        {"delete tree", [] { return RegDeleteTreeA(HKEY_CURRENT_USER, "Oravel"); }},
        {"empty the root", [] { return RegDeleteTreeA(HKEY_CURRENT_USER, nullptr); }},
        {"open the root",
         [] {
             RegKey key;
             return openKey(HKEY_CURRENT_USER, "", key);
         }},
    };
    // Matched to `calls` by position, so an entry added there needs its code here at the same
    // index. Opening or emptying the root succeeds without a file, while something named below it
    // is not found.
    const LONG expected[] = {ERROR_FILE_NOT_FOUND, ERROR_FILE_NOT_FOUND, 0, 0,
                             ERROR_FILE_NOT_FOUND, ERROR_FILE_NOT_FOUND, 0, 0};
    for (std::size_t i = 0; i < std::size(calls); ++i)
        EXPECT_EQ(calls[i].second(), expected[i]) << calls[i].first;
    EXPECT_FALSE(fs::exists(dir.file("config"))) << "reading created the hive's folder";

    RegKey key;
    DWORD disposition = 0;
    // The first create is what makes the folder and the file, so it must report a new key.
    ASSERT_EQ(createKey(HKEY_CURRENT_USER, "Oravel", key, &disposition), ERROR_SUCCESS);
    EXPECT_EQ(disposition, REG_CREATED_NEW_KEY);
    ASSERT_EQ(setDword(key.get(), "Interval", 5), ERROR_SUCCESS);
    ASSERT_TRUE(fs::exists(hive()));

    // Removed under an open connection, the hive reads as missing again, and a
    // write through a handle on its keys neither lands anywhere nor recreates it.
    fs::remove(hive());
    for (std::size_t i = 0; i < std::size(calls); ++i)
        EXPECT_EQ(calls[i].second(), expected[i]) << calls[i].first << " once removed";
    EXPECT_EQ(setDword(key.get(), "Interval", 6), ERROR_KEY_DELETED);
    EXPECT_FALSE(fs::exists(hive()));
}

// The bytes of a real hive with a few pages of keys and values, made in a
// folder of its own.
std::string realHive(const std::string& folder)
{
    // Declared before the key, so the key is closed first and the variable put back last.
    ScopedEnv elsewhere("XDG_CONFIG_HOME", folder);
    RegKey key;
    EXPECT_EQ(createKey(HKEY_CURRENT_USER, "Oravel\\Default", key), ERROR_SUCCESS);
    // Forty values of 300 bytes are 12,000 bytes of data, enough to pass the 8192 that the damage
    // test asks for.
    for (int i = 0; i < 40; ++i)
        EXPECT_EQ(setValue(key.get(), ("Value" + std::to_string(i)).c_str(), REG_SZ,
                           std::string(300, char('a' + i % 26))),
                  ERROR_SUCCESS);
    // Read while the variable still points at the folder, since the path is worked out from it.
    return readFile(registryHivePath());
}

TEST_F(Registry, AnUnusableHiveFailsEveryCallAndIsKeptAsItIs)
{
    // Page 1 stays (the schema looks right), the tables' pages are junk.
    std::string damaged = realHive(dir.file("source"));
    // More than two pages of 4096 bytes, so there are table pages left to damage after the first.
    // It also guards the header bytes read next.
    ASSERT_GT(damaged.size(), 8192u);
    // SQLite keeps the page size in bytes 16 and 17 of the file, high byte first: 0x10 and 0x00
    // give 4096. The casts to an unsigned type keep a byte of 0x80 or more from turning negative.
    const std::size_t pageSize =
        (std::size_t(std::uint8_t(damaged[16])) << 8) | std::uint8_t(damaged[17]);
    // Overwrites everything from the second page on and keeps the length, so the file still opens
    // as a database and the damage shows when the tables are read.
    for (std::size_t i = pageSize; i < damaged.size(); ++i)
        damaged[i] = static_cast<char>(0x5a ^ (i * 7));

    std::string newer = realHive(dir.file("newer"));
    {
        // The block closes the database before the file is read again. The bytes read before the
        // change are then replaced by those carrying format number 2.
        const Database db =
            openDatabase(dir.file("newer/oravel/registry.db"), SQLITE_OPEN_READWRITE);
        ASSERT_EQ(execute(db.get(), "PRAGMA user_version = 2"), "");
    }
    newer = readFile(dir.file("newer/oravel/registry.db"));

    std::string foreign;
    {
        // A sound SQLite file with a table of its own and none of the registry's. Each statement
        // commits by itself, so the file is complete although the database is still open when it
        // is read.
        const std::string path = dir.file("foreign.db");
        const Database db = openDatabase(path, SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE);
        ASSERT_EQ(execute(db.get(), "CREATE TABLE notes (text TEXT)"), "");
        ASSERT_EQ(execute(db.get(), "INSERT INTO notes VALUES ('mine')"), "");
        foreign = readFile(path);
    }

    // SQLite's reason goes with the code, or the system's; where the code is
    // ours alone, there is none.
    struct Case {
        const char* what;
        std::optional<std::string> bytes; // none: a folder where the file should be
        LONG code;
        // What registryErrorDetail() must return right after the failed call; empty where neither
        // SQLite nor the system reported an error.
        std::string detail;
    } const cases[] = {
        {"text", std::string("this is not a registry\n"), ERROR_BADDB, "file is not a database"},
        {"a page of junk", std::string(4096, '\x5a'), ERROR_BADDB, "file is not a database"},
        {"damaged tables", damaged, ERROR_BADDB, "database disk image is malformed"},
        {"a newer format", newer, ERROR_BADDB, ""},
        {"another program's database", foreign, ERROR_BADDB, ""},
        {"a folder", std::nullopt, ERROR_CANTOPEN, std::strerror(EISDIR)},
    };
    // Reads and writes alike, so the file comparison below covers attempts to change it. The
    // enumerations are called directly because subkeys() and valueNames() would fail the test on a
    // code other than the end of the list.
    const std::pair<const char*, std::function<LONG()>> calls[] = {
        {"open",
         [] {
             RegKey key;
             return openKey(HKEY_CURRENT_USER, "Oravel", key);
         }},
        {"create",
         [] {
             RegKey key;
             return createKey(HKEY_CURRENT_USER, "Oravel\\New", key);
         }},
        {"query", [] { return readValue(HKEY_CURRENT_USER, "Interval").code; }},
        {"set", [] { return setDword(HKEY_CURRENT_USER, "Interval", 1); }},
        {"enum keys",
         [] {
             char name[64];
             DWORD length = sizeof name;
             return RegEnumKeyExA(HKEY_CURRENT_USER, 0, name, &length, nullptr, nullptr, nullptr,
                                  nullptr);
         }},
        {"enum values",
         [] {
             char name[64];
             DWORD length = sizeof name;
             return RegEnumValueA(HKEY_CURRENT_USER, 0, name, &length, nullptr, nullptr, nullptr,
                                  nullptr);
         }},
        {"delete value", [] { return RegDeleteValueA(HKEY_CURRENT_USER, "Interval"); }},
        {"delete tree", [] { return RegDeleteTreeA(HKEY_CURRENT_USER, "Oravel"); }},
    };
    for (std::size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        // A folder for each case keeps the files apart, and "case0" is used again at the end.
        const std::string folder = dir.file("case" + std::to_string(i));
        config.set(folder);
        fs::create_directories(folder + "/oravel");
        if (c.bytes)
            writeFile(folder + "/oravel/registry.db", *c.bytes);
        else
            fs::create_directory(folder + "/oravel/registry.db");
        for (const auto& [call, run] : calls) {
            // The detail must be read before the next registry call, which may replace it.
            EXPECT_EQ(run(), c.code) << call << " on " << c.what;
            EXPECT_EQ(registryErrorDetail(), c.detail) << call << " on " << c.what;
        }
        if (c.bytes) {
            // Compared inside EXPECT_TRUE so that a difference does not print the whole binary
            // file.
            EXPECT_TRUE(readFile(folder + "/oravel/registry.db") == *c.bytes)
                << c.what << " changed";
        }
        // Collects all names in the folder, so a journal, a backup copy or a temporary file left
        // by a failed call would be seen.
        std::vector<std::string> files;
        for (const auto& entry : fs::directory_iterator(folder + "/oravel"))
            files.push_back(entry.path().filename().string());
        EXPECT_EQ(files, std::vector<std::string>{"registry.db"}) << c.what;
    }

    // Once the user moves the bad file away, the next call makes a new hive.
    fs::rename(dir.file("case0/oravel/registry.db"), dir.file("case0/oravel/registry.db.bad"));
    // The loop left the variable at the last case, so it has to be pointed back at the folder just
    // tidied.
    config.set(dir.file("case0"));
    RegKey key;
    EXPECT_EQ(createKey(HKEY_CURRENT_USER, "Oravel", key), ERROR_SUCCESS);
}

// --- Other processes -----------------------------------------------------------

TEST_F(Registry, AnotherProcessSeesEachCommittedWriteAtItsNextRead)
{
    // Started before there is a hive, so its later answers also show that a process which found
    // nothing notices the file once it appears. The reply "2" is ERROR_FILE_NOT_FOUND.
    Child child;
    EXPECT_EQ(child.ask("get Oravel\\Default Interval"), "2") << "no hive yet";
    RegKey key;
    ASSERT_EQ(createKey(HKEY_CURRENT_USER, "Oravel\\Default", key), ERROR_SUCCESS);
    ASSERT_EQ(setDword(key.get(), "Interval", 1), ERROR_SUCCESS);
    EXPECT_EQ(child.ask("get Oravel\\Default Interval"), "0 1");
    ASSERT_EQ(setDword(key.get(), "Interval", 2), ERROR_SUCCESS);
    EXPECT_EQ(child.ask("get Oravel\\Default Interval"), "0 2");
    ASSERT_EQ(RegDeleteValueA(key.get(), "Interval"), ERROR_SUCCESS);
    EXPECT_EQ(child.ask("get Oravel\\Default Interval"), "2");

    // The other way round, with this process's connection open all along.
    EXPECT_EQ(child.ask("set Oravel\\Default Interval 7"), "0");
    // Read through the handle opened before the child wrote: no reopening is needed to see the new
    // value.
    EXPECT_EQ(readValue(key.get(), "Interval").bytes, dwordBytes(7));
    EXPECT_EQ(child.ask("tree Oravel\\Default"), "0");
    // The key was deleted by the other process, and the handle held here must report that just as
    // it does for a deletion in this process.
    EXPECT_EQ(readValue(key.get(), "Interval").code, ERROR_KEY_DELETED);
    EXPECT_EQ(child.finish(), 0);
}

TEST_F(Registry, TwoProcessesWritingAtOnceBothSucceedAndTheHiveStaysIntact)
{
    constexpr int count = 150;
    // The hive and the key exist: the processes write values at once. (Two
    // processes that make the hive itself at once may see the second told
    // the hive is locked, when the first takes more than the second's read
    // allows, a second.)
    {
        RegKey key;
        ASSERT_EQ(createKey(HKEY_CURRENT_USER, "Oravel\\Stress", key), ERROR_SUCCESS);
    }
    Child first, second;
    // Both running and waiting, then both commands out before either answer is awaited.
    ASSERT_EQ(first.ask("ping"), "pong");
    ASSERT_EQ(second.ask("ping"), "pong");
    // Uses send, which does not wait, for both; ask would let the first child finish before the
    // second began. The replies are fetched afterwards, with a long limit because 300 writes
    // contend for one file.
    first.send("writes " + std::to_string(count) + " First");
    second.send("writes " + std::to_string(count) + " Second");
    EXPECT_EQ(first.reply(std::chrono::seconds(100)), "0");
    EXPECT_EQ(second.reply(std::chrono::seconds(100)), "0");
    EXPECT_EQ(first.finish(), 0);
    EXPECT_EQ(second.finish(), 0);

    RegKey key;
    ASSERT_EQ(openKey(HKEY_CURRENT_USER, "Oravel\\Stress", key), ERROR_SUCCESS);
    // Two children with 150 values each make 300 names. The separate prefixes mean that a lost
    // write shows as a missing name and not as an overwritten one.
    EXPECT_EQ(valueNames(key.get()).size(), 2u * count);
    for (const char* prefix : {"First", "Second"})
        for (DWORD i = 0; i < count; ++i)
            ASSERT_EQ(readValue(key.get(), (prefix + std::to_string(i)).c_str()).bytes,
                      dwordBytes(i))
                << prefix << i;
    EXPECT_EQ(queryHive(hive(), "PRAGMA integrity_check"), "ok");
}

TEST_F(Registry, AWriteWaitsForAnotherProcessToCommit)
{
    RegKey key;
    ASSERT_EQ(createKey(HKEY_CURRENT_USER, "Oravel\\Default", key), ERROR_SUCCESS);
    Child writer;
    // Takes the write lock with BEGIN IMMEDIATE and keeps it until "release".
    ASSERT_EQ(writer.ask("hold writes"), "0");

    // Hands the code over from the thread, so that the main thread can wait for it with a limit.
    // Until the join, the checks must not be ASSERTs: leaving the function with the thread still
    // running would end the process.
    std::promise<LONG> result;
    std::future<LONG> written = result.get_future();
    std::thread thread([&] { result.set_value(setDword(key.get(), "Interval", 5)); });
    // Blocked until the other writer is done: an answer now would be a failure.
    const bool early =
        written.wait_for(std::chrono::milliseconds(500)) == std::future_status::ready;
    // Must come before the join and within the write's busy timeout, or the write would give up
    // with ERROR_LOCK_VIOLATION.
    EXPECT_EQ(writer.ask("release"), "0");
    thread.join();
    EXPECT_FALSE(early) << "did not wait for the other writer";
    EXPECT_EQ(written.get(), ERROR_SUCCESS);
    EXPECT_EQ(readValue(key.get(), "Interval").bytes, dwordBytes(5));
    EXPECT_EQ(writer.finish(), 0);
}

TEST_F(Registry, AHiveLockedByAnotherProcessFailsCallsAfterTheBusyTimeout)
{
    RegKey key;
    ASSERT_EQ(createKey(HKEY_CURRENT_USER, "Oravel\\Default", key), ERROR_SUCCESS);
    ASSERT_EQ(setDword(key.get(), "Interval", 1), ERROR_SUCCESS);

    Child holder;
    // Without "writes" the lock is exclusive, so the read further down fails too.
    ASSERT_EQ(holder.ask("hold"), "0");
    const auto start = Clock::now();
    EXPECT_EQ(setDword(key.get(), "Interval", 2), ERROR_LOCK_VIOLATION);
    // Just a lower limit: the call has to keep trying for at least two seconds before it reports
    // the lock.
    EXPECT_GE(Clock::now() - start, std::chrono::seconds(2)) << "gave up without waiting";
    EXPECT_EQ(registryErrorDetail(), "database is locked");
    EXPECT_EQ(readValue(key.get(), "Interval").code, ERROR_LOCK_VIOLATION);
    ASSERT_EQ(holder.ask("release"), "0");

    // The value is still 1, so the write that timed out left nothing behind.
    EXPECT_EQ(readValue(key.get(), "Interval").bytes, dwordBytes(1));
    EXPECT_EQ(registryErrorDetail(), "database is locked") << "a success leaves the reason";
    // A data buffer without a size gives a failure that SQLite has no part in, which is what the
    // check on the cleared detail needs.
    BYTE byte = 0;
    EXPECT_EQ(RegQueryValueExA(key.get(), "Interval", nullptr, nullptr, &byte, nullptr),
              ERROR_INVALID_PARAMETER);
    EXPECT_EQ(registryErrorDetail(), "") << "a failure with nothing more to say clears it";
    // After the timeouts the same handle must work again without being reopened.
    EXPECT_EQ(setDword(key.get(), "Interval", 3), ERROR_SUCCESS);
    EXPECT_EQ(readValue(key.get(), "Interval").bytes, dwordBytes(3));
    EXPECT_EQ(queryHive(hive(), "PRAGMA integrity_check"), "ok");
    EXPECT_EQ(holder.finish(), 0);
}

TEST_F(Registry, AHiveHeldForWritingStillOpensAndReadsAndAReaderGivesUpFirst)
{
    RegKey key;
    ASSERT_EQ(createKey(HKEY_CURRENT_USER, "Oravel\\Default", key), ERROR_SUCCESS);
    ASSERT_EQ(setDword(key.get(), "Interval", 1), ERROR_SUCCESS);

    Child holder;
    // Other writers are shut out, but readers are not.
    ASSERT_EQ(holder.ask("hold writes"), "0");
    // Opening through create is a read: no wait for the writer.
    auto start = Clock::now();
    RegKey again;
    DWORD disposition = 0;
    EXPECT_EQ(createKey(HKEY_CURRENT_USER, "Oravel\\Default", again, &disposition), ERROR_SUCCESS);
    EXPECT_EQ(disposition, DWORD(REG_OPENED_EXISTING_KEY));
    EXPECT_EQ(readValue(again.get(), "Interval").bytes, dwordBytes(1));
    // Covers both the create of an existing key and the read. Had the create asked for the write
    // lock first, it would have run into the writer and its timeout.
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(500)) << "waited for the writer";
    RegKey created;
    // A key that does not exist has to be written, so this create does need the lock and gives up.
    EXPECT_EQ(createKey(HKEY_CURRENT_USER, "Oravel\\New", created), ERROR_LOCK_VIOLATION);
    ASSERT_EQ(holder.ask("release"), "0");

    // Held exclusively, reads fail too, sooner than writes.
    ASSERT_EQ(holder.ask("hold"), "0");
    start = Clock::now();
    EXPECT_EQ(readValue(key.get(), "Interval").code, ERROR_LOCK_VIOLATION);
    // The two waits are measured separately so they can be compared: a read gives up after at
    // least half a second and under three, and a write must hold out longer than that.
    const auto readWait = Clock::now() - start;
    start = Clock::now();
    EXPECT_EQ(setDword(key.get(), "Interval", 2), ERROR_LOCK_VIOLATION);
    const auto writeWait = Clock::now() - start;
    EXPECT_GE(readWait, std::chrono::milliseconds(500)) << "gave up without waiting";
    EXPECT_LT(readWait, std::chrono::seconds(3));
    EXPECT_GT(writeWait, readWait);
    ASSERT_EQ(holder.ask("release"), "0");
    EXPECT_EQ(readValue(key.get(), "Interval").bytes, dwordBytes(1));
    EXPECT_EQ(holder.finish(), 0);
}

TEST_F(Registry, AReadOnlyHiveIsReadButNeverWritten)
{
    {
        RegKey key;
        ASSERT_EQ(createKey(HKEY_CURRENT_USER, "Oravel\\Default", key), ERROR_SUCCESS);
        ASSERT_EQ(setDword(key.get(), "Interval", 7), ERROR_SUCCESS);
    }
    // Takes the write permission away after the value is stored; `before` then keeps the bytes for
    // the comparison at the end.
    ASSERT_EQ(::chmod(hive().c_str(), 0400), 0);
    const std::string before = readFile(hive());
    // And a folder nothing can be created in, with no hive in it yet.
    const std::string closedFolder = dir.file("closed");
    fs::create_directories(closedFolder + "/oravel");
    // Mode 0500 allows entering and listing the folder but not creating files in it.
    ASSERT_EQ(::chmod((closedFolder + "/oravel").c_str(), 0500), 0);

    // The child, not this process: as root it gives up the right to ignore modes.
    Child child;
    ASSERT_EQ(child.ask("drop"), "0");
    // Asks for the actual effect, since some environments allow the write even after the
    // capabilities are dropped. The checks below would then fail without anything being wrong with
    // the registry.
    if (child.ask("writable " + hive()) != "0")
        GTEST_SKIP() << "this process writes files whatever their mode, even without "
                        "CAP_DAC_OVERRIDE: there is no read-only hive to test";

    EXPECT_EQ(child.ask("get Oravel\\Default Interval"), "0 7");
    // The reply "5" is ERROR_ACCESS_DENIED. The commands change a value, create a key, delete a
    // value and delete a tree, and each must be refused as a whole.
    for (const char* command : {"set Oravel\\Default Interval 8", "set Oravel\\New Interval 8",
                                "del Oravel\\Default Interval", "tree Oravel"})
        EXPECT_EQ(child.ask(command), "5") << command;
    EXPECT_EQ(child.ask("get Oravel\\Default Interval"), "0 7");
    EXPECT_TRUE(readFile(hive()) == before) << "the read-only hive changed";

    // Moves the running child to the closed folder; starting another would mean dropping the
    // capabilities again.
    EXPECT_EQ(child.ask("env XDG_CONFIG_HOME " + closedFolder), "0");
    EXPECT_EQ(child.ask("writable " + closedFolder + "/oravel"), "0");
    EXPECT_EQ(child.ask("set Oravel\\Default Interval 8"), "5");
    // Reading needs no file: a missing hive is still just empty, so the answer is "not found" and
    // not "access denied".
    EXPECT_EQ(child.ask("get Oravel\\Default Interval"), "2");
    EXPECT_FALSE(fs::exists(closedFolder + "/oravel/registry.db"));
    EXPECT_EQ(child.finish(), 0);
}

} // namespace

int main(int argc, char** argv)
{
    // Decided before GoogleTest starts, so a child runs no tests and prints nothing but its
    // replies on the standard output that the parent reads.
    if (argc == 2 && std::strcmp(argv[1], childFlag) == 0) return runChild();
    // A child that died must fail its test, not end the whole run.
    std::signal(SIGPIPE, SIG_IGN);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
