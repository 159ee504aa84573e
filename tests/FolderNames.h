#pragma once
// The names in a folder, for tests of what a writer leaves beside its file.
// Both trees build it.

#include <algorithm>
#include <filesystem>
#include <iterator>
#include <string>
#include <vector>

// The names in Folder, hidden ones included, sorted.
inline std::vector<std::string> names(const std::filesystem::path& folder)
{
    std::vector<std::string> found;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        found.push_back(entry.path().filename().string());
    std::sort(found.begin(), found.end());
    return found;
}

// The names in Now that were not in Before, both sorted.
inline std::vector<std::string> added(const std::vector<std::string>& before,
                                      const std::vector<std::string>& now)
{
    std::vector<std::string> found;
    std::set_difference(now.begin(), now.end(), before.begin(), before.end(),
                        std::back_inserter(found));
    return found;
}
