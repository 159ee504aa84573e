#pragma once
// The program's settings in the current user's registry: INI-style sections
// (subkeys of the application key) holding text values. No cache: every read
// and write goes to the registry at once.

#include "runtime/Exception.h"
#include "services/RegKey.h"

#include <cstdint>
#include <optional>
#include <string>

// Message is the store's text; Detail says, in Spanish, what went wrong with
// the registry hive.
class ERegistryException : public Exception
{
public:
    using Exception::Exception;
};

// A stored value of a type other than text: it was read, and a text written
// in its place replaces it.
class ERegistryTypeError : public ERegistryException
{
public:
    using ERegistryException::ERegistryException;
};

class TSettingsStore
{
public:
    // Creates or opens the application key under HKEY_CURRENT_USER. A
    // failure is not reported here: every operation tries again and reports
    // its own failure.
    explicit TSettingsStore(const std::string& FileName);
    ~TSettingsStore();
    TSettingsStore(const TSettingsStore&) = delete;
    TSettingsStore& operator=(const TSettingsStore&) = delete;

    // A missing section or value reads as Default. Anything else that keeps
    // the value from being read (a hive locked, unreadable or corrupt, data
    // of a type other than text: ERegistryTypeError) raises
    // ERegistryException: a value that is stored is never taken for the
    // default.
    std::string ReadText(const std::string& Section, const std::string& Ident,
                         const std::string& Default);
    // As ReadText; a text that is no number also reads as Default.
    std::int32_t ReadNumber(const std::string& Section, const std::string& Ident,
                            std::int32_t Default);
    // Raise ERegistryException when the section cannot be created or the
    // value was not set.
    void WriteText(const std::string& Section, const std::string& Ident, const std::string& Value);
    void WriteNumber(const std::string& Section, const std::string& Ident, std::int32_t Value);

    // The number a stored text stands for: "0x" before more characters
    // reads as "$", then the text converts as TryStrToInt does.
    static std::optional<std::int32_t> TextToNumber(std::string Text);

private:
    // The stored text; none when the section or the value does not exist.
    std::optional<std::string> ReadValue(const std::string& Section, const std::string& Ident);
    // Creates or opens the application key into FCurrentKey.
    LONG OpenApplicationKey();
    // Opens the section into Key; answers the registry's code.
    LONG OpenSection(const std::string& Section, RegKey& Key);
    LONG CreateSection(const std::string& Section);
    // Runs Call(base, subkey) on the key the section lies under, opening the
    // application key first when it is not open, and again, once, when
    // another program deleted it meanwhile.
    template <typename Call> LONG OnSectionBase(const std::string& Section, Call&& call);

    HKEY FRootKey = HKEY_CURRENT_USER;
    std::string FFileName;
    HKEY FCurrentKey = nullptr;
};
