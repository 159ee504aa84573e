#pragma once
// The names a new take has beside NAME until it takes NAME (TFileStream):
// ".NAME.XXXXXX", six hex digits, in NAME's folder. Both platforms' streams
// make them and know them again here, so that what a killed writer left, the
// next writer for NAME finds.

#include <string>
#include <string_view>

// Name's temporary for Number (its last 24 bits).
std::string temporaryName(std::string_view name, unsigned long number);
// Whether Entry, a name in Name's folder, is one of Name's temporaries.
bool isTemporaryOf(std::string_view name, std::string_view entry);
