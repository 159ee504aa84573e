/*
 * Pins down which texts convert to a 32-bit integer, and that both conversions agree: on a bad
 * text one returns an empty optional and the other throws, quoting it.
 */
#include "runtime/Convert.h"

#include <gtest/gtest.h>

#include <climits>

namespace
{

TEST(Convert, TextsThatAreIntegers)
{
    // Hexadecimal texts give the bit pattern, so $FFFFFFFF is -1. Leading zeros do not count
    // towards the width, so nine digits can still fit.
    struct Case {
        const char* text;
        std::int32_t value;
    } cases[] = {
        {"0", 0},
        {"2", 2},
        {"  2", 2},
        {"+7", 7},
        {"-1", -1},
        {"007", 7},
        {"$2", 2},
        {"$ff", 255},
        {"$FFFFFFFF", -1},
        {"$80000000", INT_MIN},
        {"2147483647", INT_MAX},
        {"-2147483648", INT_MIN},
        {"$000000001", 1},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(TryStrToInt(c.text), c.value) << c.text;
        EXPECT_EQ(StrToInt(c.text), c.value) << c.text;
    }
}

TEST(Convert, TextsThatAreNot)
{
    // Spaces may lead but not follow, and a sign cannot stand before $.
    for (const char* text : {"", " ", "2 ", "two", "+$2", "-$2", "$", "$G", "0x2", "\t2", "1e3",
                             "2147483648", "-2147483649", "$100000000", "+", "--1", "1.5"}) {
        EXPECT_EQ(TryStrToInt(text), std::nullopt) << text;
        try {
            StrToInt(text);
            ADD_FAILURE() << text;
        } catch (const EConvertError& e) {
            EXPECT_EQ(e.Message, std::string("'") + text + "' is not a valid integer value");
        }
    }
}

} // namespace
