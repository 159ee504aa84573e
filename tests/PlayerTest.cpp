/*
 * Runs the player against a simulated wave driver, so that a test decides when the device finishes
 * a block. A test creates the component with make(), hands it a memory stream with start(), then
 * calls step() to complete one block and handle the messages that follow, or settle() to handle
 * messages alone. Results are read from the player's state, the event counters, LastError, and the
 * calls and bytes the driver recorded. Tests that loop over cases share the fixture, so each round
 * deletes its component and sets the counters it checks back to 0 before the next make().
 */
#include "EngineFixture.h"
#include "TestSupport.h"
#include "runtime/MemoryStream.h"

#include <string>
#include <vector>

namespace
{

// 8-bit mono blocks of this many bytes.
constexpr std::uint16_t blockBytes = 16;

// Values rise by 7 and wrap at 256: bytes(3) is 1, 8, 15. As 7 is odd, the sequence repeats only
// after 256 bytes, so neighbouring blocks of 16 differ and a skipped or doubled one shows.
std::vector<char> bytes(std::size_t count, int seed = 1)
{
    std::vector<char> data(count);
    for (std::size_t i = 0; i < count; ++i)
        data[i] = static_cast<char>(i * 7 + seed);
    return data;
}

std::vector<char> concat(std::initializer_list<std::vector<char>> parts)
{
    std::vector<char> all;
    for (const auto& part : parts)
        all.insert(all.end(), part.begin(), part.end());
    return all;
}

// The half-open range [from, to). `to` is cut to the size of the data, but `from` is not and must
// not lie beyond that end.
std::vector<char> slice(const std::vector<char>& data, std::size_t from, std::size_t to)
{
    return {data.begin() + static_cast<std::ptrdiff_t>(from),
            data.begin() + static_cast<std::ptrdiff_t>(std::min(to, data.size()))};
}

class Player : public EngineTest
{
protected:
    // Creates the component and hooks up the counters. Setting the recorder's block size sets the
    // player's too; in the initial 8-bit mono format 16 samples are 16 bytes.
    TPlayer& make()
    {
        TAudio& audio = makeAudio();
        audio.Recorder->SetNoSamples(blockBytes);
        audio.OnBufferPlayed = [this](TObject* sender) {
            ++buffersPlayed;
            bufferSender = sender;
        };
        audio.OnPlayed = [this](TObject* sender) {
            ++played;
            playedSender = sender;
        };
        return *audio.Player;
    }
    // Looked up anew on each call, because the owner's pointer becomes null when the component is
    // destroyed. After that neither this nor player() may be used until make() has run again.
    TAudio& audio() { return *owner->Audio1; }
    TPlayer& player() { return *audio().Player; }

    // The stream's position at the hand-over is where the first pass begins. On return the first
    // blocks are with the driver, but the open notification is still queued, so Active stays false
    // until messages are handled.
    bool start(const std::vector<char>& data, std::uint16_t replays = 0,
               const WAVEFORMATEX* format = nullptr, std::int64_t position = 0)
    {
        auto stream = std::make_unique<TMemoryStream>(data);
        stream->SetPosition(position);
        return player().StartPlaying(std::move(stream), replays, format);
    }

    // The device hears its oldest block; the main thread handles what follows.
    void step()
    {
        // Needs a block at the device, otherwise completeNextBlock() fails. A failed ASSERT leaves
        // only this helper; the calling test carries on.
        const int before = buffersPlayed;
        ASSERT_TRUE(sim->completeNextBlock());
        ASSERT_TRUE(pumpUntil([&] { return buffersPlayed > before; }));
        settle();
    }
    // Handles what is posted, and what that posts in turn.
    static void settle()
    {
        for (int round = 0; round < 4; ++round)
            ProcessMessages();
    }
    // Waits for both flags, since a device that is open need not be active yet. It returns false
    // if they do not clear in time.
    bool closed()
    {
        return pumpUntil([&] { return !player().IsOpen && !player().Active; });
    }

