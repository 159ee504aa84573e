/*
 * Creates a uniquely named folder and deletes it on destruction; copying is barred because two
 * owners would delete the same folder.
 */
#pragma once
// A private folder for one test, removed with everything in it.

#include <cstdlib>
#include <filesystem>
#include <string>

class TempDir
{
public:
    TempDir()
    {
        std::string pattern = (std::filesystem::temp_directory_path() / "oravel-XXXXXX").string();
        // mkdtemp overwrites the Xs in place, so it needs a buffer it may change.
        m_path = ::mkdtemp(pattern.data());
    }
    ~TempDir() { std::filesystem::remove_all(m_path); }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;

    std::string path() const { return m_path.string(); }
    std::string file(const std::string& name) const { return (m_path / name).string(); }

private:
    std::filesystem::path m_path;
};
