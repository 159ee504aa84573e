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
    // The steps log "data", "sizes N" (the finished file's: "end N"),
    // "take", "name" and "check"; a failure told logs "failed".
    TWaveSync::TSteps steps()
    {
        return {
            [this](TFileFailure& why) {
                const std::uint32_t held = this->held();
                if (!step("data", why)) return false;
                std::lock_guard lock(m_mutex);
                m_synced = held;
                return true;
            },
            [this](std::uint32_t size, bool complete, TFileFailure& why) {
                {
                    // Written sizes may reach the disk at any moment, before
                    // the next sync as well.
                    std::lock_guard lock(m_mutex);
                    if (size > m_synced)
                        m_overcounts.push_back(std::to_string(size) + " over " +
                                               std::to_string(m_synced) + " synced");
                }
                return step((complete ? "end " : "sizes ") + std::to_string(size), why);
            },
            [this](TFileFailure& why) { return step("take", why); },
            [this](TFileFailure& why) { return step("name", why); },
            [this](TFileFailure& why) { return step("check", why); },
            [this] {
                TFileFailure ignored;
                step("failed", ignored);
            },
        };
    }

    // The file now holds `size` bytes of data, and `sync` is told so.
    void append(TWaveSync& sync, std::uint32_t size)
    {
        {
            std::lock_guard lock(m_mutex);
            m_held = size;
        }
        sync.Appended(size);
    }

    // The sizes written that counted data no finished sync had put on the
    // disk; of appends made through append() alone.
    std::vector<std::string> overcounts()
    {
        std::lock_guard lock(m_mutex);
        return m_overcounts;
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
    std::uint32_t held()
    {
        std::lock_guard lock(m_mutex);
        return m_held;
    }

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
    // What the file holds, and what of it a finished sync put on the disk.
    std::uint32_t m_held = 0;
    std::uint32_t m_synced = 0;
    std::vector<std::string> m_overcounts;
};

using Log = std::vector<std::string>;

