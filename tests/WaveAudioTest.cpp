/*
 * Drives the waveIn and waveOut calls against a simulated driver and checks their return codes,
 * header flags and notifications. The fixture swaps the simulator in before a test and restores
 * the earlier driver afterwards. A test opens a device, prepares and queues blocks, then has the
 * simulator fill, finish or lose them. Input notifications arrive through a callback on another
 * thread and are collected under a mutex, while output notifications reach a window and need the
 * message loop to run. A block must be prepared before it is queued, and a handle closes once no
 * block is queued on it.
 */
#include "services/WaveAudio.h"
#include "services/MessageWindow.h"
#include "sim/SimDriver.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace
{

// Collects what an input device reports. The callback runs on a thread other than the test's, so
// it fills the fields with the mutex held.
struct Notifications {
    std::mutex mutex;
    std::vector<UINT> messages;
    std::vector<DWORD> bytes;
    std::thread::id thread;

    // The instance value is the address that open() passed, which is how a static function finds
    // its object. The object must therefore outlive the open handle.
    static void callback(HWAVEIN, UINT msg, DWORD_PTR instance, DWORD_PTR param1, DWORD_PTR)
    {
        auto* self = reinterpret_cast<Notifications*>(instance);
        std::lock_guard lock(self->mutex);
        self->messages.push_back(msg);
        self->thread = std::this_thread::get_id();
        // Just WIM_DATA carries a header in param1; reading one for WIM_OPEN or WIM_CLOSE would
        // follow a pointer that is not there. The count is copied now because the header can be
        // queued again later.
        if (msg == WIM_DATA)
            self->bytes.push_back(reinterpret_cast<WAVEHDR*>(param1)->dwBytesRecorded);
    }
    // Returns a copy made under the lock, so the caller can compare it while the callback goes on
    // appending.
    std::vector<UINT> seen()
    {
        std::lock_guard lock(mutex);
        return messages;
    }
};

// One channel of 8 bits makes a frame of 1 byte, so 8000 frames a second are 8000 bytes a second,
// and a 100-byte block lasts 12.5 ms.
constexpr WAVEFORMATEX mono8k{WAVE_FORMAT_PCM, 1, 8000, 8000, 1, 8, 0};

// Each test gets a fresh fixture, so call counts, header flags and collected notifications never
// carry over from one test to the next.
class WaveAudio : public ::testing::Test
{
protected:
    // installWaveDriver hands back the driver it replaces; it is kept so that TearDown can put it
    // back for whatever runs next.
    void SetUp() override { previous = installWaveDriver(sim); }
    void TearDown() override { installWaveDriver(previous); }

    // Uses EXPECT rather than ASSERT because a function that returns a value cannot hold an
    // ASSERT; after a failed open the test goes on with the handle as it stands.
    HWAVEIN open(const WAVEFORMATEX& format = mono8k)
    {
        HWAVEIN handle = nullptr;
        EXPECT_EQ(waveInOpen(&handle, WAVE_MAPPER, &format,
                             reinterpret_cast<DWORD_PTR>(&Notifications::callback),
                             reinterpret_cast<DWORD_PTR>(&notes), CALLBACK_FUNCTION),
                  MMSYSERR_NOERROR);
        return handle;
    }

    std::shared_ptr<SimDriver> sim = std::make_shared<SimDriver>();
    std::shared_ptr<WaveDriver> previous;
    Notifications notes;
    char data[2][100];
    // Both headers start with no flags set, hence unprepared, and each points at its own 100-byte
    // row of data.
    WAVEHDR headers[2]{{data[0], 100, 0, 0, 0, 0, nullptr, 0},
                       {data[1], 100, 0, 0, 0, 0, nullptr, 0}};
};

TEST_F(WaveAudio, OpenRefusesWhatNoDeviceCouldPlay)
{
    // Each case breaks one thing. Three channels of 8 bits do give 3-byte frames and 24000 bytes a
    // second, so the channel count alone is at fault; two such channels need 2-byte frames, so a
    // block align of 1 contradicts them. UINT(-5) is a huge device number that must not pass for
    // WAVE_MAPPER, which is UINT(-1).
    struct Case {
        WAVEFORMATEX format;
        UINT device;
        MMRESULT expected;
    } cases[] = {
        {{WAVE_FORMAT_PCM, 3, 8000, 24000, 3, 8, 0}, WAVE_MAPPER, WAVERR_BADFORMAT},
        {{WAVE_FORMAT_PCM, 1, 8000, 8000, 1, 12, 0}, WAVE_MAPPER, WAVERR_BADFORMAT},
        {{2, 1, 8000, 8000, 1, 8, 0}, WAVE_MAPPER, WAVERR_BADFORMAT},
        {{WAVE_FORMAT_PCM, 2, 8000, 8000, 1, 8, 0}, WAVE_MAPPER, WAVERR_BADFORMAT},
        {mono8k, 1, MMSYSERR_BADDEVICEID},
        {mono8k, UINT(-5), MMSYSERR_BADDEVICEID},
    };
    for (const Case& c : cases) {
        HWAVEIN handle = nullptr;
        EXPECT_EQ(waveInOpen(&handle, c.device, &c.format, 0, 0, CALLBACK_FUNCTION), c.expected);
        EXPECT_FALSE(sim->hasOpenInput());
    }
    HWAVEIN handle = nullptr;
    EXPECT_EQ(waveInOpen(&handle, 0, nullptr, 0, 0, CALLBACK_FUNCTION), MMSYSERR_INVALPARAM);
    EXPECT_EQ(waveInOpen(&handle, 0, &mono8k, 0, 0, CALLBACK_WINDOW), MMSYSERR_INVALFLAG);
}

TEST_F(WaveAudio, SecondOpenOfADeviceIsRefusedAsBusy)
{
    // The first open goes through WAVE_MAPPER and the second names device 0, so the busy answer
    // also shows that the mapper chose device 0.
    HWAVEIN first = open();
    HWAVEIN second = nullptr;
    EXPECT_EQ(waveInOpen(&second, 0, &mono8k, 0, 0, CALLBACK_FUNCTION), MMSYSERR_ALLOCATED);
    EXPECT_EQ(waveInClose(first), MMSYSERR_NOERROR);
}

TEST_F(WaveAudio, HeaderRulesAndStaleHandles)
{
    HWAVEIN handle = open();
    EXPECT_EQ(waveInAddBuffer(handle, &headers[0], sizeof(WAVEHDR)), WAVERR_UNPREPARED);
    EXPECT_EQ(waveInPrepareHeader(handle, &headers[0], 32), MMSYSERR_INVALPARAM);
    EXPECT_EQ(waveInUnprepareHeader(handle, &headers[1], sizeof(WAVEHDR)), MMSYSERR_NOERROR)
        << "unpreparing a header never prepared succeeds";
    WAVEHDR empty{data[1], 0, 0, 0, 0, 0, nullptr, 0};
    EXPECT_EQ(waveInPrepareHeader(handle, &empty, sizeof(WAVEHDR)), MMSYSERR_INVALPARAM)
        << "a block that holds nothing could never be filled";
    // Starts at 1 and 1 so that the zeros below prove the call wrote both fields.
    InputLoss loss{1, 1};
    EXPECT_EQ(waveInputLoss(handle, nullptr), MMSYSERR_INVALPARAM);
    EXPECT_EQ(waveInputLoss(handle, &loss), MMSYSERR_NOERROR);
    EXPECT_EQ(loss.frames, 0u);
    EXPECT_EQ(loss.causes, 0u);
    ASSERT_EQ(waveInPrepareHeader(handle, &headers[0], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    ASSERT_EQ(waveInAddBuffer(handle, &headers[0], sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    // While a block is queued it can be neither queued again nor unprepared, and the device cannot
    // close. The reset below lifts this by giving the block back.
    EXPECT_EQ(waveInAddBuffer(handle, &headers[0], sizeof(WAVEHDR)), WAVERR_STILLPLAYING);
    EXPECT_EQ(waveInUnprepareHeader(handle, &headers[0], sizeof(WAVEHDR)), WAVERR_STILLPLAYING);
    EXPECT_EQ(waveInClose(handle), WAVERR_STILLPLAYING);
    EXPECT_EQ(waveInReset(handle), MMSYSERR_NOERROR);
    // The mask leaves the prepared flag out of the comparison: done must be set and in-queue
    // cleared.
    EXPECT_EQ(headers[0].dwFlags & (WHDR_DONE | WHDR_INQUEUE), WHDR_DONE);
    EXPECT_EQ(waveInClose(handle), MMSYSERR_NOERROR);
    // The handle's value is unchanged after the close, so the service has to recognise it as
    // stale.
    EXPECT_EQ(waveInReset(handle), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(waveInputLoss(handle, &loss), MMSYSERR_INVALHANDLE);
    EXPECT_EQ(waveInClose(handle), MMSYSERR_INVALHANDLE);
}

TEST_F(WaveAudio, BlocksComeBackInOrderOnTheDeviceThreadAndResetReturnsThePartialOne)
{
    // The bytes step by 7 modulo 256, so a block copied from the wrong place shows: byte 0 is 0,
    // while byte 100, where the second block starts, is 700 mod 256 = 188.
    std::vector<char> input(300);
    for (std::size_t i = 0; i < input.size(); ++i)
        input[i] = static_cast<char>(i * 7);
    sim->setSignal(SimDriver::bufferSignal(input));
    HWAVEIN handle = open();
    for (WAVEHDR& header : headers) {
        ASSERT_EQ(waveInPrepareHeader(handle, &header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
        ASSERT_EQ(waveInAddBuffer(handle, &header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    }
    EXPECT_FALSE(sim->deliverNextBlock()) << "nothing is captured before the start";
    ASSERT_EQ(waveInStart(handle), MMSYSERR_NOERROR);
    ASSERT_TRUE(sim->deliverNextBlock());
    // Leaves the second block with 30 of its 100 bytes, which the reset must return with that
    // count.
    ASSERT_TRUE(sim->deliverBytes(30));
    EXPECT_EQ(0, std::memcmp(data[0], input.data(), 100));
    EXPECT_EQ(0, std::memcmp(data[1], input.data() + 100, 30));
    EXPECT_EQ(waveInReset(handle), MMSYSERR_NOERROR);
    EXPECT_EQ(waveInClose(handle), MMSYSERR_NOERROR);

    EXPECT_EQ(notes.seen(), (std::vector<UINT>{WIM_OPEN, WIM_DATA, WIM_DATA, WIM_CLOSE}));
    EXPECT_EQ(notes.bytes, (std::vector<DWORD>{100, 30}));
    // The field holds the thread of the last notification, here WIM_CLOSE.
    EXPECT_NE(notes.thread, std::this_thread::get_id());
}

TEST_F(WaveAudio, LostDeviceGivesBackItsBlocksAndRefusesMore)
{
    HWAVEIN handle = open();
    for (WAVEHDR& header : headers) {
        ASSERT_EQ(waveInPrepareHeader(handle, &header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
        ASSERT_EQ(waveInAddBuffer(handle, &header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    }
    ASSERT_EQ(waveInStart(handle), MMSYSERR_NOERROR);
    ASSERT_TRUE(sim->deliverBytes(10));
    ASSERT_TRUE(sim->loseInput());
    // The first block comes back with the 10 bytes it had and the second with none, in queue
    // order. Later queuing fails, yet reset and close still work on the lost device.
    EXPECT_EQ(notes.bytes, (std::vector<DWORD>{10, 0}));
    EXPECT_EQ(waveInAddBuffer(handle, &headers[0], sizeof(WAVEHDR)), MMSYSERR_NODRIVER);
    EXPECT_EQ(waveInReset(handle), MMSYSERR_NOERROR);
    EXPECT_EQ(waveInClose(handle), MMSYSERR_NOERROR);
}

TEST_F(WaveAudio, DeviceThatHoldsFullBlocksNeverMeetsItsLossWithAnEmptyBlockFirst)
{
    sim->setHoldFullBlocks(true);
    HWAVEIN handle = open();
    for (WAVEHDR& header : headers) {
        ASSERT_EQ(waveInPrepareHeader(handle, &header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
        ASSERT_EQ(waveInAddBuffer(handle, &header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    }
    ASSERT_EQ(waveInStart(handle), MMSYSERR_NOERROR);
    // Fills the first block exactly. It is held, so the loss returns it with 100 bytes ahead of
    // the empty one.
    ASSERT_TRUE(sim->deliverBytes(100));
    EXPECT_EQ(sim->returnedBlocks(), 0u) << "the full block waits for the next input";
    ASSERT_TRUE(sim->loseInput());
    EXPECT_EQ(notes.bytes, (std::vector<DWORD>{100, 0}));
    EXPECT_EQ(waveInClose(handle), MMSYSERR_NOERROR);
}

TEST_F(WaveAudio, HeldFullBlockGoesBackOnceTheNextInputArrives)
{
    sim->setHoldFullBlocks(true);
    HWAVEIN handle = open();
    for (WAVEHDR& header : headers) {
        ASSERT_EQ(waveInPrepareHeader(handle, &header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
        ASSERT_EQ(waveInAddBuffer(handle, &header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    }
    ASSERT_EQ(waveInStart(handle), MMSYSERR_NOERROR);
    ASSERT_TRUE(sim->deliverBytes(100));
    // This byte lands in the second block and releases the first. The 99 that follow make 1 + 99 =
    // 100 and fill the second, with nothing queued behind it.
    ASSERT_TRUE(sim->deliverBytes(1));
    ASSERT_TRUE(sim->waitReturned(1));
    ASSERT_TRUE(sim->deliverBytes(99));
    EXPECT_TRUE(sim->waitReturned(2)) << "with no block behind it, a full block goes back at once";
    EXPECT_EQ(waveInReset(handle), MMSYSERR_NOERROR);
    EXPECT_EQ(waveInClose(handle), MMSYSERR_NOERROR);
    EXPECT_EQ(notes.bytes, (std::vector<DWORD>{100, 100}));
}

TEST_F(WaveAudio, InjectedFailuresAndCounters)
{
    // With 1 and 1 the first start passes, the second fails and the third passes again. The failed
    // call is counted too, which makes 3.
    sim->failNext("waveInStart", MMSYSERR_NOMEM, 1, 1);
    HWAVEIN handle = open();
    EXPECT_EQ(waveInStart(handle), MMSYSERR_NOERROR);
    EXPECT_EQ(waveInStart(handle), MMSYSERR_NOMEM);
    EXPECT_EQ(waveInStart(handle), MMSYSERR_NOERROR);
    EXPECT_EQ(sim->calls("waveInStart"), 3);
    EXPECT_EQ(waveInClose(handle), MMSYSERR_NOERROR);
}

TEST_F(WaveAudio, InjectedFailuresWaitForACallThatReachesTheDriver)
{
    sim->failNext("waveInOpen", MMSYSERR_ALLOCATED);
    // The service refuses a format no device could take before the driver
    // sees the open, so the failure waits for the next open.
    const WAVEFORMATEX threeChannels{WAVE_FORMAT_PCM, 3, 8000, 24000, 3, 8, 0};
    HWAVEIN handle = nullptr;
    EXPECT_EQ(waveInOpen(&handle, WAVE_MAPPER, &threeChannels, 0, 0, CALLBACK_FUNCTION),
              WAVERR_BADFORMAT);
    // The refused open was not counted and did not use up the failure, which the next, valid open
    // receives.
    EXPECT_EQ(sim->calls("waveInOpen"), 0);
    EXPECT_EQ(waveInOpen(&handle, WAVE_MAPPER, &mono8k, 0, 0, CALLBACK_FUNCTION),
              MMSYSERR_ALLOCATED);
    EXPECT_EQ(sim->calls("waveInOpen"), 1);
    // What the driver only counts (the device counts, a mixer's close)
    // cannot be made to fail, and a service that never reaches it is none of
    // its calls.
    EXPECT_THROW(sim->failNext("waveInGetNumDevs", MMSYSERR_ERROR), std::invalid_argument);
    EXPECT_THROW(sim->failNext("mixerClose", MMSYSERR_ERROR), std::invalid_argument);
    EXPECT_THROW(sim->calls("beginWaveInput"), std::invalid_argument);
}

TEST(WaveErrorText, KnownCodesHaveTextsAndTheBufferIsRespected)
{
    char text[MAXERRORLENGTH];
    for (MMRESULT code : {MMSYSERR_BADDEVICEID, MMSYSERR_ALLOCATED, WAVERR_BADFORMAT,
                          MMSYSERR_NODRIVER, MMSYSERR_NOMEM}) {
        ASSERT_EQ(waveInGetErrorText(code, text, sizeof text), MMSYSERR_NOERROR);
        EXPECT_GT(std::strlen(text), 10u);
    }
    char small[6];
    ASSERT_EQ(waveInGetErrorText(MMSYSERR_ALLOCATED, small, sizeof small), MMSYSERR_NOERROR);
    // Six bytes hold five characters and the terminating zero.
    EXPECT_STREQ(small, "The s");
    EXPECT_EQ(waveInGetErrorText(999, text, sizeof text), MMSYSERR_BADERRNUM);
    // The buffer still held the loop's last text, so an unknown code must clear it as well as
    // return the error.
    EXPECT_STREQ(text, "");
}

TEST_F(WaveAudio, OutputNotifiesItsWindowInOrderAndResetGivesEverythingBack)
{
    std::vector<std::pair<UINT, LPARAM>> seen;
    MessageWindow window([&](TMessage& m) { seen.push_back({m.Msg, m.LParam}); });
    HWAVEOUT handle = nullptr;
    EXPECT_EQ(waveOutOpen(&handle, WAVE_MAPPER, &mono8k, 0, 0, CALLBACK_FUNCTION),
              MMSYSERR_INVALFLAG);
    ASSERT_EQ(waveOutOpen(&handle, WAVE_MAPPER, &mono8k,
                          reinterpret_cast<DWORD_PTR>(window.handle()), 0, CALLBACK_WINDOW),
              MMSYSERR_NOERROR);
    EXPECT_EQ(waveOutWrite(handle, &headers[0], sizeof(WAVEHDR)), WAVERR_UNPREPARED);
    for (WAVEHDR& header : headers) {
        ASSERT_EQ(waveOutPrepareHeader(handle, &header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
        ASSERT_EQ(waveOutWrite(handle, &header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
    }
    EXPECT_EQ(waveOutWrite(handle, &headers[0], sizeof(WAVEHDR)), WAVERR_STILLPLAYING);
    // Finishes the first block alone; the second is still queued, so close and unprepare are
    // refused until the reset.
    ASSERT_TRUE(sim->completeNextBlock());
    EXPECT_EQ(waveOutClose(handle), WAVERR_STILLPLAYING);
    EXPECT_EQ(waveOutUnprepareHeader(handle, &headers[1], sizeof(WAVEHDR)), WAVERR_STILLPLAYING);
    EXPECT_EQ(waveOutReset(handle), MMSYSERR_NOERROR);
    EXPECT_EQ(headers[1].dwFlags & (WHDR_DONE | WHDR_INQUEUE), WHDR_DONE);
    EXPECT_EQ(waveOutClose(handle), MMSYSERR_NOERROR);
    EXPECT_EQ(waveOutReset(handle), MMSYSERR_INVALHANDLE);
    // The block that the reset gave back does not count as played, so just the first block's 100
    // bytes are here.
    EXPECT_EQ(sim->playedBytes(), std::vector<char>(data[0], data[0] + 100));

    // The window's handler must have run before the list is compared, so the message loop is given
    // several passes.
    for (int round = 0; round < 3; ++round)
        ProcessMessages();
    const auto header = [&](int i) { return reinterpret_cast<LPARAM>(&headers[i]); };
    // LParam carries the address of the finished header. The block returned by the reset also gets
    // its WOM_DONE, ahead of WOM_CLOSE, and the refused first open adds no WOM_OPEN.
    EXPECT_EQ(seen,
              (std::vector<std::pair<UINT, LPARAM>>{
                  {WOM_OPEN, 0}, {WOM_DONE, header(0)}, {WOM_DONE, header(1)}, {WOM_CLOSE, 0}}));
    char text[MAXERRORLENGTH];
    ASSERT_EQ(waveOutGetErrorTextA(WAVERR_STILLPLAYING, text, sizeof text), MMSYSERR_NOERROR);
    EXPECT_STREQ(text, "The buffer is still with the sound device.");
}

} // namespace
