/*
 * Both helpers end in one direct registry write, so a test picks the type and bytes itself instead
 * of going through TSettingsStore.
 */
#pragma once
// Stores a value under "Oravel\Default" as any program could, in any type.

#include "services/RegKey.h"

#include <gtest/gtest.h>

#include <string>

inline void storeRaw(const char* ident, DWORD type, const std::string& bytes)
{
    RegKey key;
    // A failed ASSERT leaves only this helper; the calling test goes on, marked as failed.
    ASSERT_EQ(RegCreateKeyExA(HKEY_CURRENT_USER, "Oravel\\Default", 0, nullptr,
                              REG_OPTION_NON_VOLATILE, KEY_ALL_ACCESS, nullptr, key.out(), nullptr),
              ERROR_SUCCESS);
    ASSERT_EQ(RegSetValueExA(key.get(), ident, 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                             static_cast<DWORD>(bytes.size())),
              ERROR_SUCCESS);
}

inline void storeDword(const char* ident, DWORD value)
{
    storeRaw(ident, REG_DWORD, std::string(reinterpret_cast<const char*>(&value), sizeof value));
}
