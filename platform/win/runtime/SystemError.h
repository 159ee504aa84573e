#pragma once
// The system's own words for an error code (GetLastError), without the
// final full stop, as strerror gives them on Linux.

#include <string>

std::string systemErrorText(unsigned long code);
