// TPlayback, the component of a program that only plays: a stream plays
// through it to its end, its output device reporting to the component's own
// window; it reaches no mixer and no input device, and the session's end
// releases it.

#include "Playback.h"
#include "EngineFixture.h"
#include "runtime/MemoryStream.h"

namespace
{

class Playback : public EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        playback = new TPlayback(holder.get());
        playback->OnPlayed = [this](TObject*) { ++played; };
    }
    void TearDown() override
    {
        holder.reset();
        EngineTest::TearDown();
    }

    bool start(const std::vector<char>& data)
    {
        return playback->Player->StartPlaying(std::make_unique<TMemoryStream>(data), 0, nullptr);
    }

    std::unique_ptr<TComponent> holder = std::make_unique<TComponent>(nullptr);
    TPlayback* playback = nullptr;
    int played = 0;
};

TEST_F(Playback, PlaysAStreamToItsEndAndReachesNoMixerAndNoInputDevice)
{
    std::vector<char> data(2 * playback->Player->BlockSize() + 5);
    for (std::size_t i = 0; i < data.size(); ++i)
        data[i] = static_cast<char>(i * 5 + 2);
    ASSERT_TRUE(start(data)) << playback->LastError;
    for (int block = 0; block < 3; ++block) {
        ASSERT_TRUE(pumpUntil([&] { return playback->Player->Active.load(); }));
        ASSERT_TRUE(sim->completeNextBlock()) << "block " << block;
    }
    ASSERT_TRUE(pumpUntil([&] { return played == 1; }));
    EXPECT_FALSE(playback->Player->IsOpen);
    EXPECT_EQ(sim->playedBytes(), data);
    EXPECT_EQ(playback->LastError, "");
    for (const char* service : {"mixerGetNumDevs", "mixerOpen", "waveInGetNumDevs", "waveInOpen"})
        EXPECT_EQ(sim->calls(service), 0) << service;
}

TEST_F(Playback, TheSessionsEndStopsPlaybackAndReleasesTheComponent)
{
    ASSERT_TRUE(start(std::vector<char>(4 * playback->Player->BlockSize(), 7))) << playback->LastError;
    EXPECT_TRUE(sim->hasOpenOutput());
    EXPECT_EQ(SendMessageA(playback->DeviceWindow->handle(), WM_QUERYENDSESSION, 0, 0), 1);
    EXPECT_EQ(holder->ComponentCount(), 0);
    EXPECT_FALSE(sim->hasOpenOutput());
}

} // namespace
