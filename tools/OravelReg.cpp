// oravel-reg: reads and changes the Oravel registry from a shell, with the
// syntax of the Windows reg command where it fits. It never prompts (there may
// be no terminal): what reg would ask about, it refuses without /f.

#include "CommandLine.h"
#include "services/RegKey.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <optional>
#include <string>
#include <vector>

namespace
{

// Exit codes.
constexpr int exitOk = 0;
constexpr int exitFailed = 1; // the registry said no: missing, refused, unusable hive
constexpr int exitUsage = 2;  // the command line is wrong: key, type, data, options

const char* const usageText = R"(Usage: oravel-reg query KEY [/v NAME | /ve]
  or:  oravel-reg add KEY [/v NAME | /ve] [/t TYPE] [/d DATA] [/f]
  or:  oravel-reg delete KEY [/v NAME | /ve] /f
  or:  oravel-reg export [KEY]

Reads and changes the registry in which Oravel keeps its settings, with the
syntax of the Windows reg command where it fits. It never prompts (there
may be no terminal): what reg would ask about, it refuses without /f.

Commands:
  query       prints a key's values and its subkeys, or one value.
  add         creates the key (and the levels above it) and, with /v, /ve,
              /t or /d, sets the value.
  delete      removes a value, or a key with everything below it.
  export      prints a key (HKEY_CURRENT_USER when none) and everything
              below it as text.

Options:
  /v NAME     the value NAME.
  /ve         the default (unnamed) value.
  /t TYPE     REG_SZ (the default), REG_EXPAND_SZ, REG_DWORD or REG_BINARY.
  /d DATA     the data: text for REG_SZ and REG_EXPAND_SZ (stored with its
              terminating zero byte); a number from 0 to 4294967295 in
              decimal or 0x hex for REG_DWORD; an even number of hex digits
              for REG_BINARY.
  /f          add: replace a value that exists; delete: do it. Without /f,
              both refuse.
  -h, --help  show this help and exit (/? too).
  --version   show the version and exit.

Options may start with - as well as /, and match in any case.

KEY is HKCU or HKEY_CURRENT_USER (any case), then \Subkey\... levels, e.g.
HKCU\Oravel\Default. Other roots do not exist here. Names match in any case
and are shown as they were created. In a shell, quote KEY
('HKCU\Oravel\Default'): unquoted, the shell takes the backslashes away.

The recorder keeps its settings under HKCU\Oravel\Default as text values
(REG_SZ), numbers included: FileName, SampleRate (0, 1 or 2 for 11025,
16000 or 22050 Hz) and Interval (the lamp's delay in ms). A value of
another type, such as REG_DWORD, stops its start with "Invalid data type".

Exit status: 0 done, 1 the registry refused or has no such key or value,
2 a wrong command line (key, type, data or option).
)";

const char* const prefix = "oravel-reg: ";

// Thrown once the message is already on standard error, so main() only has to turn it into an exit
// code. Throwing instead of calling std::exit lets the objects still in scope, open RegKeys among
// them, be destroyed on the way out.
struct Exit {
    int code;
};

// A fault of the command line, which run() tells.
struct UsageFault {
    // The bare message, without the program's prefix: run() passes it to CommandLine::refuse() and
    // returns the status that gives.
    std::string message;
};

// Being noreturn, it can end a branch of a function that returns a value, and code after a call to
// it may rely on the condition just tested, as requireKey() does before it dereferences the key.
[[noreturn]] void usageError(const std::string& message)
{
    throw UsageFault{message};
}

std::string lower(std::string text)
{
    // Folds byte by byte. The lambda takes an unsigned char because std::tolower is undefined for
    // negative values, which a plain char above 0x7F can be.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

// For messages only: with no path to show it gives an explanation in parentheses, so the result
// must not be used to open a file.
std::string hivePath()
{
    const std::string path = registryHivePath();
    return path.empty() ? "(neither XDG_CONFIG_HOME nor HOME is set)" : path;
}

// Answers a whole sentence with its full stop, because registryError() may append " Reason: ..."
// straight after it. A code without a case of its own is still shown, by its number.
std::string describe(LONG code)
{
    switch (code) {
    case ERROR_FILE_NOT_FOUND:
        return "The system was unable to find the specified registry key or value.";
    case ERROR_ACCESS_DENIED:
        return "Access is denied: the registry hive " + hivePath() + " cannot be written.";
    case ERROR_LOCK_VIOLATION:
        return "The registry hive " + hivePath() +
               " is locked by another process. Try again later.";
    case ERROR_BADDB:
        return "The registry hive " + hivePath() +
               " is corrupt or is not a registry hive. It has been left as it is.";
    case ERROR_CANTOPEN:
        return "The registry hive " + hivePath() + " cannot be opened.";
    case ERROR_CANTREAD:
        return "The registry hive " + hivePath() + " cannot be read.";
    case ERROR_CANTWRITE:
        return "The registry hive " + hivePath() + " cannot be written.";
    case ERROR_KEY_DELETED:
        return "The key was deleted by another process.";
    case ERROR_INVALID_PARAMETER:
        return "Invalid key or value name.";
    case ERROR_OUTOFMEMORY:
        return "Out of memory.";
    default:
        return "Registry error " + std::to_string(code) + ".";
    }
}

// A name on one line: control characters as \xNN; in quotes, with quotes and
// backslashes escaped too. A key's name holds no backslash: a path keeps its
// own.
std::string shownName(const std::string& name, bool quotes = false)
{
    std::string out;
    for (const char c : name) {
        if (static_cast<unsigned char>(c) < 0x20 || c == 0x7f) {
            char escaped[8];
            std::snprintf(escaped, sizeof escaped, "\\x%02x", static_cast<unsigned char>(c));
            out += escaped;
            continue;
        }
        if (quotes && (c == '"' || c == '\\')) out += '\\';
        out += c;
    }
    return quotes ? '"' + out + '"' : out;
}

// As shown: control characters escaped.
std::string fullName(const std::string& subKey)
{
    return subKey.empty() ? "HKEY_CURRENT_USER" : "HKEY_CURRENT_USER\\" + shownName(subKey);
}

// For the call that just failed: the next one may change the detail.
[[noreturn]] void registryError(LONG code)
{
    // Has to stay ahead of describe(), which may ask for the hive's path, and of any other
    // registry call.
    const std::string detail = registryErrorDetail();
    std::cerr << prefix << describe(code);
    if (!detail.empty()) std::cerr << " Reason: " << detail << '.';
    std::cerr << '\n';
    throw Exit{exitFailed};
}

// Returns only on ERROR_SUCCESS. Callers that can name what is missing test for
// ERROR_FILE_NOT_FOUND first and call notFound(), since describe() has only a general sentence for
// that code.
void check(LONG code)
{
    if (code != ERROR_SUCCESS) registryError(code);
}

// A missing key or value, by its name.
[[noreturn]] void notFound(const std::string& what)
{
    std::cerr << prefix << "The system was unable to find " << what << ".\n";
    throw Exit{exitFailed};
}

// Opens a key that must exist, for `access`.
void openKey(const std::string& subKey, REGSAM access, RegKey& key)
{
    // An empty subKey opens HKEY_CURRENT_USER itself. Nothing is created here, unlike in add(),
    // and on return the key is open, as every failure throws.
    const LONG rc = RegOpenKeyExA(HKEY_CURRENT_USER, subKey.c_str(), 0, access, key.out());
    if (rc == ERROR_FILE_NOT_FOUND) notFound("the key " + fullName(subKey));
    check(rc);
}

// A KEY argument: the subkey path below HKEY_CURRENT_USER, as typed.
std::string parseKey(const std::string& key)
{
    // Without a backslash `separator` is npos, and substr() then takes the whole argument as the
    // root, so a plain "HKCU" is accepted and gives an empty path.
    const std::size_t separator = key.find('\\');
    const std::string root = lower(key.substr(0, separator));
    if (root != "hkcu" && root != "hkey_current_user") {
        // "HKCUOravelDefault": HKCU\Oravel\Default typed without quotes.
        const bool lostBackslashes =
            separator == std::string::npos &&
            (root.rfind("hkcu", 0) == 0 || root.rfind("hkey_current_user", 0) == 0);
        // The hint about quoting appears only if the argument has no backslash at all and still
        // begins with a valid root name. "HKCUOravel" gets it; "HKLM\Oravel" and "HKCUx\Oravel" do
        // not.
        usageError("Invalid key name '" + key +
                   "'. A key starts with HKCU or HKEY_CURRENT_USER; other roots do not exist "
                   "here." +
                   (lostBackslashes ? " If you typed backslashes, the shell took them away: "
                                      "quote the key, as in 'HKCU\\Oravel\\Default'."
                                    : ""));
    }
    std::string path = separator == std::string::npos ? "" : key.substr(separator + 1);
    // One trailing backslash is forgiven, so "HKCU\Oravel\" means "HKCU\Oravel". With two, one
    // remains, and the loop below refuses the empty level after it.
    if (!path.empty() && path.back() == '\\') path.pop_back();
    if (path.empty()) return path;
    std::size_t start = 0;
    // Walks the levels without changing the path. For "Oravel\Default" the first round has start
    // 0, end 6 and length 6, the second start 7, no further backslash and length 7, and the path
    // is returned. An empty level, as in "A\\B", has length 0 and is refused.
    for (;;) {
        const std::size_t end = path.find('\\', start);
        const std::size_t length = (end == std::string::npos ? path.size() : end) - start;
        if (length == 0 || length > 255)
            usageError("Invalid key name '" + key +
                       "': each level needs a name of 1 to 255 characters.");
        if (end == std::string::npos) return path;
        start = end + 1;
    }
}

// What the command line asked for, filled by run() and read by the commands. The optionals tell an
// option that was left out from one given as empty text: no `value` means the whole key, an empty
// one means the default value.
struct Options {
    std::optional<std::string> key;
    std::optional<std::string> value; // "" for /ve
    std::optional<std::string> type;
    std::optional<std::string> data;
    bool force = false;
};

// One value as stored. The data is the raw bytes, including the terminating zero of a text if it
// was stored, and its length need not suit the type, so readers check the size before they decode
// it.
struct Value {
    std::string name;
    DWORD type = REG_NONE;
    std::vector<BYTE> data;
};

// Collects the values before anything is done with them, so callers can change the key without
// disturbing the enumeration. It ends at ERROR_NO_MORE_ITEMS; any other failure throws and the
// values read so far are dropped.
std::vector<Value> readValues(HKEY key)
{
    std::vector<Value> values;
    for (DWORD index = 0;; ++index) {
        Value value;
        std::vector<char> name(256);
        std::vector<BYTE> data(256);
        for (;;) {
            // Both lengths go in as the buffer's capacity and come back as the size used or
            // needed, so they have to be set again for every attempt.
            DWORD nameLength = static_cast<DWORD>(name.size());
            DWORD size = static_cast<DWORD>(data.size());
            const LONG rc = RegEnumValueA(key, index, name.data(), &nameLength, nullptr,
                                          &value.type, data.data(), &size);
            if (rc == ERROR_NO_MORE_ITEMS) return values;
            if (rc == ERROR_SUCCESS) {
                value.name.assign(name.data(), nameLength);
                // Only the first `size` bytes belong to the value; the rest of the buffer is
                // filler.
                value.data.assign(data.begin(), data.begin() + size);
                break;
            }
            if (rc != ERROR_MORE_DATA) registryError(rc);
            // The value may change between calls: grow and ask again.
            name.resize(std::max<std::size_t>(name.size(), nameLength + 1));
            // With data of 1000 bytes the first call answers ERROR_MORE_DATA and sets `size` to
            // 1000, the buffer grows from 256 to 1000, and the second call succeeds. Taking the
            // larger size keeps the buffer that already sufficed from shrinking.
            data.resize(std::max<std::size_t>(data.size(), size));
        }
        values.push_back(std::move(value));
    }
}

// Returns the names of the direct children only; exportKey() does the descending. Having the full
// list first means no enumeration is under way while the children are opened.
std::vector<std::string> readSubkeys(HKEY key)
{
    std::vector<std::string> names;
    // Room for the longest level parseKey() accepts, 255 characters, and the terminating zero.
    std::vector<char> name(256);
    for (DWORD index = 0;;) {
        DWORD length = static_cast<DWORD>(name.size());
        const LONG rc =
            RegEnumKeyExA(key, index, name.data(), &length, nullptr, nullptr, nullptr, nullptr);
        if (rc == ERROR_NO_MORE_ITEMS) return names;
        if (rc == ERROR_MORE_DATA) {
            name.resize(length + 1);
            // The index has not moved, so the same subkey is asked for again with the larger
            // buffer. That is why ++index stands at the end of the body and not in the loop's
            // head.
            continue;
        }
        check(rc);
        names.emplace_back(name.data(), length);
        ++index;
    }
}

// The value NAME names, in any case, as it is stored.
std::optional<Value> findValue(HKEY key, const std::string& name)
{
    // Moving out of the element is fine because the vector is a temporary that nobody reads
    // afterwards. The answer carries the stored spelling, which add() needs to write back under
    // the same name.
    for (Value& value : readValues(key))
        if (lower(value.name) == lower(name)) return std::move(value);
    return std::nullopt;
}

// The key's path as it is stored, level by level; as typed from a level
// that is missing. Each level is opened from the one above it: from the root
// every time, a deep key cost the square of its depth.
std::string storedPath(const std::string& subKey)
{
    std::string stored;
    RegKey parent;
    HKEY above = HKEY_CURRENT_USER;
    for (std::size_t start = 0; start < subKey.size();) {
        const std::size_t end = std::min(subKey.find('\\', start), subKey.size());
        std::string name = subKey.substr(start, end - start);
        for (const std::string& child : readSubkeys(above))
            if (lower(child) == lower(name)) name = child;
        RegKey level;
        if (RegOpenKeyExA(above, name.c_str(), 0, KEY_READ, level.out()) != ERROR_SUCCESS)
            return subKey;
        parent = std::move(level);
        above = parent.get();
        stored += (stored.empty() ? "" : "\\") + name;
        start = end + 1;
    }
    return stored;
}

// Knows more types than parseType() accepts, so that a value oravel-reg cannot create can still be
// listed. A number it has no name for is printed as such, for example REG_TYPE_9.
std::string typeName(DWORD type)
{
    switch (type) {
    case REG_NONE:
        return "REG_NONE";
    case REG_SZ:
        return "REG_SZ";
    case REG_EXPAND_SZ:
        return "REG_EXPAND_SZ";
    case REG_BINARY:
        return "REG_BINARY";
    case REG_DWORD:
        return "REG_DWORD";
    case 5:
        return "REG_DWORD_BIG_ENDIAN";
    case 6:
        return "REG_LINK";
    case 7:
        return "REG_MULTI_SZ";
    case 11:
        return "REG_QWORD";
    default:
        return "REG_TYPE_" + std::to_string(type);
    }
}

// Answers nullopt for an unknown name and leaves the message to add(), which has the text as
// typed.
std::optional<DWORD> parseType(const std::string& text)
{
    const std::string name = lower(text);
    if (name == "reg_sz") return REG_SZ;
    if (name == "reg_expand_sz") return REG_EXPAND_SZ;
    if (name == "reg_dword") return REG_DWORD;
    if (name == "reg_binary") return REG_BINARY;
    return std::nullopt;
}

// Two digits a byte, high half first: 0xAF gives index 10, 'A', then index 15, 'F'. The separator
// goes only between bytes, so {00, FF} with "," gives "00,FF" and empty data gives an empty
// string.
std::string hexBytes(const std::vector<BYTE>& data, const char* separator)
{
    static const char digits[] = "0123456789ABCDEF";
    std::string text;
    for (std::size_t i = 0; i < data.size(); ++i) {
        if (i > 0) text += separator;
        text += digits[data[i] >> 4];
        text += digits[data[i] & 0xf];
    }
    return text;
}

// Lowest byte first, the order parseData() writes. The bytes 80 3E 00 00 give 0x3E80, which is
// 16000. The data must hold at least 4 bytes; both callers check for exactly 4 first.
DWORD dwordOf(const std::vector<BYTE>& data)
{
    return DWORD(data[0]) | DWORD(data[1]) << 8 | DWORD(data[2]) << 16 | DWORD(data[3]) << 24;
}

// What the recorder reads: the text up to the first zero byte.
std::string textOf(const std::vector<BYTE>& data)
{
    // Without a zero byte std::find answers end(), and the whole data is taken as the text.
    const auto end = std::find(data.begin(), data.end(), BYTE{0});
    return std::string(data.begin(), end);
}

bool isText(DWORD type)
{
    return type == REG_SZ || type == REG_EXPAND_SZ;
}

// The data as reg query shows it.
std::string queryData(const Value& value)
{
    if (isText(value.type)) return textOf(value.data);
    if (value.type == REG_DWORD) {
        if (value.data.size() == 4) {
            char text[16];
            std::snprintf(text, sizeof text, "0x%x", dwordOf(value.data));
            return text;
        }
        // A REG_DWORD of another length has no number to show, so its bytes are printed instead,
        // and dwordOf() does not read past the end.
        return "(not 4 bytes: " + hexBytes(value.data, "") + ")";
    }
    return hexBytes(value.data, "");
}

void printValue(const Value& value)
{
    std::cout << "    " << (value.name.empty() ? "(Default)" : shownName(value.name)) << "    "
              << typeName(value.type) << "    " << queryData(value) << '\n';
}

// Turns the /d text into the bytes to store, or ends in a usage error. With no /d, text becomes a
// lone zero byte, a REG_DWORD becomes 0 and REG_BINARY becomes empty data.
std::vector<BYTE> parseData(DWORD type, const std::optional<std::string>& given)
{
    const std::string text = given.value_or("");
    if (isText(type)) {
        std::vector<BYTE> data(text.begin(), text.end());
        // The zero is part of the stored data, so "abc" takes 4 bytes and an empty text takes 1.
        data.push_back(0);
        return data;
    }
    if (type == REG_DWORD) {
        // A bare "0x" is too short to count as hex, and then fails as decimal because of its 'x'.
        const bool hex = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
        // Only a missing /d stands for 0. A /d given as empty text leaves `digits` empty and is
        // refused.
        const std::string digits = hex ? text.substr(2) : (given ? text : "0");
        const bool valid =
            !digits.empty() && std::all_of(digits.begin(), digits.end(), [hex](unsigned char c) {
                // Every character is checked because strtoull by itself would accept leading
                // blanks, a sign, or digits followed by other text: "-1" would wrap round to a
                // huge number.
                return hex ? std::isxdigit(c) != 0 : std::isdigit(c) != 0;
            });
        // strtoull reports overflow through errno alone and does not clear it on success, so a
        // leftover ERANGE would refuse a good number.
        errno = 0;
        const unsigned long long number =
            valid ? std::strtoull(digits.c_str(), nullptr, hex ? 16 : 10) : 0;
        if (!valid || errno == ERANGE || number > 0xFFFFFFFFull)
            usageError("Invalid REG_DWORD data '" + text +
                       "': give a number from 0 to 4294967295, in decimal or 0x hex.");
        const auto dword = static_cast<DWORD>(number);
        // Lowest byte first whatever the machine's own order: 258, or 0x102, is stored as 02 01 00
        // 00.
        return {BYTE(dword), BYTE(dword >> 8), BYTE(dword >> 16), BYTE(dword >> 24)};
    }
    // REG_BINARY
    const bool valid =
        text.size() % 2 == 0 && std::all_of(text.begin(), text.end(),
                                            [](unsigned char c) { return std::isxdigit(c) != 0; });
    if (!valid)
        usageError("Invalid REG_BINARY data '" + text +
                   "': give an even number of hex digits, e.g. 00FF10.");
    std::vector<BYTE> data;
    // The check above guarantees full pairs of hex digits, so substr() yields two characters each
    // time and stoul has no cause to throw.
    for (std::size_t i = 0; i < text.size(); i += 2)
        data.push_back(static_cast<BYTE>(std::stoul(text.substr(i, 2), nullptr, 16)));
    return data;
}

const std::string& requireKey(const Options& options)
{
    // query, add and delete cannot go on without a key. export does not call this, as it falls
    // back to the root.
    if (!options.key) usageError("A KEY is needed, e.g. HKCU\\Oravel\\Default.");
    return *options.key;
}

int query(const Options& options)
{
    RegKey key;
    openKey(parseKey(requireKey(options)), KEY_READ, key);
    // The key is opened first, so a missing one is reported as typed and storedPath() runs only
    // for a key that was there. Dereferencing options.key is allowed because requireKey() has
    // passed above.
    const std::string subKey = storedPath(parseKey(*options.key));
    if (options.value) {
        // Looked up before the heading is printed, so a missing value leaves standard output
        // empty.
        const std::optional<Value> value = findValue(key.get(), *options.value);
        if (!value)
            notFound((options.value->empty() ? std::string("the default value")
                                             : "the value '" + *options.value + "'") +
                     " in " + fullName(subKey));
        std::cout << '\n' << fullName(subKey) << '\n';
        printValue(*value);
        return exitOk;
    }
    std::cout << '\n' << fullName(subKey) << '\n';
    for (const Value& value : readValues(key.get()))
        printValue(value);
    const std::vector<std::string> subkeys = readSubkeys(key.get());
    if (!subkeys.empty()) std::cout << '\n';
    for (const std::string& name : subkeys)
        std::cout << fullName(subKey.empty() ? name : subKey + "\\" + name) << '\n';
    return exitOk;
}

int add(const Options& options)
{
    const std::string subKey = parseKey(requireKey(options));
    // /t or /d without a name also sets a value, the default one. With none of the three, add only
    // makes sure that the key exists.
    const bool setsValue = options.value || options.type || options.data;
    DWORD type = REG_SZ;
    if (options.type) {
        const std::optional<DWORD> parsed = parseType(*options.type);
        if (!parsed)
            usageError("Invalid type '" + *options.type +
                       "'. Use REG_SZ, REG_EXPAND_SZ, REG_DWORD or REG_BINARY.");
        type = *parsed;
    }
    // Checked before anything is written.
    const std::vector<BYTE> data = parseData(type, options.data);

    RegKey key;
    // Opens the key if it exists and creates it, with the levels above it, if not, so repeating an
    // add that sets no value succeeds.
    check(RegCreateKeyExA(HKEY_CURRENT_USER, subKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                          KEY_ALL_ACCESS, nullptr, key.out(), nullptr));
    if (setsValue) {
        std::string name = options.value.value_or("");
        if (const std::optional<Value> existing = findValue(key.get(), name)) {
            if (!options.force) {
                std::cerr << prefix << "The value "
                          << (name.empty() ? "(Default)" : "'" + existing->name + "'")
                          << " exists in " << fullName(storedPath(subKey))
                          << ". Add /f to replace it.\n";
                return exitFailed;
            }
            // Replaced under the name it has.
            name = existing->name;
        }
        // The size counts the terminating zero that parseData() added to a text.
        check(RegSetValueExA(key.get(), name.c_str(), 0, type, data.data(),
                             static_cast<DWORD>(data.size())));
    }
    std::cout << "The operation completed successfully.\n";
    return exitOk;
}

int remove(const Options& options)
{
    const std::string subKey = parseKey(requireKey(options));
    // Worded once for the refusal without /f and for a missing value. It uses the path as typed,
    // since the key may not exist.
    const std::string what = options.value
                                 ? (options.value->empty() ? "the default value"
                                                           : "the value '" + *options.value + "'") +
                                       " of " + fullName(subKey)
                                 : "the key " + fullName(subKey) + " and everything below it";
    // Tested before /f, so that the user is not told to add an option that would not help. A value
    // directly under the root can still be deleted.
    if (!options.value && subKey.empty()) {
        std::cerr << prefix << "HKEY_CURRENT_USER itself cannot be deleted.\n";
        return exitFailed;
    }
    if (!options.force) {
        std::cerr << prefix << "Deleting " << what << " needs /f (oravel-reg never prompts).\n";
        return exitFailed;
    }
    if (options.value) {
        RegKey key;
        openKey(subKey, KEY_READ | KEY_WRITE, key);
        const LONG rc = RegDeleteValueA(key.get(), options.value->c_str());
        if (rc == ERROR_FILE_NOT_FOUND) notFound(what);
        check(rc);
    } else {
        // Removes the key itself along with its subkeys and values.
        const LONG rc = RegDeleteTreeA(HKEY_CURRENT_USER, subKey.c_str());
        if (rc == ERROR_FILE_NOT_FOUND) notFound("the key " + fullName(subKey));
        check(rc);
    }
    std::cout << "The operation completed successfully.\n";
    return exitOk;
}

// Text a reader can take in at a glance: quoted when it is plain text.
std::optional<std::string> quoted(const std::vector<BYTE>& data)
{
    std::vector<BYTE> text = data;
    // Drops one terminating zero only. Any other zero byte counts as a control character below and
    // makes the text unfit for quoting.
    if (!text.empty() && text.back() == 0) text.pop_back();
    std::string out = "\"";
    for (const BYTE byte : text) {
        // Answers nullopt for control characters, a line break for one, which would split the
        // output line; exportData() then shows the bytes in hex. Bytes from 0x80 up pass
        // unchanged.
        if (byte < 0x20 || byte == 0x7f) return std::nullopt;
        if (byte == '"' || byte == '\\') out += '\\';
        out += static_cast<char>(byte);
    }
    return out + '"';
}

std::string quotedName(const std::string& name)
{
    return name.empty() ? "@" : shownName(name, true);
}

// Picks the most readable form that fits and falls through to hex(type) otherwise. A REG_DWORD of
// 16000 gives dword:00003e80; one with 2 bytes gives hex(4): and its bytes; a REG_SZ containing a
// line break gives hex(1): and its bytes.
std::string exportData(const Value& value)
{
    if (value.type == REG_SZ)
        if (const auto text = quoted(value.data)) return *text;
    if (value.type == REG_EXPAND_SZ)
        if (const auto text = quoted(value.data)) return "expand:" + *text;
    if (value.type == REG_DWORD && value.data.size() == 4) {
        char text[24];
        std::snprintf(text, sizeof text, "dword:%08x", dwordOf(value.data));
        return text;
    }
    if (value.type == REG_BINARY) return "hex:" + hexBytes(value.data, ",");
    return "hex(" + std::to_string(value.type) + "):" + hexBytes(value.data, ",");
}

// Depth first, each key before its subkeys, on a stack of its own: a
// recursion as deep as the tree overflowed the call stack.
void exportKey(RegKey key, const std::string& subKey)
{
    struct Level {
        RegKey key;
        std::string path;
        std::vector<std::string> subkeys;
        std::size_t next = 0;
    };
    std::vector<Level> levels;
    const auto enter = [&levels](RegKey opened, std::string path) {
        std::cout << "\n[" << fullName(path) << "]\n";
        for (const Value& value : readValues(opened.get()))
            std::cout << quotedName(value.name) << '=' << exportData(value) << '\n';
        std::vector<std::string> subkeys = readSubkeys(opened.get());
        levels.push_back({std::move(opened), std::move(path), std::move(subkeys)});
    };
    enter(std::move(key), subKey);
    while (!levels.empty()) {
        Level& level = levels.back();
        if (level.next == level.subkeys.size()) {
            levels.pop_back();
            continue;
        }
        const std::string& name = level.subkeys[level.next++];
        RegKey child;
        const LONG rc = RegOpenKeyExA(level.key.get(), name.c_str(), 0, KEY_READ, child.out());
        if (rc == ERROR_FILE_NOT_FOUND) continue; // deleted meanwhile
        check(rc);
        enter(std::move(child), level.path.empty() ? name : level.path + "\\" + name);
    }
}

int exportTree(const Options& options)
{
    RegKey key;
    openKey(options.key ? parseKey(*options.key) : std::string(), KEY_READ, key);
    const std::string subKey = options.key ? storedPath(parseKey(*options.key)) : std::string();
    std::cout << "; Oravel registry: " << fullName(subKey) << ", from " << hivePath() << '\n'
              << "; \"name\"=\"text\", @ the default value, dword: in hex, hex: bytes,\n"
              << "; expand: text with variables, hex(type): data shown as bytes\n";
    exportKey(std::move(key), subKey);
    return exitOk;
}

// Each command has its own CommandLine, but all of them write into the same `options`, `keys` and
// `defaultValue`. Parsing only collects; the checks come afterwards, inside the try block, where a
// UsageFault becomes a refusal. An Exit is not caught here and goes on to main().
int run(int argc, char** argv)
{
    CommandLine line("oravel-reg", usageText);
    line.windowsStyle();
    std::vector<std::string> unknown;
    line.operands("COMMAND", unknown);

    struct Command {
        const char* name;
        int (*run)(const Options&);
        bool value; // /v, /ve
        bool set;   // /t, /d
        bool force; // /f
    };
    // The three flags decide which options a command registers.
    const Command commands[] = {{"query", query, true, false, false},
                                {"add", add, true, true, true},
                                {"delete", remove, true, false, true},
                                {"export", exportTree, false, false, false}};
    Options options;
    std::vector<std::string> keys;
    bool defaultValue = false;
    const auto keep = [](std::optional<std::string>& slot) {
        // The returned function keeps a reference to its slot, so `options` has to outlive the
        // parsing. It accepts any text and overwrites what was there; types, data and repeats are
        // checked later.
        return [&slot](const std::string& text) {
            slot = text;
            return true;
        };
    };
    std::vector<const CommandLine*> lines;
    for (const Command& command : commands) {
        CommandLine& sub = line.command(command.name);
        // Filled in the order of `commands`, so that a position in one is the same position in the
        // other; the dispatch at the end depends on it.
        lines.push_back(&sub);
        sub.operands("KEY", keys);
        if (command.value) {
            sub.option("-v", "a value name", keep(options.value));
            sub.flag("--ve", defaultValue);
        }
        if (command.set) {
            sub.option("-t", "a type: REG_SZ, REG_EXPAND_SZ, REG_DWORD or REG_BINARY",
                       keep(options.type));
            sub.option("-d", "the data", keep(options.data));
        }
        if (command.force) sub.flag("-f", options.force);
    }
    // "-ve" is reg's /ve, not -v with the value "e".
    std::vector<char*> args(argv, argv + argc);
    // Only the copied pointer changes, not the caller's argv. The literal must not be written to,
    // hence the cast only to fit the type of the array.
    for (char*& arg : args)
        if (lower(arg) == "-ve") arg = const_cast<char*>("/ve");
    if (const int status = line.parse(argc, args.data()); status >= 0) return status;

    try {
        if (!unknown.empty())
            usageError("Unknown command '" + unknown[0] + "'. Use query, add, delete or export.");
        const auto chosen = std::find_if(lines.begin(), lines.end(),
                                         [](const CommandLine* sub) { return sub->given(); });
        if (chosen == lines.end()) usageError("A command is needed: query, add, delete or export.");
        const CommandLine& sub = **chosen;
        // A repeated option has already overwritten its slot, so only the counts reveal it: "/v A
        // /v B" counts 2, and so does "/v A /ve".
        if (sub.count("-v") + sub.count("--ve") > 1) usageError("/v given twice, or with /ve.");
        // The flag becomes an empty name here, after the clash with /v is ruled out, since it
        // would replace the name /v gave.
        if (defaultValue) options.value = "";
        for (const char* name : {"-t", "-d"})
            if (sub.count(name) > 1) usageError("/" + std::string(name + 1) + " given twice.");
        if (keys.size() > 1) usageError("unexpected argument: " + keys[1]);
        if (!keys.empty()) options.key = keys[0];
        return commands[chosen - lines.begin()].run(options);
    } catch (const UsageFault& fault) {
        return line.refuse(fault.message);
    }
}

} // namespace

int main(int argc, char** argv)
{
    try {
        return run(argc, argv);
    } catch (const Exit& exit) {
        // The message was printed where the Exit was thrown, so only the code is left to hand on.
        return exit.code;
    }
}
