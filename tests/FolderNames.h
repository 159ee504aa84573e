#pragma once
// The names in a folder, for tests of what a writer leaves beside its file.
// Both trees build it.

#include <gtest/gtest.h>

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

// A new stream beside the files Before named has just been made in Folder:
// it added one name of its own, and removed Left (a killed writer's file)
// and nothing else.
inline void expectOnlyLeftGone(const std::filesystem::path& folder,
                               const std::vector<std::string>& before, const std::string& left)
{
    std::vector<std::string> after = names(folder);
    const std::vector<std::string> made = added(before, after);
    ASSERT_EQ(made.size(), 1u) << "the new stream's own file";
    after.erase(std::find(after.begin(), after.end(), made[0]));
    std::vector<std::string> kept = before;
    kept.erase(std::remove(kept.begin(), kept.end(), left), kept.end());
    EXPECT_EQ(after, kept) << "the killed writer's file alone goes";
}
