/*
 * Checks that SignalWatch lets blocked signals be polled for and taken one at a time. Each test
 * saves the thread's mask, blocks the signals before it makes the watch, and gets the old mask
 * back in TearDown.
 */
#include "posix/SignalWatch.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <poll.h>
#include <pthread.h>
#include <set>

namespace
{

// Raised at this thread only: a thread that does not block them would end the
// test program.
constexpr int watched[] = {SIGUSR1, SIGUSR2};

bool readable(const SignalWatch& watch)
{
    // A timeout of zero makes poll report the present state without waiting.
    pollfd descriptor{watch.descriptor(), POLLIN, 0};
    return ::poll(&descriptor, 1, 0) == 1 && (descriptor.revents & POLLIN);
}

class SignalWatchTest : public ::testing::Test
{
protected:
    // With a null set nothing is blocked; the call only stores the current mask.
    void SetUp() override { ASSERT_EQ(pthread_sigmask(SIG_BLOCK, nullptr, &m_mask), 0); }
    void TearDown() override { pthread_sigmask(SIG_SETMASK, &m_mask, nullptr); }

private:
    sigset_t m_mask;
};

TEST_F(SignalWatchTest, BlockedSignalsWaitForTheWatchAndAreReadOneByOne)
{
    ASSERT_TRUE(SignalWatch::block(watched));
    SignalWatch watch(watched);
    ASSERT_TRUE(watch.valid()) << std::strerror(watch.error());
    EXPECT_FALSE(readable(watch));
    EXPECT_EQ(watch.next(), 0) << "nothing pending, and no wait";

    ASSERT_EQ(::raise(SIGUSR2), 0);
    ASSERT_EQ(::raise(SIGUSR1), 0);
    EXPECT_TRUE(readable(watch));
    // A set, so the order in which the two signals come out does not matter.
    const std::set<int> taken{watch.next(), watch.next()};
    EXPECT_EQ(taken, (std::set<int>{SIGUSR1, SIGUSR2}));
    EXPECT_EQ(watch.next(), 0);
    EXPECT_FALSE(readable(watch));
}

TEST_F(SignalWatchTest, TheDescriptorIsNotInheritedAndGoesWithTheWatch)
{
    ASSERT_TRUE(SignalWatch::block(watched));
    int descriptor = -1;
    {
        const SignalWatch watch(watched);
        ASSERT_TRUE(watch.valid()) << std::strerror(watch.error());
        descriptor = watch.descriptor();
        EXPECT_TRUE(::fcntl(descriptor, F_GETFD) & FD_CLOEXEC);
    }
    // The watch is destroyed by now, so its old number must name no open descriptor.
    EXPECT_EQ(::fcntl(descriptor, F_GETFD), -1);
    EXPECT_EQ(errno, EBADF);
}

} // namespace
