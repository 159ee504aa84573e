/*
 * Checks the audio component and its recorder and player sides on simulated devices: what they
 * start with, when their buffer sets are built, which changes are refused, and how the component
 * goes away during a capture. The device counts are set on the simulator before makeAudio, because
 * construction acts on them. A test then calls a side's setters and reads the outcome from the
 * fields of both sides and from LastError, where refusals and failed allocations leave their text.
 * Allocation failures are armed by number, both to break off a build at a known step and to detect
 * that one took place.
 */
#include "EngineFixture.h"
#include "runtime/Memory.h"

#include <cstring>

namespace
{

// A comparable copy of WAVEFORMATEX, which has no operator== of its own. The order of the members
// matters, since the expected values below are given by position.
struct Format {
    WORD tag, channels;
    DWORD rate, average;
    WORD align, bits, extra;
    bool operator==(const Format&) const = default;
};

// The side must already have its format record, which is read without a check.
Format formatOf(const TAudioSettings& side)
{
    const WAVEFORMATEX& f = *side.WaveFormat;
    return {f.wFormatTag,  f.nChannels,      f.nSamplesPerSec, f.nAvgBytesPerSec,
            f.nBlockAlign, f.wBitsPerSample, f.cbSize};
}

using AudioComponent = EngineTest;

TEST_F(AudioComponent, StartsWithItsDocumentedState)
{
    TAudio& audio = makeAudio();
    EXPECT_EQ(audio.Version(), "4.1 (32bit)");
    EXPECT_EQ(audio.AudioDeviceID(), -1);
    EXPECT_EQ(audio.MixerDeviceID(), 0);
    EXPECT_FALSE(audio.SeparateCtrls);
    EXPECT_EQ(audio.FormatSize, 18);
    EXPECT_EQ(audio.LastError, "");
    EXPECT_TRUE(audio.DeviceWindow && audio.Recorder->RecorderWindow &&
                audio.Player->PlayerWindow && audio.Player->PlayerCloseWindow);
    EXPECT_EQ(owner->ComponentCount(), 1);
    EXPECT_EQ(audio.Owner(), owner.get());
    for (TAudioSettings* side :
         {(TAudioSettings*)audio.Recorder.get(), (TAudioSettings*)audio.Player.get()}) {
        EXPECT_EQ(side->OwnerAudio, &audio);
        EXPECT_EQ(side->NoSamples(), 8192);
        EXPECT_EQ(side->BlockSize(), 8192);
        EXPECT_EQ(formatOf(*side), (Format{1, 1, 11025, 11025, 1, 8, 0}));
        EXPECT_FALSE(side->IsOpen || side->Active);
        for (std::size_t i = 0; i < 4; ++i)
            EXPECT_EQ(side->Headers[i]->lpData, side->Blocks[i].get());
    }
    EXPECT_EQ(audio.Recorder->TrigLevel(), 0);
    EXPECT_FALSE(audio.Recorder->Triggered);
    EXPECT_FALSE(audio.Recorder->SplitChannels());
}

TEST_F(AudioComponent, DeviceCountsDecideWhichSidesGetABufferSet)
{
    struct Case {
        UINT inputs, outputs;
        bool recorder, player;
    } cases[] = {{0, 1, false, false}, {1, 0, true, false}, {2, 1, true, true}};
    // Without an input neither side gets a set, even with an output present; with an input, the
    // player's set depends on the outputs.
    for (const Case& c : cases) {
        sim->setInputDevices(c.inputs);
        sim->setOutputDevices(c.outputs);
        TAudio& audio = makeAudio();
        EXPECT_EQ(bool(audio.Recorder->WaveFormat), c.recorder) << c.inputs << c.outputs;
        EXPECT_EQ(bool(audio.Player->WaveFormat), c.player) << c.inputs << c.outputs;
        EXPECT_EQ(bool(audio.Recorder->Blocks[0]), c.recorder);
        EXPECT_EQ(audio.LastError, "");
        delete &audio;
    }
}

TEST_F(AudioComponent, FirstFormatChangeBuildsTheSetsMissedAtConstruction)
{
    sim->setInputDevices(0);
    TAudio& audio = makeAudio();
    // The change is made on the player, yet the recorder's set is built too, although the
    // simulator still has no input.
    audio.Player->SetSampleRate(16000);
    ASSERT_TRUE(audio.Recorder->BuffersComplete() && audio.Player->BuffersComplete());
    EXPECT_EQ(formatOf(*audio.Recorder), (Format{1, 1, 16000, 16000, 1, 8, 0}));
    EXPECT_EQ(audio.Recorder->BlockSize(), 8192);
}

TEST_F(AudioComponent, FormatRecordAndBlockSizeFollowTheSettings)
{
    TAudio& audio = makeAudio();
    audio.Recorder->SetChannels(TChannels::Stereo);
    audio.Recorder->SetBitsPerSample(TBPS::_16);
    audio.Recorder->SetSampleRate(22050);
    for (TAudioSettings* side :
         {(TAudioSettings*)audio.Recorder.get(), (TAudioSettings*)audio.Player.get()}) {
        // A frame is 2 channels of 2 bytes, so 4 bytes: 22050 * 4 = 88200 bytes a second, and 8192
        // * 4 = 32768 a block. Only the recorder was set; the player follows because SeparateCtrls
        // is off.
        EXPECT_EQ(formatOf(*side), (Format{1, 2, 22050, 88200, 4, 16, 0}));
        EXPECT_EQ(side->BlockSize(), 32768);
    }
    // The block size is 16 bits wide: 16384 frames of 4 bytes wrap to 0.
    audio.Recorder->SetNoSamples(16384);
    EXPECT_EQ(audio.Recorder->BlockSize(), 0);
    EXPECT_TRUE(audio.Recorder->BuffersComplete());
}

// An armed allocation failure shows whether a setter rebuilt a set.
bool rebuilds(TAudio& audio, const std::function<void()>& change)
{
    audio.LastError.clear();
    failAllocation(1);
    change();
    // Disarmed before the sets are put back, or a failure that the change did not use up would hit
    // that rebuild.
    failAllocation(0);
    const bool rebuilt = !audio.LastError.empty();
    // A failed rebuild leaves a side incomplete, so both are built anew for the next call.
    audio.Recorder->FreeBuffers();
    audio.Recorder->AllocateBuffers();
    audio.Player->FreeBuffers();
    audio.Player->AllocateBuffers();
    return rebuilt;
}

TEST_F(AudioComponent, AudioDeviceIdStoresUpToNineAndRebuildsBothSidesOnAChange)
{
    TAudio& audio = makeAudio();
    struct Case {
        int assigned, stored;
        bool rebuilt;
    } cases[] = {{10, -1, true}, {9, 9, true},   {9, 9, false},
                 {-5, -5, true}, {12, -1, true}, {-1, -1, false}};
    // Each case starts from the value the one before it left. The assigned number is compared with
    // the stored one before it is limited: 10 differs from -1 and so rebuilds, though -1 is stored
    // again, whereas the last -1 equals what 12 left and rebuilds nothing.
    for (const Case& c : cases) {
        EXPECT_EQ(rebuilds(audio, [&] { audio.SetAudioDeviceID(c.assigned); }), c.rebuilt)
            << c.assigned;
        EXPECT_EQ(audio.AudioDeviceID(), c.stored);
    }
}

TEST_F(AudioComponent, VersionIgnoresWhatIsAssigned)
{
    TAudio& audio = makeAudio();
    audio.SetVersion("5.0");
    EXPECT_EQ(audio.Version(), "4.1 (32bit)");
}

TEST_F(AudioComponent, FormatChangesReachOneOrBothSides)
{
    TAudio& audio = makeAudio();
    TRecorder& recorder = *audio.Recorder;
    TPlayer& player = *audio.Player;

    EXPECT_TRUE(rebuilds(audio, [&] { player.SetSampleRate(16000); }));
    EXPECT_EQ(recorder.SampleRate(), 16000);
    EXPECT_EQ(player.SampleRate(), 16000);
    EXPECT_FALSE(rebuilds(audio, [&] { recorder.SetSampleRate(16000); }));

    audio.SeparateCtrls = true;
    recorder.SetChannels(TChannels::Stereo);
    EXPECT_EQ(recorder.Channels(), TChannels::Stereo);
    EXPECT_EQ(player.Channels(), TChannels::Mono);
    EXPECT_EQ(player.WaveFormat->nChannels, 1);

    // The sample count is shared even with SeparateCtrls on, but each block size follows its own
    // format: 4096 frames of 8-bit stereo take 8192 bytes, of mono 4096.
    recorder.SetNoSamples(4096);
    EXPECT_EQ(recorder.NoSamples(), 4096);
    EXPECT_EQ(player.NoSamples(), 4096);
    EXPECT_EQ(player.BlockSize(), 4096);
    EXPECT_EQ(recorder.BlockSize(), 8192);
}

TEST_F(AudioComponent, SplitChannelsHoldsOnlyOnAStereoRecorder)
{
    TAudio& audio = makeAudio();
    TRecorder& recorder = *audio.Recorder;
    recorder.SetSplitChannels(true);
    EXPECT_FALSE(recorder.SplitChannels());
    recorder.SetChannels(TChannels::Stereo);
    recorder.SetSplitChannels(true);
    EXPECT_TRUE(recorder.SplitChannels());
    // Going back to mono must drop the split by itself, with no call to SetSplitChannels.
    recorder.SetChannels(TChannels::Mono);
    EXPECT_FALSE(recorder.SplitChannels());
}

TEST_F(AudioComponent, AllocationFailuresLeaveWhatWasBuiltUntilFreed)
{
    TAudio& audio = makeAudio();
    TRecorder& recorder = *audio.Recorder;
    // Allocation order: format record, then per block header, block, right block.
    struct Case {
        int nth;
        const char* message;
        int headers, blocks, rights;
    } cases[] = {
        {1, "Not enough memory to allocate WaveFormat", 0, 0, 0},
        {2, "Not enough memory to allocate WaveHeader", 0, 0, 0},
        {3, "Not enough memory to allocate Wave Buffer", 1, 0, 0},
        {4, "Not enough memory to allocate Wave Buffer", 1, 1, 0},
        {8, "Not enough memory to allocate WaveHeader", 2, 2, 2},
    };
    // The format record is allocation 1 and each block takes three more, 2 to 4, then 5 to 7. So
    // number 8 is the third header, and two headers, blocks and right blocks stand before it.
    for (const Case& c : cases) {
        recorder.FreeBuffers();
        failAllocation(c.nth);
        EXPECT_FALSE(recorder.AllocateBuffers());
        EXPECT_EQ(audio.LastError, c.message);
        EXPECT_EQ(bool(recorder.WaveFormat), c.nth > 1);
        int headers = 0, blocks = 0, rights = 0;
        for (std::size_t i = 0; i < 4; ++i) {
            headers += bool(recorder.Headers[i]);
            blocks += bool(recorder.Blocks[i]);
            rights += bool(recorder.RightBlocks[i]);
        }
        EXPECT_EQ(headers, c.headers) << c.nth;
        EXPECT_EQ(blocks, c.blocks) << c.nth;
        EXPECT_EQ(rights, c.rights) << c.nth;
        EXPECT_FALSE(recorder.BuffersComplete());
    }
    recorder.FreeBuffers();
    recorder.FreeBuffers();
    EXPECT_FALSE(recorder.WaveFormat || recorder.Headers[0] || recorder.Blocks[0]);
}

TEST_F(AudioComponent, FormatAndDeviceChangesAreRefusedWhileCapturing)
{
    TAudio& audio = makeAudio();
    TRecorder& recorder = *audio.Recorder;
    ASSERT_TRUE(recorder.StartRecording());
    // Kept to show further down that no refused change has replaced the open device's block.
    char* block = recorder.Blocks[0].get();
    recorder.SetSampleRate(22050);
    EXPECT_EQ(audio.LastError, "Cannot change the format while the device is open");
    EXPECT_EQ(recorder.SampleRate(), 11025);
    EXPECT_EQ(audio.Player->SampleRate(), 11025) << "a refused change touches neither side";
    recorder.SetNoSamples(100);
    EXPECT_EQ(recorder.NoSamples(), 8192);
    audio.SetAudioDeviceID(0);
    EXPECT_EQ(audio.LastError, "Cannot change the device while a device is open");
    EXPECT_EQ(audio.AudioDeviceID(), -1);
    EXPECT_EQ(recorder.Blocks[0].get(), block);

    // The player alone may change while only the recorder is open.
    audio.SeparateCtrls = true;
    audio.Player->SetSampleRate(22050);
    EXPECT_EQ(audio.Player->SampleRate(), 22050);
    EXPECT_TRUE(recorder.StopRecording());
}

TEST_F(AudioComponent, SessionEndQueryDestroysTheComponentDuringCapture)
{
    TAudio& audio = makeAudio();
    ASSERT_TRUE(audio.Recorder->StartRecording());
    ASSERT_TRUE(sim->hasOpenInput());
    // SendMessageA returns after the handler has run, so the component is gone by then and the
    // reference to it must not be used again; the checks below go through the owner and the
    // simulator.
    EXPECT_EQ(SendMessageA(audio.DeviceWindow->handle(), WM_QUERYENDSESSION, 0, 0), 1);
    EXPECT_EQ(owner->Audio1, nullptr);
    EXPECT_EQ(owner->ComponentCount(), 0);
    EXPECT_FALSE(sim->hasOpenInput());
}

TEST_F(AudioComponent, BroadcastSessionEndQueryReachesTheComponent)
{
    makeAudio();
    QueryEndSession();
    EXPECT_EQ(owner->Audio1, nullptr);
}

TEST_F(AudioComponent, OwnerFreesTheComponentAndItsDevice)
{
    TAudio& audio = makeAudio();
    ASSERT_TRUE(audio.Recorder->StartRecording());
    // Taken beforehand, since the recorder goes with its owner; a post to the handle then fails
    // because the window is gone.
    const HWND recorderWindow = audio.Recorder->RecorderWindow->handle();
    owner.reset();
    EXPECT_FALSE(sim->hasOpenInput());
    EXPECT_FALSE(PostMessageA(recorderWindow, WIM_DATA, 0, 0));
}

} // namespace
