/*
 * Parses a whole string as a 32-bit integer, gathering digits in 64 bits so that a value out of
 * range is caught before it can wrap; TryStrToInt() answers nullopt on failure and StrToInt()
 * turns that into an exception.
 */
#include "runtime/Convert.h"

#include <cctype>

std::optional<std::int32_t> TryStrToInt(const std::string& S)
{
    std::size_t i = 0;
    while (i < S.size() && S[i] == ' ')
        ++i;
    if (i < S.size() && S[i] == '$') {
        const std::size_t first = ++i;
        std::uint64_t value = 0;
        for (; i < S.size() && std::isxdigit(static_cast<unsigned char>(S[i])); ++i) {
            const int c = std::tolower(static_cast<unsigned char>(S[i]));
            value = value * 16 + static_cast<std::uint64_t>(c <= '9' ? c - '0' : c - 'a' + 10);
            if (value > 0xFFFFFFFFu) return std::nullopt;
        }
        if (i == first || i != S.size()) return std::nullopt;
        return static_cast<std::int32_t>(static_cast<std::uint32_t>(value));
    }
    const bool negative = i < S.size() && S[i] == '-';
    if (i < S.size() && (S[i] == '+' || S[i] == '-')) ++i;
    const std::size_t first = i;
    // The negative side reaches one further: "-2147483648" parses, "2147483648" does not.
    const std::uint64_t limit = negative ? 2147483648u : 2147483647u;
    std::uint64_t value = 0;
    for (; i < S.size() && S[i] >= '0' && S[i] <= '9'; ++i) {
        value = value * 10 + static_cast<std::uint64_t>(S[i] - '0');
        if (value > limit) return std::nullopt;
    }
    // Refuses a lone sign or blank text, which have no digits, and anything left after the digits,
    // as in "12 ".
    if (i == first || i != S.size()) return std::nullopt;
    // Negated in 64 bits, since 2147483648 itself does not fit the result type.
    return static_cast<std::int32_t>(negative ? -static_cast<std::int64_t>(value)
                                              : static_cast<std::int64_t>(value));
}

std::int32_t StrToInt(const std::string& S)
{
    if (const auto value = TryStrToInt(S)) return *value;
    throw EConvertError("'" + S + "' is not a valid integer value");
}
