/*
 * Runs the recorder against a simulated wave driver, from the start of a capture through its
 * blocks to the close, and injects failures at single driver calls. The simulated input is a
 * function of its byte offset, so a test can compute what a block must hold and notice a gap or a
 * swap. A delivered block reaches OnRecord on the device's thread, where it is copied into
 * records; the main thread then hands the block back while it pumps messages. Tests therefore
 * alternate deliveries with pumping, then compare the records, the driver's call counts and
 * LastError. A component has to be made after its driver is installed.
 */
#include "EngineFixture.h"
#include "TestSupport.h"

#include <atomic>
#include <condition_variable>
#include <cstring>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace
{

// A byte sequence that does not repeat within a block.
char signalByte(std::uint64_t offset)
{
    // 131 is odd, so the product's low byte takes 256 different values before it repeats, and the
    // shifted offset changes the pattern from one run of 256 to the next: offset 0 gives 0, offset
    // 256 gives 1 and offset 640 gives 128 ^ 2 = 130.
    return static_cast<char>((offset * 131) ^ (offset >> 8));
}

// The offset counts from the start of the input and not of the block, so with 64-byte blocks byte
// i of block b is signalByte(b * 64 + i).
void rampSignal(char* dst, std::size_t bytes, std::uint64_t offset)
{
    for (std::size_t i = 0; i < bytes; ++i)
        dst[i] = signalByte(offset + i);
}

struct Record {
    TObject* sender;
    std::vector<char> left, right;
    // Tells a missing right channel from an empty one; both leave the vector right empty.
    bool hasRight;
    std::uint16_t size;
    std::thread::id thread;
};

class Recorder : public EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        sim->setSignal(rampSignal);
    }

    // Blocks hold 64 sample frames, which is 64 bytes in the 8-bit mono format the recorder starts
    // with. Tests that need a fresh component per case delete the one audio() returns before they
    // call this again.
    TRecorder& make()
    {
        TAudio& audio = makeAudio();
        audio.Recorder->SetNoSamples(64);
        audio.OnRecord = [this](TObject* sender, char* lp, char* rp, std::uint16_t size) {
            std::lock_guard lock(m_mutex);
            // The block's memory is reused once it has been handed back, so both channels are
            // copied here. rp is null unless the channels are split.
            records.push_back({sender, std::vector<char>(lp, lp + size),
                               rp ? std::vector<char>(rp, rp + size) : std::vector<char>(),
                               rp != nullptr, size, std::this_thread::get_id()});
        };
        return *audio.Recorder;
    }
    TAudio& audio() { return *owner->Audio1; }

    // Delivers one block and lets the main thread hand the next one over.
    void step()
    {
        // Counted before the delivery, so the hand-over that follows it cannot be missed. Waiting
        // for the count to rise also keeps the device supplied with blocks for the next step.
        const int adds = sim->calls("waveInAddBuffer");
        ASSERT_TRUE(sim->deliverNextBlock());
        ASSERT_TRUE(pumpUntil([&] { return sim->calls("waveInAddBuffer") > adds; }));
    }

    std::vector<Record> records;

private:
    // Held only while the handler appends. Tests read records without it, so they must do that
    // when no delivery can be running.
    std::mutex m_mutex;
};

TEST_F(Recorder, CapturedBlocksArriveInOrderWhileTheFourBlocksCirculate)
{
    TRecorder& recorder = make();
    recorder.Triggered = true;
    ASSERT_TRUE(recorder.StartRecording());
    EXPECT_TRUE(recorder.IsOpen && recorder.Active);
    // The start queues the whole set of four blocks.
    EXPECT_EQ(sim->calls("waveInAddBuffer"), 4);
    EXPECT_EQ(sim->lastInputDevice(), WAVE_MAPPER);
    EXPECT_EQ(sim->lastInputFormat().nSamplesPerSec, 11025u);

    for (int i = 0; i < 10; ++i)
        step();
    // The 4 of the start plus one hand-over for each of the 10 blocks.
    EXPECT_EQ(sim->calls("waveInAddBuffer"), 14);
    // Both indices wrap at four: 14 blocks queued and 10 taken back leave each at 2, so all four
    // blocks are with the device again.
    EXPECT_EQ(recorder.QueueIndex, 14 % 4);
    EXPECT_EQ(recorder.DoneIndex, 10 % 4);

    ASSERT_EQ(records.size(), 10u);
    for (std::size_t b = 0; b < records.size(); ++b) {
        const Record& r = records[b];
        EXPECT_EQ(r.sender, &recorder);
        EXPECT_EQ(r.size, 64);
        EXPECT_FALSE(r.hasRight);
        // The handler runs on the device's thread, so a program's own handler must not assume the
        // main one.
        EXPECT_NE(r.thread, std::this_thread::get_id());
        for (std::size_t i = 0; i < r.size; ++i)
            ASSERT_EQ(r.left[i], signalByte(b * 64 + i)) << "block " << b << " byte " << i;
    }

    // Ten full blocks used offsets 0 to 639, so these ten bytes start at 640, in a block that only
    // the stop brings back.
    ASSERT_TRUE(sim->deliverBytes(10));
    EXPECT_TRUE(recorder.StopRecording());
    ASSERT_EQ(records.size(), 11u) << "the partly filled block of the stop is reported";
    EXPECT_EQ(records[10].size, 10);
    EXPECT_EQ(records[10].left[0], signalByte(640));
    EXPECT_FALSE(recorder.IsOpen || recorder.Active);
    EXPECT_FALSE(sim->hasOpenInput());
    // Gives a hand-over still waiting in the message queue its chance to run; the count must stay
    // where it was.
    ProcessMessages();
    EXPECT_EQ(sim->calls("waveInAddBuffer"), 14) << "a re-queue after the close is dropped";
}

