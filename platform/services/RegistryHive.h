#pragma once
// Not Windows services, on every platform: where HKEY_CURRENT_USER lives and
// why a registry call failed, for the user's messages. Defined for Linux in
// linux/services/Registry.cpp, for Windows in win/services/Registry.cpp.

#include <string>

// Where HKEY_CURRENT_USER is, as the user knows it: on Linux the file it is
// now, empty when neither XDG_CONFIG_HOME nor HOME says where that is; on
// Windows "HKEY_CURRENT_USER" itself.
std::string registryHivePath();

// Why the calling thread's last failed registry call failed, in the words of
// SQLite or the system ("database is locked", "file is not a database",
// "Permission denied"); empty when its code says all there is, as Windows'
// codes always do. A call that succeeds leaves it as it was.
std::string registryErrorDetail();
