#pragma once
// Engine tests run on a SimDriver installed for the test, with the event loop
// pumped until a condition holds or a deadline passes.

#include "Audio.h"
#include "sim/SimDriver.h"

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>

// Pumps the main thread's messages until `done` holds; false at the deadline.
bool pumpUntil(const std::function<bool()>& done,
               std::chrono::milliseconds timeout = std::chrono::seconds(10));

// An owner that holds a reference to its component and clears it when told.
class TestOwner : public TComponent
{
public:
    TestOwner() : TComponent(nullptr) {}
    TAudio* Audio1 = nullptr;

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override;
};

class EngineTest : public ::testing::Test
{
protected:
    void SetUp() override;
    void TearDown() override;
    // Makes the owned component (after any driver set-up of the test).
    TAudio& makeAudio();

    std::shared_ptr<SimDriver> sim = std::make_shared<SimDriver>();
    std::unique_ptr<TestOwner> owner = std::make_unique<TestOwner>();

private:
    std::shared_ptr<WaveDriver> m_previous;
};