TEST_F(Recorder, ABlockBelowTheTriggerIsHandedBackButNotReported)
{
    // A constant 10 stays under level 200 and reaches level 0, so changing the level alone decides
    // whether the trigger fires.
    sim->setSignal(SimDriver::bufferSignal(std::vector<char>(64, 10)));
    TRecorder& recorder = make();
    recorder.Triggered = false;
    recorder.SetTrigLevel(200);
    ASSERT_TRUE(recorder.StartRecording());
    step();
    EXPECT_TRUE(records.empty());
    // The done index moves on although nothing was reported; otherwise the next block would be
    // looked for in the wrong header.
    EXPECT_EQ(recorder.DoneIndex, 1);
    EXPECT_FALSE(recorder.Triggered);
    recorder.SetTrigLevel(0);
    step();
    EXPECT_TRUE(recorder.Triggered);
    // Only the block that fired is reported; the one held back earlier is not delivered later.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_TRUE(recorder.StopRecording());
}

// Every block the device returns is measured, those the trigger waits on
// too: its peak (32768 full scale) and the samples at either end of the scale.
TEST_F(Recorder, TheInputsLevelIsMeasuredOnEveryBlock)
{
    // Writes each sample low byte first, so -16384 (0xC000) becomes 0x00, 0xC0.
    const auto sixteen = [](std::vector<std::int16_t> samples) {
        std::vector<char> bytes;
        for (const std::int16_t sample : samples)
            bytes.insert(bytes.end(), {static_cast<char>(sample), static_cast<char>(sample >> 8)});
        return bytes;
    };
    // 8-bit samples are unsigned around 128 and scaled by 256: 96 and 160 both lie 32 away, giving
    // 32 * 256 = 8192, and 0 lies 128 away, giving 32768. In the clipped cases two samples of each
    // four are at an end of the scale, which is 32 in a block of 64 samples.
    const struct {
        const char* what;
        TBPS bits;
        std::vector<char> block; // repeated to fill each block
        std::uint16_t peak;
        // Clipped samples add up over a capture, whereas LastPeak describes the latest block.
        std::uint64_t clippedInTwoBlocks;
    } cases[] = {
        {"8-bit silence", TBPS::_8, {char(128)}, 0, 0},
        {"8-bit at a quarter", TBPS::_8, {char(96), char(160), char(128), char(140)}, 8192, 0},
        {"8-bit clipped both ways",
         TBPS::_8,
         {char(0), char(255), char(128), char(128)},
         32768,
         2 * 32},
        {"16-bit at half", TBPS::_16, sixteen({-16384, 16384, 0, 100}), 16384, 0},
        {"16-bit clipped", TBPS::_16, sixteen({-32768, -32768, 0, 0}), 32768, 2 * 32},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Holds a reference to the current case, and is replaced further down before the loop
        // moves on. Using the offset keeps the pattern running across block borders.
        sim->setSignal([&c](char* dst, std::size_t bytes, std::uint64_t offset) {
            for (std::size_t i = 0; i < bytes; ++i)
                dst[i] = c.block[(offset + i) % c.block.size()];
        });
        TRecorder& recorder = make();
        recorder.SetBitsPerSample(c.bits);
        // Waiting for a level no block reaches.
        recorder.Triggered = false;
        // No byte exceeds 255, and the highest 16-bit sample used is 16384, so the trigger keeps
        // waiting and the measuring has to work without it.
        recorder.SetTrigLevel(c.bits == TBPS::_8 ? 256 : 32000);
        ASSERT_TRUE(recorder.StartRecording());
        step();
        step();
        EXPECT_EQ(recorder.LastPeak(), c.peak);
        EXPECT_EQ(recorder.ClippedSamples(), c.clippedInTwoBlocks);
        EXPECT_TRUE(records.empty());
        EXPECT_TRUE(recorder.StopRecording());
        // The next capture counts anew.
        sim->setSignal(
            [](char* dst, std::size_t bytes, std::uint64_t) { std::memset(dst, 0x40, bytes); });
        // Bytes of 0x40 are 64 in 8 bits and 0x4040 = 16448 in 16 bits, neither at an end of the
        // scale, so a count other than 0 would be left over from the first capture.
        ASSERT_TRUE(recorder.StartRecording());
        step();
        EXPECT_EQ(recorder.ClippedSamples(), 0u);
        EXPECT_TRUE(recorder.StopRecording());
        delete &audio();
    }
}

