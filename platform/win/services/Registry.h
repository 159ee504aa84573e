#pragma once
// The current user's registry is Windows' own (advapi32). Linux's twin:
// linux/services/Registry.h, the SQLite hive.

#include "services/RegistryHive.h"
#include "types/BasicTypes.h"
