#pragma once
// A clean registry for each settings-store test: on Linux a private hive
// under its own XDG_CONFIG_HOME, on Windows the user's registry without the
// application's key before and after.

#include "services/RegKey.h"

#include <gtest/gtest.h>

#ifdef _WIN32

class SettingsStore : public ::testing::Test
{
protected:
    void SetUp() override { RegDeleteTreeA(HKEY_CURRENT_USER, "Oravel"); }
    void TearDown() override { RegDeleteTreeA(HKEY_CURRENT_USER, "Oravel"); }
};

#else

#include "TempDir.h"

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

class SettingsStore : public ::testing::Test
{
protected:
    void SetUp() override { setenv("XDG_CONFIG_HOME", dir.file("config").c_str(), 1); }
    void TearDown() override { unsetenv("XDG_CONFIG_HOME"); }

    std::string hive() const { return dir.file("config/oravel/registry.db"); }
    void writeHive(const std::string& bytes) const
    {
        std::filesystem::create_directories(dir.file("config/oravel"));
        std::ofstream(hive(), std::ios::binary | std::ios::trunc) << bytes;
    }

    TempDir dir;
};

#endif