TEST_F(Recorder, TriggerTest)
{
    TRecorder& recorder = make();
    // The level is taken as a signed 16-bit number: 32768 becomes -32768, which even a byte of 0
    // reaches, and 0xFF00 becomes -256. 8-bit samples are compared by their plain value from 0 to
    // 255. 16-bit samples are compared with their sign and not by loudness, so -32768 and -1000
    // stay below level 100.
    struct Case {
        TBPS bits;
        std::uint16_t level;
        std::vector<unsigned char> block;
        bool fires;
    } cases[] = {
        {TBPS::_8, 0, {0}, true},
        {TBPS::_8, 128, {10, 127, 128}, true},
        {TBPS::_8, 128, {10, 127, 0}, false},
        {TBPS::_8, 256, {255, 255}, false},
        {TBPS::_8, 32767, {255}, false},
        {TBPS::_8, 32768, {0}, true},
        {TBPS::_16, 1000, {0xE8, 0x03}, true},             // 1000
        {TBPS::_16, 1000, {0xE7, 0x03}, false},            // 999
        {TBPS::_16, 100, {0x00, 0x80, 0x18, 0xFC}, false}, // loud negatives
        {TBPS::_16, 32768, {0x00, 0x80}, true},            // -32768 reaches -32768
        {TBPS::_16, 0xFF00, {0x00, 0x80, 0x00, 0xFF}, true},
        {TBPS::_16, 0, {0x00}, false}, // one byte: no whole sample
        {TBPS::_8, 0, {}, false},
    };
    for (const Case& c : cases) {
        recorder.SetBitsPerSample(c.bits);
        recorder.SetTrigLevel(c.level);
        recorder.Triggered = false;
        EXPECT_EQ(recorder.CheckTrigger(reinterpret_cast<const char*>(c.block.data()),
                                        static_cast<std::uint16_t>(c.block.size())),
                  c.fires)
            << "level " << c.level << " size " << c.block.size();
        // Firing is remembered in Triggered, so one block that reaches the level opens the way for
        // those after it.
        EXPECT_EQ(recorder.Triggered, c.fires);
    }
    recorder.Triggered = true;
    // A null block of size 0 can be passed here because the flag is tested before the data.
    EXPECT_TRUE(recorder.CheckTrigger(nullptr, 0)) << "once triggered, blocks are not examined";
}

TEST_F(Recorder, SplitBufferDeinterleavesInPlace)
{
    TRecorder& recorder = make();
    // Samples move in whole frames: at 8 bits {1, 2, 3} gives 1 to the left and 2 to the right,
    // and the odd byte is in neither.
    struct Case {
        TBPS bits;
        std::vector<char> block, left, right;
    } cases[] = {
        {TBPS::_8, {1, 2, 3, 4, 5, 6}, {1, 3, 5}, {2, 4, 6}},
        {TBPS::_8, {1, 2, 3}, {1}, {2}},
        {TBPS::_16, {1, 2, 3, 4, 5, 6, 7, 8}, {1, 2, 5, 6}, {3, 4, 7, 8}},
        {TBPS::_16, {1, 2, 3}, {}, {}},
        {TBPS::_8, {1}, {}, {}},
    };
    for (const Case& c : cases) {
        recorder.SetBitsPerSample(c.bits);
        std::vector<char> block = c.block;
        std::vector<char> right(block.size(), 0);
        auto count = static_cast<std::uint16_t>(block.size());
        // count is passed by reference and comes back halved, as the size of one channel. The left
        // channel is packed to the front of the same block, and the right goes into the second
        // buffer.
        recorder.SplitBuffer(block.data(), right.data(), count);
        // Plain integer division of the byte count, whatever the sample width: 3 bytes give 1.
        EXPECT_EQ(count, block.size() / 2);
        EXPECT_EQ(std::vector<char>(block.begin(), block.begin() + c.left.size()), c.left);
        EXPECT_EQ(std::vector<char>(right.begin(), right.begin() + c.right.size()), c.right);
    }
}

TEST_F(Recorder, StereoSplitReachesTheEventButNotTheBlockCount)
{
    TRecorder& recorder = make();
    recorder.SetChannels(TChannels::Stereo);
    recorder.SetSplitChannels(true);
    recorder.Triggered = true;
    ASSERT_TRUE(recorder.StartRecording());
    step();
    ASSERT_EQ(records.size(), 1u);
    const Record& r = records[0];
    ASSERT_TRUE(r.hasRight);
    // 64 stereo frames of 8 bits are 128 bytes on the device; after the split OnRecord gets 64 for
    // each channel.
    ASSERT_EQ(r.size, 64);
    for (std::size_t j = 0; j < 64; ++j) {
        EXPECT_EQ(r.left[j], signalByte(2 * j));
        EXPECT_EQ(r.right[j], signalByte(2 * j + 1));
    }
    // One device block was used up, though it was reported as two channels.
    EXPECT_EQ(recorder.DoneIndex, 1);
    EXPECT_TRUE(recorder.StopRecording());
}

