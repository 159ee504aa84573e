/*
 * Works on text alone and keeps no state beyond the bounds: it filters typed characters, steps a
 * value and pulls a number back into range.
 */
#include "SpinEditRules.h"

#include "runtime/Convert.h"

#include <algorithm>

bool TSpinEditRules::Accepts(char32_t Typed, char32_t DecimalPoint)
{
    return (Typed >= U'0' && Typed <= U'9') || Typed == U'+' || Typed == U'-' ||
           Typed == DecimalPoint;
}

std::string TSpinEditRules::Stepped(const std::string& Text, int Steps) const
{
    const long long value = TryStrToInt(Text).value_or(MinValue);
    // Computed in long long, so no step count overflows: with the default bounds, "4999" and 3
    // steps give 5002, clamped to "5000".
    const long long next = value + static_cast<long long>(Steps) * Increment;
    return std::to_string(std::clamp<long long>(next, MinValue, MaxValue));
}

std::string TSpinEditRules::Corrected(const std::string& Text) const
{
    const std::optional<std::int32_t> typed = TryStrToInt(Text);
    if (!typed || (*typed >= MinValue && *typed <= MaxValue)) return Text;
    return std::to_string(std::clamp(*typed, MinValue, MaxValue));
}
