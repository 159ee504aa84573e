#pragma once
// Text to integer: leading blanks (spaces only), then an optional "+" or "-"
// and decimal digits within the 32-bit signed range, or "$" and hexadecimal
// digits of up to 32 bits taken as a signed bit pattern ("$FFFFFFFF" is -1).
// Nothing may follow the digits.

#include "runtime/Exception.h"

#include <cstdint>
#include <optional>
#include <string>

class EConvertError : public Exception
{
public:
    using Exception::Exception;
};

std::optional<std::int32_t> TryStrToInt(const std::string& S);
// Raises EConvertError "'S' is not a valid integer value".
std::int32_t StrToInt(const std::string& S);