TEST_F(Recorder, WindowRouteRunsTheDataStepsWithTheComponentAsSender)
{
    TRecorder& recorder = make();
    recorder.Triggered = true;
    // No device is open here; the messages go straight to the component's window. Data that
    // arrives before the open message is ignored because Active is still false.
    SendMessageA(audio().DeviceWindow->handle(), MM_WIM_DATA, 0, 0);
    EXPECT_TRUE(records.empty()) << "inactive";
    SendMessageA(audio().DeviceWindow->handle(), MM_WIM_OPEN, 0, 0);
    EXPECT_TRUE(recorder.Active);
    // Fills in what a driver would have written. Header 0 is the one the done index points at.
    recorder.Headers[0]->dwBytesRecorded = 5;
    SendMessageA(audio().DeviceWindow->handle(), MM_WIM_DATA, 0, 0);
    ASSERT_EQ(records.size(), 1u);
    // On this route the sender is the component, while blocks delivered by the driver name the
    // recorder.
    EXPECT_EQ(records[0].sender, &audio());
    EXPECT_EQ(records[0].size, 5);
    EXPECT_EQ(recorder.DoneIndex, 1);
    SendMessageA(audio().DeviceWindow->handle(), MM_WIM_CLOSE, 0, 0);
    EXPECT_FALSE(recorder.Active);
}

TEST_F(Recorder, WithoutABufferSetTheOpenIsRefusedAndNoHeaderTouched)
{
    sim->setInputDevices(0);
    TRecorder& recorder = make();
    // Leaves the recorder with no blocks and no format record, so the start has to fail before a
    // header is prepared.
    recorder.FreeBuffers();
    EXPECT_FALSE(recorder.StartRecording());
    EXPECT_EQ(audio().LastError, "Could not open the input device for recording:  An invalid "
                                 "parameter was passed to the sound device.");
    EXPECT_FALSE(recorder.IsOpen);
    EXPECT_EQ(sim->calls("waveInPrepareHeader"), 0);

    sim->setInputDevices(1);
    // Makes the allocation fail part way, which leaves an incomplete set of buffers.
    failAllocation(5);
    recorder.AllocateBuffers();
    EXPECT_FALSE(recorder.StartRecording());
    // rfind with position 0 can match only at the very start, so this checks the prefix and leaves
    // the rest of the message open.
    EXPECT_EQ(audio().LastError.rfind("Could not open the input device for recording:  ", 0), 0u);
    // The first start's open, without a format record, was refused by the
    // service before the driver too.
    EXPECT_EQ(sim->calls("waveInOpen"), 0) << "an incomplete set never reaches the driver";
}

TEST_F(Recorder, FailuresOfTheStart)
{
    const std::string busy = errorText(MMSYSERR_ALLOCATED);
    struct Fault {
        const char* service;
        // Calls of the service that still succeed before the failing one: 2 makes the third call
        // fail.
        int skip;
    };
    // A failed start undoes its steps. If the undoing works the device is closed and the first
    // error stays; if it fails too, the device remains open. A refused reset or close then
    // replaces the message, while a refused unprepare leaves the first one in place.
    struct Case {
        std::vector<Fault> faults;
        std::string message;
        bool open;
    } cases[] = {
        {{{"waveInOpen", 0}}, "Could not open the input device for recording:  " + busy, false},
        {{{"waveInPrepareHeader", 2}}, "Error preparing header for recording:  " + busy, false},
        {{{"waveInPrepareHeader", 0}, {"waveInUnprepareHeader", 0}},
         "Error preparing header for recording:  " + busy,
         true},
        {{{"waveInAddBuffer", 0}}, "Error adding next input buffer", false},
        {{{"waveInAddBuffer", 2}}, "Error adding next input buffer", false},
        {{{"waveInStart", 0}}, "Error starting wave record:  " + busy, false},
        {{{"waveInStart", 0}, {"waveInReset", 0}}, "Error in waveInReset", true},
        {{{"waveInStart", 0}, {"waveInClose", 0}}, "Error closing input device", true},
    };
    for (const Case& c : cases) {
        // A new driver for each case, installed before the component is made, starts the call
        // counts and pending faults from nothing.
        sim = std::make_shared<SimDriver>();
        installWaveDriver(sim);
        TRecorder& recorder = make();
        for (const Fault& f : c.faults)
            sim->failNext(f.service, MMSYSERR_ALLOCATED, 1, f.skip);
        EXPECT_FALSE(recorder.StartRecording()) << c.message;
        EXPECT_EQ(audio().LastError, c.message);
        EXPECT_EQ(recorder.IsOpen, c.open) << c.message;
        EXPECT_EQ(sim->hasOpenInput(), c.open) << c.message;
        if (!c.open) {
            EXPECT_FALSE(recorder.Active);
        }
        // Triggered is not set in this test. Where it is set, a block that a failed start gives
        // back empty does get reported, as EmptyBlockFromAFailedStartIsReportedButNotHandedBack
        // shows.
        EXPECT_TRUE(records.empty());
        delete &audio();
        EXPECT_FALSE(sim->hasOpenInput()) << "the destructor closes what a failure left open";
    }
}

