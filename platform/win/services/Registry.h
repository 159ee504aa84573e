#pragma once
// The current user's registry is Windows' own.

#include "types/BasicTypes.h"

#include <string>

// Where HKEY_CURRENT_USER lives, as the user knows it.
std::string registryHivePath();