TEST(WaveSync, SizesFollowTheDataTheyCountOntoTheDiskAndTheNameFollowsTheFirstData)
{
    FakeDisk disk;
    TWaveSync sync(disk.steps(), 200ms);
    sync.Start();
    sync.Appended(100);
    ASSERT_TRUE(disk.waitFor(5));
    EXPECT_EQ(disk.log(), (Log{"data", "sizes 100", "data", "take", "name"}))
        << "the name is taken once data and sizes are on the disk";
    EXPECT_EQ(sync.Counted(), 100u);
    // Appended at once after the first cycle: the next one waits its turn,
    // syncs once and writes the sizes, which the one after it puts on the
    // disk, with no more data, in its turn too.
    sync.Appended(200);
    ASSERT_TRUE(disk.waitFor(10));
    // A cycle is timed from just before its first step is logged.
    EXPECT_GE(disk.when(5) - disk.when(0), 190ms) << "cycles closer than their spacing";
    EXPECT_GE(disk.when(8) - disk.when(5), 190ms)
        << "the sizes synced in the cycle that wrote them";
    EXPECT_EQ(sync.Counted(), 200u);
    ASSERT_TRUE(sync.Finish(250));
    EXPECT_EQ(disk.log(), (Log{"data", "sizes 100", "data", "take", "name", "data", "sizes 200",
                               "check", "data", "check", "data", "end 250", "data", "check"}));
    EXPECT_EQ(sync.Counted(), 250u);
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

TEST(WaveSync, AppendsNeverWaitForASyncUnderWay)
{
    FakeDisk disk;
    TWaveSync sync(disk.steps(), 0ms);
    sync.Start();
    // The first cycle's sync stays on the disk until released.
    disk.holdAt(0);
    sync.Appended(100);
    ASSERT_TRUE(disk.waitFor(1));
    auto appends = std::async(std::launch::async, [&] {
        sync.Appended(200);
        sync.Appended(300);
    });
    ASSERT_EQ(appends.wait_for(5s), std::future_status::ready) << "an append waited for the disk";
    disk.release();
    // What was appended meanwhile is counted by one cycle, after the name.
    ASSERT_TRUE(disk.waitFor(10));
    ASSERT_TRUE(sync.Finish(300));
    EXPECT_EQ(disk.log(), (Log{"data", "sizes 100", "data", "take", "name", "data", "sizes 300",
                               "check", "data", "check", "data", "end 300", "data", "check"}));
}

TEST(WaveSync, SizesCountOnlyDataASyncFinishedAndReachTheDiskEvenWhenAppendsStop)
{
    FakeDisk disk;
    TWaveSync sync(disk.steps(), 0ms);
    sync.Start();
    disk.append(sync, 100);
    ASSERT_TRUE(disk.waitFor(5));
    // Data that lands while a cycle's sync is under way may miss it: the
    // sizes that cycle writes leave it out, and the next cycle's count it.
    disk.holdAt(5);
    disk.append(sync, 200);
    ASSERT_TRUE(disk.waitFor(6));
    disk.append(sync, 300);
    EXPECT_EQ(sync.Counted(), 100u) << "counted by a sync under way";
    disk.release();
    // Appends stop: the last sizes reach the disk all the same.
    ASSERT_TRUE(disk.waitFor(13));
    EXPECT_EQ(disk.log(), (Log{"data", "sizes 100", "data", "take", "name", "data", "sizes 200",
                               "check", "data", "sizes 300", "check", "data", "check"}));
    EXPECT_EQ(sync.Counted(), 300u);
    EXPECT_EQ(disk.overcounts(), std::vector<std::string>{});
}

TEST(WaveSync, AFailedStepFreezesTheSizesAndIsToldAtOnce)
{
    const struct Case {
        const char* name;
        std::size_t failAt; // in the log of a take that fails nowhere
        bool tookName;
        bool told;             // on the thread, as it happened; the end's failures are the end's
        std::uint32_t counted; // what the header on the disk counts at the end
    } cases[] = {
        {"the first cycle's data", 0, false, true, 0},
        {"the first cycle's sizes", 1, false, true, 0},
        {"the first cycle's sizes' sync", 2, false, true, 0},
        {"taking the name", 3, false, true, 100},
        {"the name's sync", 4, true, true, 100},
        {"a later cycle's sync", 5, true, true, 100},
        {"a later cycle's sizes", 6, true, true, 100},
        {"a name that no longer leads to the file", 7, true, true, 100},
        {"the sync of the last sizes", 8, true, true, 100},
        {"a name gone once the last sizes are on the disk", 9, true, true, 150},
        {"the end's first sync", 10, true, false, 150},
        {"the end's sizes' sync", 12, true, false, 150},
        {"the last check", 13, true, false, 200},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        FakeDisk disk;
        disk.failAt(c.failAt, "Input/output error");
        {
            TWaveSync sync(disk.steps(), 0ms);
            sync.Start();
            sync.Appended(100);
            ASSERT_TRUE(disk.waitFor(std::min<std::size_t>(c.failAt + 1, 5)));
            if (c.failAt >= 5) {
                sync.Appended(150);
                // The later cycles, up to the failure and the failure told.
                ASSERT_TRUE(disk.waitFor(c.failAt < 10 ? c.failAt + 2 : 10));
            } else {
                ASSERT_TRUE(disk.waitFor(c.failAt + 2));
            }
            EXPECT_FALSE(sync.Finish(200));
            EXPECT_EQ(sync.Failure().Reason, "Input/output error");
            EXPECT_EQ(sync.Counted(), c.counted);
        }
        const Log log = disk.log();
        ASSERT_GT(log.size(), c.failAt);
        // Nothing is counted after the failure, nor is the name taken later.
        EXPECT_EQ(std::count_if(log.begin() + static_cast<long>(c.failAt) + 1, log.end(),
                                [](const std::string& e) {
                                    return e.rfind("sizes", 0) == 0 || e.rfind("end", 0) == 0;
                                }),
                  0);
        EXPECT_EQ(std::count(log.begin(), log.end(), "take"), c.tookName ? 1 : c.failAt == 3);
        EXPECT_EQ(std::count(log.begin(), log.end(), "failed"), c.told ? 1 : 0);
        if (c.told) {
            EXPECT_EQ(log.at(c.failAt + 1), "failed") << "told after the failed step";
        }
    }
}

} // namespace
