// The message rules of the hidden windows and the engine's event loop, run
// twice: with the engine's loop driving itself (the tools) and with Qt's
// loop driving it (the app).

#include "services/MessageWindow.h"
#include "qt/EngineLoopDriver.h"
#include "posix/EventLoop.h"

#include <QCoreApplication>
#include <QTimer>

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <poll.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace
{

using namespace std::chrono_literals;

// The parameter of each MessageRules test, saying who turns the loop. It decides both whether
// SetUp creates an EngineLoopDriver and which call runUntil uses to wait, and the two must agree.
enum class Driver { Engine, Qt };

class MessageRules : public ::testing::TestWithParam<Driver>
{
protected:
    void SetUp() override
    {
        // Under Engine the pointer stays null and runUntil turns the engine's loop itself. Under
        // Qt the driver exists before the test body posts its first message.
        if (GetParam() == Driver::Qt) m_qt = std::make_unique<EngineLoopDriver>();
    }

    // Lets the driver run the loop until `done`; false at the deadline.
    bool runUntil(const std::function<bool()>& done)
    {
        // Bounds the wait, so a message that never arrives fails the test instead of hanging it.
        // The steady clock does not jump when the wall clock is set.
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        // Qt's loop waits for its next event; this one comes at least so often.
        QTimer tick;
        // Without this tick, processEvents could block with nothing to wake it, and the deadline
        // check below would never be reached.
        tick.start(10);
        // The condition is tested before the first turn, so one that already holds returns true
        // without running the loop at all.
        while (!done()) {
            if (std::chrono::steady_clock::now() > deadline) return false;
            if (GetParam() == Driver::Engine)
                EventLoop::instance().processFor(10ms);
            else
                QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
        }
        return true;
    }

    std::unique_ptr<EngineLoopDriver> m_qt;
};

TEST_P(MessageRules, PostedMessagesReachTheHandlerOnTheMainThreadInOrder)
{
    std::vector<UINT> received;
    std::vector<std::thread::id> threads;
    MessageWindow window([&](TMessage& Msg) {
        received.push_back(Msg.Msg);
        threads.push_back(std::this_thread::get_id());
    });
    std::thread poster([&] {
        for (UINT m = 1000; m < 1100; ++m)
            EXPECT_TRUE(PostMessageA(window.handle(), m, 0, 0));
    });
    // Joining first means that all 100 posts are made before the loop turns, so none of them can
    // depend on the two threads' timing.
    poster.join();
    ASSERT_TRUE(runUntil([&] { return received.size() == 100; }));
    for (UINT i = 0; i < 100; ++i)
        EXPECT_EQ(received[i], 1000 + i);
    for (auto id : threads)
        EXPECT_EQ(id, std::this_thread::get_id());
}

TEST_P(MessageRules, MessagesForAWindowThatIsGoneAreDropped)
{
    int handled = 0;
    auto window = std::make_unique<MessageWindow>([&](TMessage&) { ++handled; });
    // Kept apart from the window, because the calls below use the handle after its owner is
    // destroyed.
    const HWND handle = window->handle();
    // Accepted, as the window still exists. The message is still waiting when reset() runs, so it
    // must be dropped at delivery, unlike message 2, which is refused when posted.
    EXPECT_TRUE(PostMessageA(handle, 1, 0, 0));
    window.reset();
    EXPECT_FALSE(PostMessageA(handle, 2, 0, 0));
    EXPECT_EQ(SendMessageA(handle, 3, 0, 0), 0);
    // A marker posted after them: once it is handled, so would they be.
    bool marked = false;
    MessageWindow marker([&](TMessage&) { marked = true; });
    PostMessageA(marker.handle(), 4, 0, 0);
    ASSERT_TRUE(runUntil([&] { return marked; }));
    EXPECT_EQ(handled, 0);

    // A fresh window never takes over an old handle.
    MessageWindow fresh([&](TMessage&) { ++handled; });
    EXPECT_NE(fresh.handle(), handle);
}

TEST_P(MessageRules, HandlerMayDestroyItsOwnWindowAndOthers)
{
    auto other = std::make_unique<MessageWindow>([](TMessage& Msg) { Msg.Result = 7; });
    std::unique_ptr<MessageWindow> self;
    // Assigned separately from its declaration so that the handler can refer to self.
    self = std::make_unique<MessageWindow>([&](TMessage& Msg) {
        Msg.Result = 1;
        other.reset();
        // This destroys the window whose handler is running, so it comes last: the result is
        // already written and nothing captured is used afterwards.
        self.reset();
    });
    PostMessageA(self->handle(), 5, 0, 0);
    ASSERT_TRUE(runUntil([&] { return !self; }));
    EXPECT_FALSE(other);
}

TEST_P(MessageRules, APumpInsideAHandlerDeliversWhatWasPostedBeforeItOnce)
{
    std::vector<int> seen;
    std::unique_ptr<MessageWindow> window;
    window = std::make_unique<MessageWindow>([&](TMessage& Msg) {
        seen.push_back(static_cast<int>(Msg.Msg));
        // Only message 1 pumps. It records 1, the inner pump delivers 2 and 3, and then -1 marks
        // the return to the outer handler, giving 1, 2, 3, -1.
        if (Msg.Msg == 1) {
            ProcessMessages();
            seen.push_back(-1);
        }
    });
    for (UINT m : {1, 2, 3})
        PostMessageA(window->handle(), m, 0, 0);
    ASSERT_TRUE(runUntil([&] { return seen.size() == 4; }));
    EXPECT_EQ(seen, (std::vector<int>{1, 2, 3, -1}));
    // Had 2 or 3 stayed queued after the inner pump, it would be delivered ahead of 4, and the
    // fifth entry would not be 4.
    PostMessageA(window->handle(), 4, 0, 0);
    ASSERT_TRUE(runUntil([&] { return seen.size() == 5; }));
    EXPECT_EQ(seen.back(), 4) << "nothing was delivered twice";
}

TEST_P(MessageRules, TimersAndDescriptorWatchesRunAndStopWhenRemoved)
{
    EventLoop& loop = EventLoop::instance();
    int ticks = 0, once = 0;
    const int repeating = loop.startTimer(
        5ms, [&] { ++ticks; }, true);
    loop.startTimer(5ms, [&] { ++once; });
    // Three repeats of the same 5 ms period give the single-shot timer time to fire wrongly again.
    // A second firing would keep this condition from holding.
    ASSERT_TRUE(runUntil([&] { return ticks >= 3 && once == 1; }));
    loop.stopTimer(repeating);
    const int stopped = ticks;

    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    int reads = 0;
    // Declared before the call that fills it, so that the callback can remove its own watch.
    int watch = -1;
    watch = loop.watch(fds[0], POLLIN, [&](short revents) {
        char byte;
        // Takes one of the two bytes written, which leaves the descriptor readable. A watch that
        // outlived unwatch would therefore run again and raise reads to 2.
        if ((revents & POLLIN) && ::read(fds[0], &byte, 1) == 1) ++reads;
        loop.unwatch(watch);
    });
    ASSERT_EQ(::write(fds[1], "ab", 2), 2);
    ASSERT_TRUE(runUntil([&] { return reads == 1; }));
    // A marker posted after the second byte waited: the watch is gone.
    bool marked = false;
    loop.post([&] { marked = true; });
    ASSERT_TRUE(runUntil([&] { return marked; }));
    EXPECT_EQ(reads, 1);
    // The loop has turned through two more waits since the timer was stopped, so a late tick would
    // show here.
    EXPECT_EQ(ticks, stopped);
    EXPECT_EQ(once, 1);
    ::close(fds[0]);
    ::close(fds[1]);
}

TEST_P(MessageRules, DeliveringPostedMessagesRunsNoWatchAndNoTimer)
{
    EventLoop& loop = EventLoop::instance();
    int fired = 0;
    int fds[2];
    ASSERT_EQ(::pipe(fds), 0);
    const int watch = loop.watch(fds[0], POLLIN, [&](short) { ++fired; });
    // Makes the descriptor ready before delivery, so fired staying 0 means the watch was passed
    // over, not that it had nothing to report.
    ASSERT_EQ(::write(fds[1], "a", 1), 1);
    bool posted = false;
    MessageWindow window([&](TMessage&) { posted = true; });
    PostMessageA(window.handle(), 1, 0, 0);
    DeliverPostedMessages();
    EXPECT_TRUE(posted);
    EXPECT_EQ(fired, 0);
    // Removed before the descriptors are closed and before fired, which the callback holds by
    // reference, goes out of scope.
    loop.unwatch(watch);
    ::close(fds[0]);
    ::close(fds[1]);
}

INSTANTIATE_TEST_SUITE_P(Drivers, MessageRules, ::testing::Values(Driver::Engine, Driver::Qt),
                         [](const auto& info) {
                             // Gives the two runs readable name endings in place of the default
                             // index. GoogleTest requires these to be unique and made of letters,
                             // digits or underscores.
                             return std::string(info.param == Driver::Engine ? "Engine" : "Qt");
                         });

// Needs no driver parameter, since the results are checked as soon as QueryEndSession returns,
// without running a loop. The first window destroys the second before its turn, so the answers are
// 1 and 3.
TEST(MessageWindow, QueryEndSessionReachesEveryWindowEvenWhenOneDestroysAnother)
{
    std::vector<int> asked;
    std::unique_ptr<MessageWindow> second;
    MessageWindow first([&](TMessage& Msg) {
        if (Msg.Msg == WM_QUERYENDSESSION) asked.push_back(1);
        second.reset();
    });
    // Records 2 for whatever message arrives, so even one stray call to this window would spoil
    // the expected list.
    second = std::make_unique<MessageWindow>([&](TMessage&) { asked.push_back(2); });
    MessageWindow third([&](TMessage& Msg) {
        if (Msg.Msg == WM_QUERYENDSESSION) asked.push_back(3);
    });
    QueryEndSession();
    EXPECT_EQ(asked, (std::vector<int>{1, 3}));
}

} // namespace

int main(int argc, char** argv)
{
    // Must exist before the tests run, as runUntil starts a QTimer under both drivers, and it must
    // outlive them all.
    QCoreApplication app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
