#pragma once
// The program's settings in the current user's registry: INI-style sections
// (subkeys of the application key) holding text values. No cache: every read
// and write goes to the registry at once.

#include "Exception.h"
#include "Registry.h"

#include <cstdint>
#include <optional>
#include <string>

class ERegistryException : public Exception
{
public:
    using Exception::Exception;
};

class TSettingsStore
{
public:
    // Creates or opens the application key under HKEY_CURRENT_USER; a
    // failure leaves the sections directly under the root, unreported.
    explicit TSettingsStore(const std::string& FileName);
    ~TSettingsStore();
    TSettingsStore(const TSettingsStore&) = delete;
    TSettingsStore& operator=(const TSettingsStore&) = delete;

    // A missing section or value reads as Default; a value of a type other
    // than text, or whose data cannot be read, raises ERegistryException.
    std::string ReadText(const std::string& Section, const std::string& Ident,
                         const std::string& Default);
    // As ReadText; a text that is no number also reads as Default.
    std::int32_t ReadNumber(const std::string& Section, const std::string& Ident,
                            std::int32_t Default);
    // Raise ERegistryException when the section cannot be created or the
    // value not set.
    void WriteText(const std::string& Section, const std::string& Ident, const std::string& Value);
    void WriteNumber(const std::string& Section, const std::string& Ident, std::int32_t Value);

    // The number a stored text stands for: "0x" before more characters
    // reads as "$", then the text converts as TryStrToInt does.
    static std::optional<std::int32_t> TextToNumber(std::string Text);

private:
    // Opens the section for one operation; nullptr when it cannot be opened.
    HKEY OpenSection(const std::string& Section) const;
    HKEY SectionBase(const std::string& Section, std::string& SubKey) const;

    HKEY FRootKey = HKEY_CURRENT_USER;
    std::string FFileName;
    HKEY FCurrentKey = nullptr;
};