    int buffersPlayed = 0;
    int played = 0;
    // The two events report different senders: OnBufferPlayed the component, OnPlayed the player.
    TObject* bufferSender = nullptr;
    TObject* playedSender = nullptr;
};

TEST_F(Player, TwoAndAHalfBlocksPlayToTheEndAndCloseByThemselves)
{
    make();
    // 40 bytes make blocks of 16, 16 and 8. The short third block does not count as the end; only
    // the feed after it, which finds nothing to read, does.
    const std::vector<char> data = bytes(2 * blockBytes + blockBytes / 2);
    ASSERT_TRUE(start(data)) << audio().LastError;
    EXPECT_TRUE(player().IsOpen);
    EXPECT_EQ(sim->calls("waveOutWrite"), 3);
    EXPECT_EQ(player().QueuedCount, 3);
    EXPECT_EQ(player().Headers[2]->dwBufferLength, blockBytes / 2u);
    settle();
    EXPECT_TRUE(player().Active);

    step();
    EXPECT_EQ(player().SourceStream, nullptr) << "the next feed meets the end";
    EXPECT_EQ(sim->calls("waveOutWrite"), 3) << "and hands nothing over";
    step();
    step();
    ASSERT_TRUE(closed());
    EXPECT_EQ(buffersPlayed, 3);
    EXPECT_EQ(bufferSender, &audio());
    EXPECT_EQ(played, 1);
    EXPECT_EQ(playedSender, &player());
    EXPECT_EQ(sim->playedBytes(), data);
    EXPECT_FALSE(sim->hasOpenOutput());
    EXPECT_EQ(sim->calls("waveOutWrite"), 3);
    EXPECT_EQ(audio().LastError, "");
    // Handles whatever is still queued, so that a second close would be counted.
    settle();
    EXPECT_EQ(played, 1) << "exactly one close";
}

TEST_F(Player, FeedsReadFromTheirOwnPositionAndReplayFromTheStart)
{
    // 24 bytes, a block and a half. Only the first pass starts at the given position: two replays
    // from 4 are heard as 20 + 24 + 24 bytes.
    const std::vector<char> data = bytes(blockBytes + blockBytes / 2);
    struct Case {
        std::uint16_t replays;
        std::int64_t position;
        std::vector<char> heard;
    } cases[] = {
        {1, 0, concat({data, data})},
        {2, 4, concat({slice(data, 4, data.size()), data, data})},
        {0, 20, slice(data, 20, data.size())},
    };
    for (const Case& c : cases) {
        make();
        auto stream = std::make_unique<TMemoryStream>(data);
        stream->SetPosition(c.position);
        // The player owns the stream from the hand-over on. This pointer is good only while
        // SourceStream is set, which is why the loop checks that first.
        TMemoryStream* own = stream.get();
        ASSERT_TRUE(player().StartPlaying(std::move(stream), c.replays));
        std::int64_t position = c.position;
        while (player().IsOpen) {
            if (player().SourceStream) {
                EXPECT_EQ(own->Position(), position) << "the stream's own position stays";
                // Moves the stream's position out of the way. If a feed relied on it, the bytes
                // heard would be wrong; if a feed changed it, the next round would not find it at
                // 1.
                own->SetPosition(1);
                position = 1;
            }
            // With no block left the device has nothing to complete and step() would fail;
            // closed() handles the rest.
            if (player().QueuedCount == 0) break;
            step();
        }
        ASSERT_TRUE(closed());
        EXPECT_EQ(sim->playedBytes(), c.heard) << c.replays << " replays from " << c.position;
        EXPECT_EQ(player().LoopCount, 0);
        EXPECT_EQ(played, 1);
        played = 0;
        // Clears owner->Audio1, so that the next round can create a component of its own.
        delete &audio();
    }
}

TEST_F(Player, AnEmptyStreamWithReplaysEndsAtOnce)
{
    make();
    ASSERT_TRUE(start({}, 3));
    // The first feed reads nothing, uses up one of the 3 replays, still reads nothing and ends the
    // stream, instead of going through them all.
    EXPECT_EQ(player().LoopCount, 2) << "one replay per feed";
    EXPECT_EQ(player().SourceStream, nullptr);
    EXPECT_EQ(sim->calls("waveOutWrite"), 0);
    ASSERT_TRUE(closed());
    EXPECT_EQ(played, 1);
}

TEST_F(Player, AFeedAfterTheStreamWasFreedDoesNothing)
{
    make();
    ASSERT_TRUE(start(bytes(blockBytes)));
    // The start queued the only block, and its next feed met the end and freed the stream.
    ASSERT_EQ(player().SourceStream, nullptr);
    // Set by hand to show that a feed without a stream leaves the flag and the queue index alone.
    player().EndPosted = true;
    EXPECT_EQ(player().WriteNextBuffer(), 0);
    EXPECT_TRUE(player().EndPosted);
    EXPECT_EQ(player().QueueIndex, 1);
    // With the flag set a stop sends no reset, as the "end posted" case further down shows, but
    // here a block is still at the device. So the flag is put back first.
    player().EndPosted = false;
    player().StopPlaying();
    EXPECT_FALSE(player().IsOpen);
}

TEST_F(Player, BlocksGivenBackBeforeTheDeviceReportedOpenAreIgnored)
{
    make();
    ASSERT_TRUE(start(bytes(10 * blockBytes)));
    ASSERT_FALSE(player().Active) << "the open notification is still queued";
    // SendMessage calls the window procedure directly and so overtakes the open notification,
    // which was posted.
    SendMessageA(audio().DeviceWindow->handle(), MM_WOM_DONE,
                 reinterpret_cast<WPARAM>(player().WaveOut), 0);
    EXPECT_EQ(player().DoneIndex, 0);
    EXPECT_EQ(buffersPlayed, 0);
    settle();
    SendMessageA(audio().DeviceWindow->handle(), MM_WOM_DONE, 12345, 0);
    EXPECT_EQ(player().DoneIndex, 0) << "another device's notification";
    step();
    EXPECT_EQ(player().DoneIndex, 1);
    player().StopPlaying();
}

TEST_F(Player, RefusedHandOverSkipsItsBytesAndTheOthersGoOn)
{
    const std::vector<char> data = bytes(6 * blockBytes);
    for (const char* service : {"waveOutPrepareHeader", "waveOutWrite"}) {
        make();
        // One failure after three calls that succeed. Starting queues three blocks, so the refusal
        // hits the fourth, which is fed while step() handles the first one's return.
        sim->failNext(service, MMSYSERR_ALLOCATED, 1, 3);
        ASSERT_TRUE(start(data));
        step();
        EXPECT_EQ(audio().LastError, " " + errorText(MMSYSERR_ALLOCATED)) << service;
        // Three were queued, one came back and its replacement was refused. QueueIndex stays at 3,
        // so the next feed uses that header again.
        EXPECT_EQ(player().QueuedCount, 2);
        EXPECT_EQ(player().QueueIndex, 3);
        while (player().QueuedCount > 0)
            step();
        ASSERT_TRUE(closed());
        // Bytes 48 to 63, the refused fourth block, are lost; the fifth and sixth follow directly.
        EXPECT_EQ(sim->playedBytes(), concat({slice(data, 0, 48), slice(data, 64, 96)}));
        EXPECT_EQ(played, 1);
        played = 0;
        delete &audio();
    }
}

TEST_F(Player, ALostDeviceGivesEverythingBackAndPlaybackEndsWithItsReason)
{
    make();
    ASSERT_TRUE(start(bytes(20 * blockBytes)));
    step();
    // Blocks are still queued and most of the stream is unread, so the end can only come from the
    // loss.
    ASSERT_TRUE(sim->loseOutput());
    ASSERT_TRUE(closed()) << "nothing hangs on a device that is gone";
    EXPECT_EQ(played, 1);
    EXPECT_EQ(audio().LastError, " " + errorText(MMSYSERR_NODRIVER));
    EXPECT_EQ(player().SourceStream, nullptr);
    EXPECT_FALSE(sim->hasOpenOutput());
}

TEST_F(Player, FailuresOfTheClose)
{
    const std::string busy = errorText(MMSYSERR_ALLOCATED);
    // `skip` calls succeed before the failures begin. `unprepares` counts the calls up to the
    // first failure: a refused unprepare ends the attempt at once, and the device is closed only
    // after all 4 headers are done.
    struct Case {
        const char* service;
        int skip;
        std::string message;
        int unprepares;
    } cases[] = {
        {"waveOutUnprepareHeader", 0, "Error unpreparing header for playing:  " + busy, 1},
        {"waveOutUnprepareHeader", 2, "Error unpreparing header for playing:  " + busy, 3},
        {"waveOutClose", 0, "Error closing output device:  " + busy, 4},
    };
    for (const Case& c : cases) {
        // A new driver starts with call counts of 0 and no failures pending. It has to be
        // installed before make().
        sim = std::make_shared<SimDriver>();
        installWaveDriver(sim);
        make();
        ASSERT_TRUE(start(bytes(blockBytes)));
        // Two failures: the first meets the close that follows the last block, the second the
        // retry inside StopPlaying(). The third attempt gets through, and only then is OnPlayed
        // raised.
        sim->failNext(c.service, MMSYSERR_ALLOCATED, 2, c.skip);
        step();
        settle();
        EXPECT_EQ(audio().LastError, c.message);
        EXPECT_TRUE(player().IsOpen);
        EXPECT_TRUE(sim->hasOpenOutput());
        EXPECT_EQ(sim->calls("waveOutUnprepareHeader"), c.unprepares);
        EXPECT_EQ(played, 0);

        player().StopPlaying();
        EXPECT_TRUE(player().IsOpen) << "the wait ends on a close that failed again";
        EXPECT_EQ(audio().LastError, c.message);
        player().StopPlaying();
        EXPECT_FALSE(player().IsOpen) << c.message;
        EXPECT_FALSE(player().Active);
        EXPECT_EQ(played, 1);
        played = 0;
        delete &audio();
        EXPECT_FALSE(sim->hasOpenOutput());
    }
}

TEST_F(Player, RefusedResetReturnsAtOnceAndTheComponentStillClosesTheDevice)
{
    make();
    ASSERT_TRUE(start(bytes(10 * blockBytes)));
    settle();
    // Without a reset the device does not give its blocks back, so a stop that waited for them
    // would hang. It returns with the device open and the stream already freed; destroying the
    // component then closes the device.
    sim->failNext("waveOutReset", MMSYSERR_ALLOCATED);
    player().StopPlaying();
    EXPECT_EQ(audio().LastError, "Error in waveOutReset");
    EXPECT_TRUE(player().IsOpen);
    EXPECT_EQ(player().SourceStream, nullptr);
    delete &audio();
    EXPECT_FALSE(sim->hasOpenOutput());
}

TEST_F(Player, StopPlayingEndsInEveryState)
{
    enum class State { Playing, Draining, LastBlockBack, EndPosted, InsideLastBlock, Closed };
    // `resets` is 0 where nothing is at the device. `error` is what becomes of the text "before",
    // put into LastError ahead of the stop: a stop that interrupts the stream clears it, one that
    // comes after the stream was read to its end leaves it.
    struct Case {
        const char* name;
        State state;
        int resets;
        std::string error;
    } cases[] = {
        {"playing", State::Playing, 1, ""},
        {"draining", State::Draining, 1, "before"},
        {"last block back", State::LastBlockBack, 1, "before"},
        {"end posted", State::EndPosted, 0, "before"},
        {"inside the last block's event", State::InsideLastBlock, 1, "before"},
        {"closed", State::Closed, 0, "Player already closed"},
    };
    for (const Case& c : cases) {
        sim = std::make_shared<SimDriver>();
        installWaveDriver(sim);
        make();
        switch (c.state) {
        case State::Playing:
            ASSERT_TRUE(start(bytes(10 * blockBytes)));
            step();
            break;
        case State::Draining:
            // Both blocks are queued by the start, which also meets the end: the stream is gone
            // while the device still plays.
            ASSERT_TRUE(start(bytes(2 * blockBytes)));
            settle();
            break;
        case State::LastBlockBack:
            ASSERT_TRUE(start(bytes(blockBytes)));
            settle();
            // Completed, but no messages are handled, so the player has not yet learned that its
            // last block is back.
            ASSERT_TRUE(sim->completeNextBlock());
            break;
        case State::EndPosted:
            ASSERT_TRUE(start({}));
            break;
        case State::InsideLastBlock:
            ASSERT_TRUE(start(bytes(blockBytes)));
            // Replaces the counting handler and stops from within the event. It must still count,
            // because step() waits for buffersPlayed to rise.
            audio().OnBufferPlayed = [&](TObject*) {
                ++buffersPlayed;
                player().StopPlaying();
            };
            settle();
            audio().LastError = "before";
            step();
            break;
        case State::Closed:
            break;
        }
        // In that one case the stop has already happened inside step(), and a second one would
        // report "Player already closed".
        if (c.state != State::InsideLastBlock) {
            audio().LastError = "before";
            player().StopPlaying();
        }
        EXPECT_FALSE(player().IsOpen) << c.name;
        EXPECT_FALSE(player().Active) << c.name;
        EXPECT_EQ(player().SourceStream, nullptr);
        EXPECT_EQ(audio().LastError, c.error) << c.name;
        EXPECT_EQ(sim->calls("waveOutReset"), c.resets) << c.name;
        settle();
        EXPECT_EQ(played, c.state == State::Closed ? 0 : 1) << c.name;
        EXPECT_EQ(sim->calls("waveOutClose"), c.state == State::Closed ? 0 : 1) << c.name;
        EXPECT_FALSE(sim->hasOpenOutput());
        played = 0;
        delete &audio();
    }
}

TEST_F(Player, DestroyingTheComponentStopsThePlayback)
{
    make();
    ASSERT_TRUE(start(bytes(10 * blockBytes)));
    step();
    delete &audio();
    EXPECT_EQ(owner->Audio1, nullptr);
    EXPECT_FALSE(sim->hasOpenOutput());
}

TEST_F(Player, SessionEndWhileStopPlayingWaitsIsSafe)
{
    make();
    ASSERT_TRUE(start(bytes(10 * blockBytes)));
    step();
    // Posted, not sent, so it is handled by the message loop in which StopPlaying() waits. The
    // component is gone when that call returns, so only the owner and the driver are looked at
    // afterwards.
    PostMessageA(audio().DeviceWindow->handle(), WM_QUERYENDSESSION, 0, 0);
    player().StopPlaying();
    EXPECT_EQ(owner->Audio1, nullptr) << "the component destroyed itself in the wait";
    EXPECT_FALSE(sim->hasOpenOutput());
}

TEST_F(Player, AFormatForTheStreamIsPutBackThroughTheSettersWhenTheStreamIsDone)
{
    make();
    const WAVEFORMATEX stereo16{WAVE_FORMAT_PCM, 2, 22050, 88200, 4, 16, 0};
    // 640 bytes in blocks of 16 frames * 4 bytes = 64 make ten blocks, so most of the stream is
    // still unread at the close below.
    ASSERT_TRUE(start(bytes(40 * blockBytes), 0, &stereo16));
    EXPECT_EQ(sim->lastOutputFormat().nSamplesPerSec, 22050u);
    EXPECT_EQ(sim->lastOutputFormat().nChannels, 2);
    EXPECT_EQ(player().BlockSize(), 4 * blockBytes);
    EXPECT_EQ(audio().Recorder->SampleRate(), 22050) << "both sides share the format";
    EXPECT_TRUE(player().RestoreFormat);

    // Closing with the stream still there keeps the format.
    settle();
    // Resetting the device by hand gives the blocks back, and ClosePlayer() then closes without
    // the stream being used up, unlike a stop, which frees it.
    ASSERT_EQ(waveOutReset(player().WaveOut), MMSYSERR_NOERROR);
    player().ClosePlayer();
    EXPECT_FALSE(player().IsOpen);
    EXPECT_EQ(played, 1);
    EXPECT_EQ(player().SampleRate(), 22050);
    EXPECT_TRUE(player().RestoreFormat);

    // The next playback keeps the first saved format and puts it back.
    settle();
    const WAVEFORMATEX mono16k{WAVE_FORMAT_PCM, 1, 16000, 16000, 1, 8, 0};
    ASSERT_TRUE(start(bytes(blockBytes), 0, &mono16k));
    EXPECT_EQ(player().SampleRate(), 16000);
    step();
    ASSERT_TRUE(closed());
    // The rate returns to 11025, from before the first playback, and not to the 22050 in force
    // when the second one began. The casts give both sides their common base type, which the list
    // needs.
    for (TAudioSettings* side : {static_cast<TAudioSettings*>(&player()),
                                 static_cast<TAudioSettings*>(audio().Recorder.get())}) {
        EXPECT_EQ(side->Channels(), TChannels::Mono);
        EXPECT_EQ(side->BitsPerSample(), TBPS::_8);
        EXPECT_EQ(side->SampleRate(), 11025);
        EXPECT_EQ(side->BlockSize(), blockBytes);
    }
    EXPECT_FALSE(player().RestoreFormat);
}

TEST_F(Player, ABlockThatDoesNotFitIn16BitsIsRefusedBeforeTheDevice)
{
    make();
    // 16384 samples fit a block in 8-bit mono. Only the format given at the start makes them 65536
    // bytes, one more than 16 bits can hold.
    audio().Recorder->SetNoSamples(16384);
    const WAVEFORMATEX stereo16{WAVE_FORMAT_PCM, 2, 22050, 88200, 4, 16, 0};
    EXPECT_FALSE(start(bytes(1000), 0, &stereo16));
    EXPECT_EQ(audio().LastError, "Could not open the output device for playing: a block of 16384 "
                                 "sample frames of 4 bytes is 65536 bytes, more than the 65535 a "
                                 "block holds");
    EXPECT_EQ(sim->calls("waveOutOpen"), 0);
    EXPECT_FALSE(player().IsOpen);
    EXPECT_EQ(player().Channels(), TChannels::Mono) << "the format is put back";
}

TEST_F(Player, AFailedStartLeavesNothingOpenAndTheFormatAsItWas)
{
    const std::string busy = errorText(MMSYSERR_ALLOCATED);
    const std::string badFormat = errorText(WAVERR_BADFORMAT);
    const std::string open = "Could not open the output device for playing:  ";
    const WAVEFORMATEX stereo16{WAVE_FORMAT_PCM, 2, 22050, 88200, 4, 16, 0};
    // The first three rows let a driver call fail; in the third, two blocks are already handed
    // over when the write is refused. The rows without a service fail through the format alone:
    // not PCM, a rate of 96000, a rate of 500.
    struct Case {
        const char* service;
        int skip;
        WAVEFORMATEX format;
        std::string message;
    } cases[] = {
        {"waveOutOpen", 0, stereo16, open + busy},
        {"waveOutPrepareHeader", 0, stereo16, "Error writing to output device:  " + busy},
        {"waveOutWrite", 2, stereo16, "Error writing to output device:  " + busy},
        {nullptr, 0, {3, 1, 8000, 32000, 4, 32, 0}, open + badFormat},
        {nullptr, 0, {WAVE_FORMAT_PCM, 1, 96000, 96000, 1, 8, 0}, open + badFormat},
        {nullptr, 0, {WAVE_FORMAT_PCM, 1, 500, 500, 1, 8, 0}, open + badFormat},
    };
    for (const Case& c : cases) {
        sim = std::make_shared<SimDriver>();
        installWaveDriver(sim);
        make();
        if (c.service) sim->failNext(c.service, MMSYSERR_ALLOCATED, 1, c.skip);
        EXPECT_FALSE(start(bytes(10 * blockBytes), 0, &c.format));
        EXPECT_EQ(audio().LastError, c.message);
        EXPECT_FALSE(player().IsOpen);
        EXPECT_FALSE(sim->hasOpenOutput()) << c.message;
        EXPECT_EQ(player().SourceStream, nullptr);
        EXPECT_EQ(player().SampleRate(), 11025);
        EXPECT_EQ(audio().Recorder->SampleRate(), 11025);
        EXPECT_FALSE(player().RestoreFormat);
        // Notifications queued by the failed attempt must neither set Active nor raise OnPlayed.
        settle();
        EXPECT_FALSE(player().Active);
        EXPECT_EQ(played, 0);
        delete &audio();
    }

    make();
    // A failed allocation shows only at the next start, as MMSYSERR_NOMEM. Freeing and allocating
    // once more makes the player usable again.
    failAllocation(5);
    player().FreeBuffers();
    player().AllocateBuffers();
    EXPECT_FALSE(start(bytes(10)));
    EXPECT_EQ(audio().LastError, open + errorText(MMSYSERR_NOMEM));
    player().FreeBuffers();
    player().AllocateBuffers();
    ASSERT_TRUE(start(bytes(10)));
    EXPECT_FALSE(start(bytes(10)));
    EXPECT_EQ(audio().LastError, "Player already open");
    // The recorder's setters normally reach the player too, but not while it is open.
    audio().Recorder->SetSampleRate(16000);
    EXPECT_EQ(player().SampleRate(), 11025) << "no format change while playing";
}

TEST_F(Player, PlaysThroughManyBlocksUnstepped)
{
    // 1603 bytes: 100 full blocks and one of 3 bytes. A block does not run on into the next pass,
    // so three passes give 3 * 101 blocks, not the 301 that 4809 bytes in one piece would need.
    const std::vector<char> data = bytes(100 * blockBytes + 3);
    for (SimDriver::Pacing pacing : {SimDriver::Pacing::FullSpeed, SimDriver::Pacing::RealTime}) {
        sim->setPacing(pacing);
        make();
        ASSERT_TRUE(start(data, 2));
        ASSERT_TRUE(pumpUntil([&] { return played == 1; }));
        EXPECT_EQ(sim->playedBytes(), concat({data, data, data}));
        EXPECT_EQ(buffersPlayed, 3 * 101);
        played = 0;
        buffersPlayed = 0;
        delete &audio();
    }
}

} // namespace
