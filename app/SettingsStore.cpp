#include "SettingsStore.h"

#include "Convert.h"

#include <cstring>
#include <optional>
#include <vector>

namespace
{

// The value's text; nullopt when it does not exist. Raises for data that
// cannot be read or is no text.
std::optional<std::string> readValue(HKEY key, const std::string& Ident)
{
    DWORD type = REG_NONE;
    DWORD size = 0;
    if (RegQueryValueExA(key, Ident.c_str(), nullptr, &type, nullptr, &size) != ERROR_SUCCESS)
        return std::nullopt;
    if (size == 0) return std::string();
    std::vector<BYTE> data(size);
    if (RegQueryValueExA(key, Ident.c_str(), nullptr, &type, data.data(), &size) != ERROR_SUCCESS)
        throw ERegistryException("Failed to get data for '" + Ident + "'");
    if (type != REG_SZ && type != REG_EXPAND_SZ)
        throw ERegistryException("Invalid data type for '" + Ident + "'");
    // Up to the first zero byte, or all of it when the terminator is missing.
    const auto* text = reinterpret_cast<const char*>(data.data());
    return std::string(text, strnlen(text, std::min<std::size_t>(size, data.size())));
}

} // namespace

TSettingsStore::TSettingsStore(const std::string& FileName) : FFileName(FileName)
{
    DWORD disposition = 0;
    if (RegCreateKeyExA(FRootKey, FileName.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE,
                        KEY_ALL_ACCESS, nullptr, &FCurrentKey, &disposition) != ERROR_SUCCESS)
        FCurrentKey = nullptr;
}

TSettingsStore::~TSettingsStore()
{
    if (FCurrentKey) RegCloseKey(FCurrentKey);
}

HKEY TSettingsStore::SectionBase(const std::string& Section, std::string& SubKey) const
{
    if (!Section.empty() && Section[0] == '\\') {
        SubKey = Section.substr(1);
        return FRootKey;
    }
    SubKey = Section;
    return FCurrentKey ? FCurrentKey : FRootKey;
}

HKEY TSettingsStore::OpenSection(const std::string& Section) const
{
    std::string subKey;
    const HKEY base = SectionBase(Section, subKey);
    HKEY key = nullptr;
    if (RegOpenKeyExA(base, subKey.c_str(), 0, KEY_ALL_ACCESS, &key) != ERROR_SUCCESS)
        return nullptr;
    return key;
}

std::string TSettingsStore::ReadText(const std::string& Section, const std::string& Ident,
                                     const std::string& Default)
{
    const RegKey section(OpenSection(Section));
    if (!section.get()) return Default;
    return readValue(section.get(), Ident).value_or(Default);
}

std::int32_t TSettingsStore::ReadNumber(const std::string& Section, const std::string& Ident,
                                        std::int32_t Default)
{
    const RegKey section(OpenSection(Section));
    if (!section.get()) return Default;
    const std::optional<std::string> text = readValue(section.get(), Ident);
    if (!text) return Default;
    return TextToNumber(*text).value_or(Default);
}

std::optional<std::int32_t> TSettingsStore::TextToNumber(std::string Text)
{
    if (Text.size() > 2 && Text[0] == '0' && (Text[1] == 'x' || Text[1] == 'X'))
        Text.replace(0, 2, "$");
    return TryStrToInt(Text);
}

void TSettingsStore::WriteText(const std::string& Section, const std::string& Ident,
                               const std::string& Value)
{
    std::string subKey;
    const HKEY base = SectionBase(Section, subKey);
    HKEY created = nullptr;
    if (RegCreateKeyExA(base, subKey.c_str(), 0, nullptr, REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS,
                        nullptr, &created, nullptr) != ERROR_SUCCESS)
        throw ERegistryException("Failed to create key " + Section);
    RegCloseKey(created);

    const RegKey section(OpenSection(Section));
    if (!section.get()) return;
    if (RegSetValueExA(section.get(), Ident.c_str(), 0, REG_SZ,
                       reinterpret_cast<const BYTE*>(Value.c_str()),
                       static_cast<DWORD>(Value.size() + 1)) != ERROR_SUCCESS)
        throw ERegistryException("Failed to set data for '" + Ident + "'");
}

void TSettingsStore::WriteNumber(const std::string& Section, const std::string& Ident,
                                 std::int32_t Value)
{
    WriteText(Section, Ident, std::to_string(Value));
}
