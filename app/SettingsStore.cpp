/*
 * Keeps settings as text values in registry sections, normally beneath one application key.
 * Section access goes through OnSectionBase, which opens that key again when it is not open or has
 * been deleted. Reads treat a missing section or value as absent, so the caller's default applies,
 * while other registry errors become exceptions carrying a Spanish cause. Numbers are written as
 * decimal text and parsed when read back.
 */
#include "SettingsStore.h"

#include "runtime/Convert.h"

#include <cstring>
#include <optional>
#include <vector>

namespace
{

// Why the hive failed, in the user's words.
std::string causeOf(LONG code, bool writing)
{
    const std::string hive = "registro de configuraciones (" + registryHivePath() + ")";
    switch (code) {
    case ERROR_LOCK_VIOLATION:
        return "Otro programa tiene bloqueado el " + hive + ".";
    case ERROR_BADDB:
        return "El " + hive + " está dañado o no es de Oravel.";
    case ERROR_ACCESS_DENIED:
        return std::string("No hay permiso para ") + (writing ? "modificar" : "leer") + " el " +
               hive + ".";
    case ERROR_CANTOPEN:
        return "No se puede abrir el " + hive + ".";
    case ERROR_CANTREAD:
        return "Falló la lectura del " + hive + ".";
    case ERROR_CANTWRITE:
        return "Falló la escritura en el " + hive + "; ¿está lleno el disco?";
    case ERROR_OUTOFMEMORY:
        return "No hay memoria suficiente para usar el " + hive + ".";
    case ERROR_KEY_DELETED:
        return "Otro programa borró la clave de Oravel del " + hive + ".";
    default:
        return "Error " + std::to_string(code) + " en el " + hive + ".";
    }
}

[[noreturn]] void raise(const std::string& message, LONG code, bool writing)
{
    throw ERegistryException(message, causeOf(code, writing));
}

std::string getFailure(const std::string& Ident)
{
    return "Failed to get data for '" + Ident + "'";
}

std::string setFailure(const std::string& Ident)
{
    return "Failed to set data for '" + Ident + "'";
}

} // namespace

TSettingsStore::TSettingsStore(const std::string& FileName) : FFileName(FileName)
{
    // A failure is not raised here: FCurrentKey stays null, and the next access to a section
    // beneath it tries again and reports the code.
    OpenApplicationKey();
}

TSettingsStore::~TSettingsStore()
{
    if (FCurrentKey) RegCloseKey(FCurrentKey);
}

LONG TSettingsStore::OpenApplicationKey()
{
    const LONG opened =
        RegCreateKeyExA(FRootKey, FFileName.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_ALL_ACCESS, nullptr, &FCurrentKey, nullptr);
    // Null is the mark for "not open" that the destructor and OnSectionBase test, so a failed call
    // must not leave anything else here.
    if (opened != ERROR_SUCCESS) FCurrentKey = nullptr;
    return opened;
}

// Runs call with a base key and a path relative to it. A leading backslash selects the root, so
// "\A\B" becomes "A\B" under FRootKey, with no retry. Other sections lie under the application
// key, where call may run twice and must therefore be repeatable.
template <typename Call> LONG TSettingsStore::OnSectionBase(const std::string& Section, Call&& call)
{
    if (!Section.empty() && Section[0] == '\\') return call(FRootKey, Section.substr(1));
    for (int attempt = 0;; ++attempt) {
        // Without the application key the sections under it are out of
        // reach; the root holds none of them.
        if (!FCurrentKey) {
            if (const LONG opened = OpenApplicationKey(); opened != ERROR_SUCCESS) return opened;
        }
        const LONG result = call(FCurrentKey, Section);
        // A handle whose key was deleted stays useless, so the first such result drops it and the
        // next pass recreates the key. A second one is returned, which limits the loop to two
        // passes.
        if (result != ERROR_KEY_DELETED || attempt > 0) return result;
        RegCloseKey(FCurrentKey);
        FCurrentKey = nullptr;
    }
}

LONG TSettingsStore::OpenSection(const std::string& Section, RegKey& Key)
{
    return OnSectionBase(Section, [&Key](HKEY base, const std::string& subKey) {
        return RegOpenKeyExA(base, subKey.c_str(), 0, KEY_ALL_ACCESS, Key.out());
    });
}