TEST_F(Recorder, RefusedOpenLeavesTheIndicesAtZero)
{
    TRecorder& recorder = make();
    // Values left by an earlier capture would make the next one begin in the middle of the set, so
    // the start must clear them before it tries the open.
    recorder.QueueIndex = 3;
    recorder.DoneIndex = 2;
    sim->failNext("waveInOpen", MMSYSERR_BADDEVICEID);
    EXPECT_FALSE(recorder.StartRecording());
    EXPECT_EQ(recorder.QueueIndex, 0);
    EXPECT_EQ(recorder.DoneIndex, 0);
    EXPECT_EQ(sim->calls("waveInAddBuffer"), 0);
}

TEST_F(Recorder, FailuresOfTheClose)
{
    const std::string busy = errorText(MMSYSERR_ALLOCATED);
    struct Case {
        const char* service;
        std::string message;
    } cases[] = {
        {"waveInReset", "Error in waveInReset"},
        {"waveInUnprepareHeader", "Error in waveInUnprepareHeader " + busy},
        {"waveInClose", "Error closing input device"},
    };
    for (const Case& c : cases) {
        TRecorder& recorder = make();
        ASSERT_TRUE(recorder.StartRecording());
        // The fault applies to one call, so the first stop meets it and the second runs through.
        sim->failNext(c.service, MMSYSERR_ALLOCATED);
        EXPECT_FALSE(recorder.StopRecording());
        EXPECT_EQ(audio().LastError, c.message);
        // The recorder stays open after a failed close step, which is what lets a later stop try
        // again instead of reporting it closed.
        EXPECT_TRUE(recorder.IsOpen);
        EXPECT_TRUE(sim->hasOpenInput());
        EXPECT_TRUE(recorder.StopRecording()) << "a later stop tries again: " << c.service;
        EXPECT_FALSE(recorder.IsOpen || sim->hasOpenInput());
        delete &audio();
    }
}

TEST_F(Recorder, StopOnAClosedRecorderAnswersTrue)
{
    TRecorder& recorder = make();
    audio().LastError = "earlier failure";
    EXPECT_TRUE(recorder.StopRecording());
    // The note replaces the earlier message even though the call answers true, so LastError alone
    // does not tell a failure.
    EXPECT_EQ(audio().LastError, "Recorder already closed");
    EXPECT_TRUE(recorder.StartRecording());
    EXPECT_EQ(audio().LastError, "Recorder already closed") << "success never clears it";
    EXPECT_TRUE(recorder.StopRecording());
}

TEST_F(Recorder, RefusedRequeueStopsTheRecording)
{
    TRecorder& recorder = make();
    recorder.Triggered = true;
    ASSERT_TRUE(recorder.StartRecording());
    // Set after the start, so the four first hand-overs succeed and the refusal meets the block
    // that is handed back.
    sim->failNext("waveInAddBuffer", MMSYSERR_NOMEM);
    ASSERT_TRUE(sim->deliverNextBlock());
    ASSERT_TRUE(pumpUntil([&] { return !recorder.IsOpen; }));
    EXPECT_EQ(audio().LastError, "Error adding input buffer " + errorText(MMSYSERR_NOMEM));
    EXPECT_FALSE(recorder.Active);
    EXPECT_FALSE(sim->hasOpenInput());
    // The block was reported before its hand-over was refused, so its data is not lost with the
    // recording.
    EXPECT_EQ(records.size(), 1u);
}

TEST_F(Recorder, LostDeviceEndsTheTakeAfterTheDataSoFar)
{
    TRecorder& recorder = make();
    recorder.Triggered = true;
    ASSERT_TRUE(recorder.StartRecording());
    step();
    // 20 bytes leave the second block partly filled when the device goes; they follow the 64 of
    // the first, hence offset 64 below.
    ASSERT_TRUE(sim->deliverBytes(20));
    ASSERT_TRUE(sim->loseInput());
    ASSERT_TRUE(pumpUntil([&] { return !recorder.IsOpen; }));
    EXPECT_EQ(audio().LastError, "Error adding input buffer " + errorText(MMSYSERR_NODRIVER));
    // At least two, because the blocks still waiting may come back empty and be reported as well.
    ASSERT_GE(records.size(), 2u);
    EXPECT_EQ(records[1].size, 20);
    EXPECT_EQ(records[1].left[0], signalByte(64));
    EXPECT_FALSE(sim->hasOpenInput());
}

TEST_F(Recorder, LossJustAfterAFullBlockStillEndsTheTake)
{
    // The 64 bytes fill one block exactly and the next has nothing in it, so the loss does not
    // come with a partly filled block.
    sim->setHoldFullBlocks(true);
    TRecorder& recorder = make();
    recorder.Triggered = true;
    ASSERT_TRUE(recorder.StartRecording());
    ASSERT_TRUE(sim->deliverBytes(64));
    ASSERT_TRUE(sim->loseInput());
    ASSERT_TRUE(pumpUntil([&] { return !recorder.IsOpen; }));
    EXPECT_EQ(audio().LastError, "Error adding input buffer " + errorText(MMSYSERR_NODRIVER));
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records[0].size, 64);
}

