// The two text-to-number conversions on any input: no crash, no sanitizer
// report, and they agree with each other and with what is written back.

#include "SettingsStore.h"
#include "runtime/Convert.h"

#include <cstddef>
#include <cstdint>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    const std::string text(reinterpret_cast<const char*>(data), size);
    const std::optional<std::int32_t> parsed = TryStrToInt(text);
    try {
        if (StrToInt(text) != parsed.value()) __builtin_trap();
    } catch (const EConvertError& e) {
        if (parsed || e.Message != "'" + text + "' is not a valid integer value") __builtin_trap();
    } catch (const std::bad_optional_access&) {
        __builtin_trap();
    }
    const std::optional<std::int32_t> stored = TSettingsStore::TextToNumber(text);
    // A number stored the way WriteNumber stores it reads back unchanged.
    if (stored && TSettingsStore::TextToNumber(std::to_string(*stored)) != stored) __builtin_trap();
    // The stored rule differs from the plain one only for a leading "0x".
    const bool hexPrefix = text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X');
    if (!hexPrefix && stored != parsed) __builtin_trap();
    return 0;
}
