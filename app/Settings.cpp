/*
 * Moves one setting at a time between a TSettings and the store, driven by a table that pairs each
 * key with its stored name and, for numbers, the member that holds it. Whether that member pointer
 * is null decides between text and number.
 */
#include "Settings.h"

#include "SettingsStore.h"

namespace
{

constexpr const char* section = "Default";

struct Entry {
    TSettings::TKey key;
    const char* ident;
    std::int32_t TSettings::*number; // none for the file name
};

// Indexed by the key's numeric value, so the rows must keep TKey's order: Interval is 2 and finds
// the third row.
constexpr Entry table[] = {
    {TSettings::TKey::FileName, "FileName", nullptr},
    {TSettings::TKey::SampleRate, "SampleRate", &TSettings::SampleRate},
    {TSettings::TKey::Interval, "Interval", &TSettings::Interval},
};

const Entry& entryOf(TSettings::TKey key)
{
    return table[static_cast<int>(key)];
}

} // namespace

std::optional<std::uint32_t> SampleRateOf(std::int32_t Index)
{
    // With three rates, 2 gives 22050 while -1 and 3 give none. Testing the sign first keeps -1
    // from becoming a huge index in the cast below.
    if (Index < 0 || Index >= static_cast<std::int32_t>(SampleRates.size())) return std::nullopt;
    return SampleRates[static_cast<std::size_t>(Index)].SamplesPerSec;
}

const char* TSettings::Ident(TKey Key)
{
    return entryOf(Key).ident;
}

void TSettings::Read(TSettingsStore& Store, TKey Key, const std::string& DefaultFileName)
{
    const Entry& entry = entryOf(Key);
    if (!entry.number) {
        FileName = Store.ReadText(section, entry.ident, DefaultFileName);
        return;
    }
    // The defaults are the values a new TSettings holds.
    this->*entry.number = Store.ReadNumber(section, entry.ident, TSettings{}.*entry.number);
}

void TSettings::Write(TSettingsStore& Store, TKey Key) const
{
    const Entry& entry = entryOf(Key);
    if (entry.number)
        Store.WriteNumber(section, entry.ident, this->*entry.number);
    else
        Store.WriteText(section, entry.ident, FileName);
}