TEST_F(Recorder, InputLostOnTheWayIsReportedAtTheStopAndTheTakeGoesOn)
{
    struct Case {
        const char* name;
        std::function<void(SimDriver&)> loss;
        // In 8-bit mono a frame is one byte. 13230 / 11025 is 1.2 s, and 100 + 120 = 220 frames
        // are just under 20 ms, which the message rounds.
        std::uint64_t lost; // sample frames at 11025 Hz
        DWORD causes;
        std::string message;
    } cases[] = {
        {"healthy", [](SimDriver&) {}, 0, 0, "earlier failure"},
        {"overrun", [](SimDriver& sim) { ASSERT_TRUE(sim.dropInput(13230, inputLossOverrun)); },
         13230, inputLossOverrun,
         "Input lost: 1.2 s of sound did not reach the recorder (device overrun)"},
        {"dropped upstream, twice",
         [](SimDriver& sim) {
             ASSERT_TRUE(sim.dropInput(100, inputLossDropped));
             ASSERT_TRUE(sim.dropInput(120, inputLossDropped));
         },
         220, inputLossDropped,
         "Input lost: 20 ms of sound did not reach the recorder (missing from what the device "
         "delivered)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Deleting at the top of the loop, not at its end, keeps the last case's component alive
        // for the check after the loop.
        delete owner->Audio1;
        records.clear();
        TRecorder& recorder = make();
        // A marker: the healthy case must leave it untouched, the others must replace it.
        audio().LastError = "earlier failure";
        recorder.Triggered = true;
        ASSERT_TRUE(recorder.StartRecording());
        step();
        c.loss(*sim);
        step();
        EXPECT_TRUE(recorder.StopRecording()) << "the stop itself succeeded";
        EXPECT_EQ(recorder.LostSamples(), c.lost);
        EXPECT_EQ(recorder.LossCauses(), c.causes);
        EXPECT_EQ(audio().LastError, c.message);
        ASSERT_EQ(records.size(), 2u) << "the take went on";
        // The input continues behind the gap: after 64 bytes and 13230 lost ones the next block
        // starts at offset 13294.
        EXPECT_EQ(records[1].left[0], signalByte(64 + c.lost));
    }
    TRecorder& recorder = *audio().Recorder;
    ASSERT_TRUE(recorder.StartRecording());
    EXPECT_TRUE(recorder.StopRecording());
    EXPECT_EQ(recorder.LostSamples(), 0u) << "each capture counts afresh";
}

TEST_F(Recorder, ASleepDuringTheTakeIsReportedAsAGapAtTheStop)
{
    using std::chrono::milliseconds;
    using std::chrono::seconds;
    // Only sleep between start and stop counts. With 30 s before the start and 725 s during it the
    // driver's total goes from 30 to 755, and the difference, 12 min 5 s, is reported. A
    // difference of 400 ms is treated as none. When input was lost as well, the two messages are
    // joined, the loss first.
    struct Case {
        const char* name;
        std::chrono::nanoseconds before, during; // asleep before the start, and during it
        bool lose;                               // input lost as well
        milliseconds asleep;
        std::string message;
    } cases[] = {
        {"none", seconds(0), seconds(0), false, milliseconds(0), "earlier failure"},
        {"twelve minutes", seconds(30), seconds(725), false, seconds(725),
         "The machine was asleep for 12 min 5 s during the take: that time was not recorded"},
        {"before the start only", seconds(90), seconds(0), false, milliseconds(0),
         "earlier failure"},
        {"the clocks' rounding", seconds(0), milliseconds(400), false, milliseconds(0),
         "earlier failure"},
        {"with input lost", seconds(0), seconds(3), true, seconds(3),
         "Input lost: 20 ms of sound did not reach the recorder (missing from what the device "
         "delivered). The machine was asleep for 3.0 s during the take: that time was not "
         "recorded"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        delete owner->Audio1;
        TRecorder& recorder = make();
        audio().LastError = "earlier failure";
        recorder.Triggered = true;
        // The total is set before the start, because the recorder measures from its value at that
        // moment.
        sim->setTimeAsleep(c.before);
        ASSERT_TRUE(recorder.StartRecording());
        step();
        sim->setTimeAsleep(c.before + c.during);
        if (c.lose) {
            ASSERT_TRUE(sim->dropInput(220, inputLossDropped));
        }
        step();
        EXPECT_TRUE(recorder.StopRecording()) << "the stop itself succeeded";
        EXPECT_EQ(recorder.TimeAsleep(), c.asleep);
        EXPECT_EQ(audio().LastError, c.message);
    }
}

TEST_F(Recorder, TheLossBelongsToTheCaptureItHappenedIn)
{
    TRecorder& recorder = make();
    recorder.Triggered = true;
    ASSERT_TRUE(recorder.StartRecording());
    step();
    ASSERT_TRUE(sim->dropInput(13230, inputLossOverrun));
    step();
    EXPECT_TRUE(recorder.StopRecording());
    EXPECT_EQ(audio().LastError.rfind("Input lost: 1.2 s ", 0), 0u) << audio().LastError;
    // Every later stop finds the recorder closed, and says so.
    EXPECT_TRUE(recorder.StopRecording());
    EXPECT_EQ(audio().LastError, "Recorder already closed");
    // A stop on a closed recorder changes the message only; the loss figures stay readable until
    // the next start.
    EXPECT_EQ(recorder.LossCauses(), DWORD(inputLossOverrun)) << "the capture's figures stay";
    // A start that fails describes no capture: nothing was lost in it.
    sim->failNext("waveInOpen", MMSYSERR_ALLOCATED);
    EXPECT_FALSE(recorder.StartRecording());
    // The start clears the figures even though the open is refused, so they cannot be taken for
    // those of the failed attempt.
    EXPECT_EQ(recorder.LostSamples(), 0u);
    EXPECT_EQ(recorder.LossCauses(), 0u);
    EXPECT_TRUE(recorder.StopRecording());
    EXPECT_EQ(audio().LastError, "Recorder already closed");
}

TEST_F(Recorder, AHandOverRefusedWhileTheStopDrainsIsTheStopsFailure)
{
    TRecorder& recorder = make();
    recorder.Triggered = true;
    ASSERT_TRUE(recorder.StartRecording());
    // More input waits in the device than the four blocks hold: the stop
    // hands blocks back for the rest, and the device refuses the first.
    ASSERT_TRUE(sim->bufferInput(4 * 64 + 30));
    sim->failNext("waveInAddBuffer", MMSYSERR_NODRIVER);
    EXPECT_FALSE(recorder.StopRecording());
    EXPECT_EQ(audio().LastError, "Error adding input buffer " + errorText(MMSYSERR_NODRIVER));
    // Unlike a refused reset, unprepare or close, this failure still leaves the device closed, so
    // there is nothing to retry.
    EXPECT_FALSE(recorder.IsOpen || recorder.Active);
    EXPECT_FALSE(sim->hasOpenInput());
    EXPECT_EQ(records.size(), 4u) << "the blocks filled before the refusal are in the take";
    EXPECT_TRUE(recorder.StopRecording()) << "a later stop finds it closed";
    EXPECT_EQ(audio().LastError, "Recorder already closed");
}

TEST_F(Recorder, TheStopWaitsForBlocksTheDeviceReturnsAfterItsReset)
{
    sim->setReturnBlocksLate(true);
    TRecorder& recorder = make();
    recorder.Triggered = true;
    ASSERT_TRUE(recorder.StartRecording());
    step();
    ASSERT_TRUE(sim->deliverBytes(10));
    // The device gives the blocks back once the reset has returned.
    bool returned = false;
    // Needs its own thread, since the main one is inside StopRecording until the blocks are back.
    // The result is read after join.
    std::thread device([&] { returned = sim->returnHeldBlocks(); });
    EXPECT_TRUE(recorder.StopRecording()) << audio().LastError;
    device.join();
    EXPECT_TRUE(returned);
    EXPECT_FALSE(recorder.IsOpen || sim->hasOpenInput());
    ASSERT_EQ(records.size(), 2u) << "the partly filled block is in the take";
    EXPECT_EQ(records[1].size, 10);
    EXPECT_EQ(records[1].left[0], signalByte(64));
}

TEST_F(Recorder, BlocksThatNeverComeBackFailTheStopAndALaterStopClosesTheDevice)
{
    sim->setReturnBlocksLate(true);
    TRecorder& recorder = make();
    recorder.Triggered = true;
    ASSERT_TRUE(recorder.StartRecording());
    step();
    EXPECT_FALSE(recorder.StopRecording());
    // All four are out: the step handed its block back before the stop began.
    EXPECT_EQ(audio().LastError,
              "Error in waveInReset: 4 blocks did not come back from the device");
    EXPECT_TRUE(recorder.IsOpen);
    EXPECT_TRUE(sim->hasOpenInput()) << "the blocks are still the device's";
    // A header may not be unprepared while the device still owns its block, so the stop has to end
    // before that step.
    EXPECT_EQ(sim->calls("waveInUnprepareHeader"), 0);
    // They come back at last: the next stop closes.
    ASSERT_TRUE(sim->returnHeldBlocks());
    EXPECT_TRUE(recorder.StopRecording()) << audio().LastError;
    EXPECT_FALSE(recorder.IsOpen || sim->hasOpenInput());
}

TEST_F(Recorder, ADeviceLostBeforeItsFirstByteIsReportedAtTheStop)
{
    TRecorder& recorder = make();
    recorder.Triggered = true;
    ASSERT_TRUE(recorder.StartRecording());
    // 22050 frames at 11025 a second make the 2.0 s in the message.
    ASSERT_TRUE(sim->loseInput(22050));
    for (const Record& r : records)
        EXPECT_EQ(r.size, 0) << "the blocks came back empty";
    // The stop itself worked, so it answers true; the loss is told by LastError and the two loss
    // figures.
    EXPECT_TRUE(recorder.StopRecording());
    EXPECT_EQ(recorder.LostSamples(), 22050u);
    EXPECT_EQ(recorder.LossCauses(), inputLossNoInput);
    EXPECT_EQ(audio().LastError, "Input lost: 2.0 s of sound did not reach the recorder (the "
                                 "device delivered nothing before it was lost)");
}

TEST_F(Recorder, ABlockThatDoesNotFitIn16BitsOrHoldsNothingIsRefusedBeforeTheDevice)
{
    // Block sizes are 16-bit: 16384 frames of 4 bytes are 65536, one more than fits, and would
    // wrap to 0. The check therefore has to be made on the full product before a size is stored.
    struct Case {
        TBPS bits;
        TChannels channels;
        std::uint16_t samples;
        std::string reason;
    } cases[] = {
        {TBPS::_16, TChannels::Stereo, 16384,
         "a block of 16384 sample frames of 4 bytes is 65536 bytes, more than the 65535 a block "
         "holds"},
        {TBPS::_16, TChannels::Mono, 40000,
         "a block of 40000 sample frames of 2 bytes is 80000 bytes, more than the 65535 a block "
         "holds"},
        {TBPS::_8, TChannels::Mono, 0, "a block of 0 sample frames holds nothing"},
    };
    for (const Case& c : cases) {
        TRecorder& recorder = make();
        recorder.SetBitsPerSample(c.bits);
        recorder.SetChannels(c.channels);
        recorder.SetNoSamples(c.samples);
        EXPECT_FALSE(recorder.StartRecording());
        EXPECT_EQ(audio().LastError, "Could not open the input device for recording: " + c.reason);
        EXPECT_FALSE(recorder.IsOpen);
        EXPECT_EQ(sim->calls("waveInOpen"), 0) << "no device is opened";
        delete &audio();
    }
}

TEST_F(Recorder, DestructionAfterAFailedStopReleasesTheDeviceBeforeItsBlocks)
{
    TRecorder& recorder = make();
    ASSERT_TRUE(recorder.StartRecording());
    // The fault is left pending for the stop that the destructor makes. Even when that reset fails
    // the device must be closed before the blocks are freed, or it would go on writing into
    // released memory.
    sim->failNext("waveInReset", MMSYSERR_ERROR);
    delete &audio();
    EXPECT_FALSE(sim->hasOpenInput()) << "no device keeps blocks that were released";
}

TEST_F(Recorder, StartingAnOpenRecorderMeetsABlockTheDriverHolds)
{
    TRecorder& recorder = make();
    ASSERT_TRUE(recorder.StartRecording());
    // The second start fails at a block the driver still has from the first, and undoing it closes
    // the device, so the running capture ends as well.
    EXPECT_FALSE(recorder.StartRecording());
    EXPECT_EQ(audio().LastError, "Error adding next input buffer");
    EXPECT_FALSE(recorder.IsOpen);
    EXPECT_FALSE(sim->hasOpenInput());
}

TEST_F(Recorder, EmptyBlockFromAFailedStartIsReportedButNotHandedBack)
{
    TRecorder& recorder = make();
    recorder.Triggered = true;
    sim->failNext("waveInStart", MMSYSERR_NOMEM);
    EXPECT_FALSE(recorder.StartRecording());
    // One block only: the start queues the first, then calls waveInStart, and queues the others
    // after that succeeded.
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0].size, 0);
    // The empty block does not move the done index, and pumping afterwards adds no further
    // hand-over.
    EXPECT_EQ(recorder.DoneIndex, 0);
    ProcessMessages();
    EXPECT_EQ(sim->calls("waveInAddBuffer"), 1);
}

