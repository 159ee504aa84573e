#pragma once
// The platform's integer types: Windows' own. The tree is built with
// NOMINMAX and WIN32_LEAN_AND_MEAN, so <windows.h> defines no min and max
// and leaves the multimedia headers to those who need them. Linux's twin:
// linux/types/BasicTypes.h.

#include <windows.h>