// RegCreateKeyExA opens a key that already exists, so repeating this before each write keeps the
// section's other values.
LONG TSettingsStore::CreateSection(const std::string& Section)
{
    return OnSectionBase(Section, [](HKEY base, const std::string& subKey) {
        RegKey created;
        return RegCreateKeyExA(base, subKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                               KEY_ALL_ACCESS, nullptr, created.out(), nullptr);
    });
}

// Returns none only when the section or the value does not exist; any other failure throws.
std::optional<std::string> TSettingsStore::ReadValue(const std::string& Section,
                                                     const std::string& Ident)
{
    RegKey section;
    const LONG opened = OpenSection(Section, section);
    if (opened == ERROR_FILE_NOT_FOUND) return std::nullopt;
    if (opened != ERROR_SUCCESS) raise(getFailure(Ident), opened, false);

    DWORD type = REG_NONE;
    DWORD size = 0;
    // Without a buffer this call only learns the size; the second one fetches the data. A value
    // that grew in between no longer fits, and the second call's error is raised.
    LONG queried = RegQueryValueExA(section.get(), Ident.c_str(), nullptr, &type, nullptr, &size);
    if (queried == ERROR_FILE_NOT_FOUND) return std::nullopt;
    if (queried != ERROR_SUCCESS) raise(getFailure(Ident), queried, false);
    // Comes before the type check, so an empty value of whatever type reads as empty text. It
    // counts as present: ReadText returns it and not the default.
    if (size == 0) return std::string();
    std::vector<BYTE> data(size);
    queried = RegQueryValueExA(section.get(), Ident.c_str(), nullptr, &type, data.data(), &size);
    if (queried != ERROR_SUCCESS) raise(getFailure(Ident), queried, false);
    // Has its own exception type because the value was read but is not text: TForm2::FormShow
    // catches it separately and leaves that field editable.
    if (type != REG_SZ && type != REG_EXPAND_SZ)
        throw ERegistryTypeError("Invalid data type for '" + Ident + "'");
    // Up to the first zero byte, or all of it when the terminator is missing.
    const auto* text = reinterpret_cast<const char*>(data.data());
    return std::string(text, strnlen(text, std::min<std::size_t>(size, data.size())));
}

std::string TSettingsStore::ReadText(const std::string& Section, const std::string& Ident,
                                     const std::string& Default)
{
    return ReadValue(Section, Ident).value_or(Default);
}

std::int32_t TSettingsStore::ReadNumber(const std::string& Section, const std::string& Ident,
                                        std::int32_t Default)
{
    const std::optional<std::string> text = ReadValue(Section, Ident);
    if (!text) return Default;
    // Text that is not a number gives the default without raising, just as a missing value does.
    return TextToNumber(*text).value_or(Default);
}

std::optional<std::int32_t> TSettingsStore::TextToNumber(std::string Text)
{
    // Rewrites the C prefix in Pascal's form: "0x1F" becomes "$1F", which is 31. A bare "0x" has
    // no digits and is passed on unchanged.
    if (Text.size() > 2 && Text[0] == '0' && (Text[1] == 'x' || Text[1] == 'X'))
        Text.replace(0, 2, "$");
    return TryStrToInt(Text);
}

void TSettingsStore::WriteText(const std::string& Section, const std::string& Ident,
                               const std::string& Value)
{
    // Must precede OpenSection, which opens existing sections only and would fail on the first
    // write to a new one.
    if (const LONG created = CreateSection(Section); created != ERROR_SUCCESS)
        raise("Failed to create key " + Section, created, true);
    // A value that was not written is reported, whatever kept it from the hive.
    RegKey section;
    LONG result = OpenSection(Section, section);
    // The stored size counts the terminating zero, so "400" takes four bytes.
    if (result == ERROR_SUCCESS)
        result = RegSetValueExA(section.get(), Ident.c_str(), 0, REG_SZ,
                                reinterpret_cast<const BYTE*>(Value.c_str()),
                                static_cast<DWORD>(Value.size() + 1));
    if (result != ERROR_SUCCESS) raise(setFailure(Ident), result, true);
}

void TSettingsStore::WriteNumber(const std::string& Section, const std::string& Ident,
                                 std::int32_t Value)
{
    WriteText(Section, Ident, std::to_string(Value));
}