TEST_F(Recorder, StopWaitsForADataNotificationUnderWay)
{
    TRecorder& recorder = make();
    recorder.Triggered = true;
    std::mutex mutex;
    std::condition_variable changed;
    bool entered = false, released = false;
    std::atomic<bool> resetBeforeRelease{false};
    // Holds the device's thread inside the notification until released is set, so the stop meets a
    // delivery that is still running.
    audio().OnRecord = [&](TObject*, char*, char*, std::uint16_t) {
        std::unique_lock lock(mutex);
        entered = true;
        changed.notify_all();
        changed.wait(lock, [&] { return released; });
    };
    ASSERT_TRUE(recorder.StartRecording());
    std::thread driver([&] { sim->deliverNextBlock(); });
    {
        std::unique_lock lock(mutex);
        // The stop must not begin before the handler has been entered, or there would be nothing
        // for it to wait for.
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return entered; }));
    }
    std::thread releaser([&] {
        // The call of endWaveInput marks that the stop has begun; the main thread cannot signal
        // it, being inside StopRecording.
        while (sim->calls("endWaveInput") == 0)
            std::this_thread::yield();
        // The stop began: give a stop that does not wait the chance to reach
        // the reset.
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(300);
        while (sim->calls("waveInReset") == 0 && std::chrono::steady_clock::now() < deadline)
            std::this_thread::yield();
        // Sampled before the handler is let go. Once released is set a reset is allowed, and its
        // count would prove nothing.
        resetBeforeRelease = sim->calls("waveInReset") > 0;
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    });
    EXPECT_TRUE(recorder.StopRecording());
    releaser.join();
    driver.join();
    // Read after both threads are joined, so the value is final.
    EXPECT_FALSE(resetBeforeRelease);
}

} // namespace
