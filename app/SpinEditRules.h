#pragma once
// The rules of the dialog's number field, which both faces' fields follow.
// Its text is what the user typed: only the arrows and leaving the field
// correct it, so the dialog can see and store a value outside the bounds
// (typed, then Enter) or no number at all.

#include <string>

struct TSpinEditRules {
    int MinValue = 1;
    int MaxValue = 5000;
    int Increment = 1;

    // Whether the typed character may go into the field: the digits, "+",
    // "-" and the decimal separator; anything else is dropped with a beep.
    static bool Accepts(char32_t Typed, char32_t DecimalPoint);
    // The text after Steps presses of the up arrow (down for a negative
    // count), within the bounds; a text that is no integer counts as the
    // minimum.
    std::string Stepped(const std::string& Text, int Steps) const;
    // The text once the field has lost the keyboard focus: a number outside
    // the bounds becomes the nearer bound; any other text stays.
    std::string Corrected(const std::string& Text) const;
};
