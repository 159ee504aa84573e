/*
 * Gives the hive's fixed name and an empty error detail.
 */
#include "services/Registry.h"

std::string registryHivePath()
{
    return "HKEY_CURRENT_USER";
}

std::string registryErrorDetail()
{
    return {};
}
