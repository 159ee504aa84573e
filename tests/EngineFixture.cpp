/*
 * Swaps the simulated wave driver in before each engine test and puts the earlier one back
 * afterwards; waits pump the event loop in 10 ms slices until a condition holds or time runs out.
 */
#include "EngineFixture.h"

#include "runtime/Memory.h"

#include "posix/EventLoop.h"

bool pumpUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout)
{
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        EventLoop::instance().processFor(std::chrono::milliseconds(10));
    }
    return true;
}

void TestOwner::Notification(TComponent* AComponent, TOperation Operation)
{
    if (Operation == TOperation::opRemove && AComponent == Audio1) Audio1 = nullptr;
}

void EngineTest::SetUp()
{
    m_previous = installWaveDriver(sim);
}

void EngineTest::TearDown()
{
    // The owner goes first, while sim is still the installed driver.
    owner.reset();
    failAllocation(0);
    installWaveDriver(m_previous);
}

TAudio& EngineTest::makeAudio()
{
    owner->Audio1 = new TAudio(owner.get());
    return *owner->Audio1;
}
