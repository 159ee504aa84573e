// The order in which the WAV file's data, sizes and name reach the disk, on a
// disk of the test's own: it logs each step and can hold one or fail it.

#include "WaveSync.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <future>
#include <mutex>
#include <string>
#include <vector>

namespace
{

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

class FakeDisk
{
public:
    // The steps log "data", "sizes N" (the finished file's: "end N"), "take"
    // and "name".
    TWaveSync::TSteps steps()
    {
        return {
            [this](TFileFailure& why) { return step("data", why); },
            [this](std::uint32_t size, bool complete, TFileFailure& why) {
                return step((complete ? "end " : "sizes ") + std::to_string(size), why);
            },
            [this](TFileFailure& why) { return step("take", why); },
            [this](TFileFailure& why) { return step("name", why); },
        };
    }

    // Waits until the log holds `entries` entries; false after 5 s.
    bool waitFor(std::size_t entries)
    {
        std::unique_lock lock(m_mutex);
        return m_changed.wait_for(lock, 5s, [&] { return m_log.size() >= entries; });
    }

    std::vector<std::string> log()
    {
        std::lock_guard lock(m_mutex);
        return m_log;
    }

    Clock::time_point when(std::size_t entry)
    {
        std::lock_guard lock(m_mutex);
        return m_times.at(entry);
    }

    // The step that makes entry `entry` fails with `why`.
    void failAt(std::size_t entry, std::string why)
    {
        std::lock_guard lock(m_mutex);
        m_failAt = entry;
        m_why = std::move(why);
    }

    // The step that makes entry `entry` waits, logged, until release().
    void holdAt(std::size_t entry)
    {
        std::lock_guard lock(m_mutex);
        m_holdAt = entry;
    }

    void release()
    {
        std::lock_guard lock(m_mutex);
        m_holdAt = SIZE_MAX;
        m_changed.notify_all();
    }

private:
    bool step(const std::string& what, TFileFailure& why)
    {
        std::unique_lock lock(m_mutex);
        const std::size_t entry = m_log.size();
        m_log.push_back(what);
        m_times.push_back(Clock::now());
        m_changed.notify_all();
        m_changed.wait(lock, [&] { return m_holdAt != entry; });
        if (entry != m_failAt) return true;
        why = {"take.wav", TFileCause::Other, m_why};
        return false;
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::vector<std::string> m_log;
    std::vector<Clock::time_point> m_times;
    std::size_t m_failAt = SIZE_MAX;
    std::size_t m_holdAt = SIZE_MAX;
    std::string m_why;
};

using Log = std::vector<std::string>;

TEST(WaveSync, SizesFollowTheDataTheyCountOntoTheDiskAndTheNameFollowsTheHeader)
{
    FakeDisk disk;
    TWaveSync sync(disk.steps(), 200ms);
    ASSERT_TRUE(sync.Start());
    EXPECT_EQ(disk.log(), (Log{"sizes 0", "data"}))
        << "the header is on the disk before the name is taken";
    ASSERT_TRUE(sync.TakeName());
    ASSERT_TRUE(disk.waitFor(4));
    sync.Appended(100);
    ASSERT_TRUE(disk.waitFor(7));
    // Appended at once after the first cycle: the next one waits its turn.
    sync.Appended(200);
    ASSERT_TRUE(disk.waitFor(10));
    // A cycle is timed from just before its first step is logged.
    EXPECT_GE(disk.when(7) - disk.when(4), 190ms) << "cycles closer than their spacing";
    ASSERT_TRUE(sync.Finish(250));
    EXPECT_EQ(disk.log(), (Log{"sizes 0", "data", "take", "name", "data", "sizes 100", "data",
                               "data", "sizes 200", "data", "data", "end 250", "data"}));
    EXPECT_FALSE(sync.Failure().Failed());
}

TEST(WaveSync, AFileMadeAtOnceTakesItsNameOnlyOnceItsDataAndSizesAreOnTheDisk)
{
    FakeDisk disk;
    TWaveSync sync(disk.steps());
    sync.Appended(64);
    ASSERT_TRUE(sync.Finish(64));
    EXPECT_EQ(disk.log(), (Log{"data", "end 64", "data", "take", "name"}));

    FakeDisk cut;
    TWaveSync unsized(cut.steps());
    // Sizes the header cannot hold: the data is kept all the same.
    ASSERT_TRUE(unsized.Finish(std::nullopt));
    EXPECT_EQ(cut.log(), (Log{"data", "take", "name"}));
}

TEST(WaveSync, NeitherAppendsNorTheNameWaitForASyncUnderWay)
{
    FakeDisk disk;
    TWaveSync sync(disk.steps(), 0ms);
    ASSERT_TRUE(sync.Start());
    // The first cycle's sync stays on the disk until released.
    disk.holdAt(2);
    sync.Appended(100);
    ASSERT_TRUE(disk.waitFor(3));
    auto appends = std::async(std::launch::async, [&] {
        sync.Appended(200);
        sync.Appended(300);
        return sync.TakeName();
    });
    ASSERT_EQ(appends.wait_for(5s), std::future_status::ready) << "an append waited for the disk";
    EXPECT_TRUE(appends.get());
    disk.release();
    // What was appended meanwhile is counted by one cycle; the name first.
    ASSERT_TRUE(disk.waitFor(10));
    ASSERT_TRUE(sync.Finish(300));
    EXPECT_EQ(disk.log(), (Log{"sizes 0", "data", "data", "take", "sizes 100", "data", "name",
                               "data", "sizes 300", "data", "data", "end 300", "data"}));
}

TEST(WaveSync, AFailedStepFreezesTheSizesAndIsToldAtTheEnd)
{
    const struct Case {
        const char* name;
        std::size_t failAt; // in the log of a take that fails nowhere
        bool tookName;
    } cases[] = {
        {"the header's sizes", 0, false},   {"the header's sync", 1, false},
        {"taking the name", 2, false},      {"the name's sync", 3, true},
        {"a cycle's data", 4, true},        {"a cycle's sizes", 5, true},
        {"a cycle's sizes' sync", 6, true}, {"the last cycle", 7, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDisk disk;
        disk.failAt(c.failAt, "Input/output error");
        {
            TWaveSync sync(disk.steps(), 0ms);
            if (sync.Start() && sync.TakeName()) {
                ASSERT_TRUE(disk.waitFor(4));
                sync.Appended(100);
                // The cycle, up to its failure.
                ASSERT_TRUE(disk.waitFor(std::min<std::size_t>(c.failAt + 1, 7)));
            }
            EXPECT_FALSE(sync.Finish(200));
            EXPECT_EQ(sync.Failure().Reason, "Input/output error");
        }
        const Log log = disk.log();
        ASSERT_GT(log.size(), c.failAt);
        // Nothing is counted after the failure, nor is the name taken later.
        EXPECT_EQ(std::count_if(log.begin() + static_cast<long>(c.failAt) + 1, log.end(),
                                [](const std::string& e) {
                                    return e.rfind("sizes", 0) == 0 || e.rfind("end", 0) == 0;
                                }),
                  0);
        EXPECT_EQ(std::count(log.begin(), log.end(), "take"), c.tookName ? 1 : c.failAt == 2);
    }
}

} // namespace
