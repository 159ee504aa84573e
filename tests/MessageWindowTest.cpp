#include "services/MessageWindow.h"
#include "EngineFixture.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

TEST(MessageWindow, PostedMessagesReachTheHandlerOnTheMainThreadInOrder)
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
    poster.join();
    ASSERT_TRUE(pumpUntil([&] { return received.size() == 100; }));
    for (UINT i = 0; i < 100; ++i)
        EXPECT_EQ(received[i], 1000 + i);
    for (auto id : threads)
        EXPECT_EQ(id, std::this_thread::get_id());
}

TEST(MessageWindow, MessagesForAWindowThatIsGoneAreDropped)
{
    int handled = 0;
    auto window = std::make_unique<MessageWindow>([&](TMessage&) { ++handled; });
    const HWND handle = window->handle();
    EXPECT_TRUE(PostMessageA(handle, 1, 0, 0));
    window.reset();
    EXPECT_FALSE(PostMessageA(handle, 2, 0, 0));
    EXPECT_EQ(SendMessageA(handle, 3, 0, 0), 0);
    ProcessMessages();
    EXPECT_EQ(handled, 0);

    // A fresh window never takes over an old handle.
    MessageWindow fresh([&](TMessage&) { ++handled; });
    EXPECT_NE(fresh.handle(), handle);
}

TEST(MessageWindow, HandlerMayDestroyItsOwnWindowAndOthers)
{
    auto other = std::make_unique<MessageWindow>([](TMessage& Msg) { Msg.Result = 7; });
    std::unique_ptr<MessageWindow> self;
    self = std::make_unique<MessageWindow>([&](TMessage& Msg) {
        Msg.Result = 1;
        other.reset();
        self.reset();
    });
    PostMessageA(self->handle(), 5, 0, 0);
    ASSERT_TRUE(pumpUntil([&] { return !self; }));
    EXPECT_FALSE(other);
}

TEST(MessageWindow, QueryEndSessionReachesEveryWindowEvenWhenOneDestroysAnother)
{
    std::vector<int> asked;
    std::unique_ptr<MessageWindow> second;
    MessageWindow first([&](TMessage& Msg) {
        if (Msg.Msg == WM_QUERYENDSESSION) asked.push_back(1);
        second.reset();
    });
    second = std::make_unique<MessageWindow>([&](TMessage&) { asked.push_back(2); });
    MessageWindow third([&](TMessage& Msg) {
        if (Msg.Msg == WM_QUERYENDSESSION) asked.push_back(3);
    });
    QueryEndSession();
    EXPECT_EQ(asked, (std::vector<int>{1, 3}));
}
