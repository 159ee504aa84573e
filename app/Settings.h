#pragma once
// The three settings kept between runs, with one table of their keys and
// defaults, and the sample rates that the rate index stands for. Both
// windows read and write them through the dialog's settings store.

#include <array>
#include <cstdint>
#include <optional>
#include <string>

class TSettingsStore;

// The sample-rate index: the main window's radio items and the dialog's list
// items, in this order.
struct TSampleRate {
    const char* Text;
    std::uint32_t SamplesPerSec;
};
inline constexpr std::array<TSampleRate, 3> SampleRates{
    {{"11025 Hz", 11025}, {"16000 Hz", 16000}, {"22050 Hz", 22050}}};

// The rate an index stands for; none outside the list.
std::optional<std::uint32_t> SampleRateOf(std::int32_t Index);

struct TSettings {
    // In the order both windows read them and the dialog writes them.
    enum class TKey { FileName, SampleRate, Interval };
    static constexpr std::array<TKey, 3> Keys{TKey::FileName, TKey::SampleRate, TKey::Interval};

    std::string FileName;
    std::int32_t SampleRate = 1;
    // The lamp's delay, in milliseconds.
    std::int32_t Interval = 400;

    // Reads the key's stored value into this, or its default when none is
    // stored (for FileName, DefaultFileName). Raises ERegistryException when
    // a stored value cannot be read.
    void Read(TSettingsStore& Store, TKey Key, const std::string& DefaultFileName);
    // Raises ERegistryException when the value could not be stored.
    void Write(TSettingsStore& Store, TKey Key) const;
    // The key's name in the store.
    static const char* Ident(TKey Key);
};
