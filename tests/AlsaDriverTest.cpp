// AlsaDriver through the wave services, on the ALSA test rig (RigFixture.h).

#include "alsa/AlsaDriver.h"
#include "RigFixture.h"
#include "TestSupport.h"
#include "driver/WaveDriver.h"
#include "services/WaveAudio.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

namespace
{

using namespace std::chrono_literals;

// Generous: the paced rig's first data comes up to 2 s after the start, and
// a lost device may take the driver's stall limit (10 s) to notice.
constexpr auto deadline = 20s;

// The derived fields follow from the arguments: 16 bits and 2 channels give a frame of 4 bytes,
// and at 22050 Hz 88200 bytes a second. Nothing is checked here, so a test can also build formats
// that the services refuse, such as 24 bits or 500 Hz.
WAVEFORMATEX pcmFormat(WORD bits, WORD channels, DWORD rate)
{
    const WORD align = static_cast<WORD>(channels * bits / 8);
    return {WAVE_FORMAT_PCM, channels, rate, rate * align, align, bits, 0};
}

// The notifications, sent on the device thread.
struct Events {
    // Static, because the services take a plain function; the instance value given to waveInOpen
    // carries the Events object. For WIM_DATA the first parameter is the returned block's header.
    static void callback(HWAVEIN, UINT message, DWORD_PTR instance, DWORD_PTR param1, DWORD_PTR)
    {
        auto* self = reinterpret_cast<Events*>(instance);
        std::lock_guard lock(self->mutex);
        if (message == WIM_OPEN)
            ++self->opens;
        else if (message == WIM_DATA)
            self->returned.push_back(reinterpret_cast<WAVEHDR*>(param1));
        else if (message == WIM_CLOSE)
            ++self->closes;
        self->changed.notify_all();
    }

    // The count is of all returns since the test began, not since the last call: after three
    // blocks are back, the next one is awaited with 4. Blocks that came before the call count too.
    // False once the deadline has passed.
    bool waitReturned(std::size_t count)
    {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, deadline, [&] { return returned.size() >= count; });
    }

    // A copy made under the mutex, since the device thread may append while the test compares.
    std::vector<WAVEHDR*> returnedSoFar()
    {
        std::lock_guard lock(mutex);
        return returned;
    }

    int closesSoFar()
    {
        std::lock_guard lock(mutex);
        return closes;
    }

    std::mutex mutex;
    std::condition_variable changed;
    std::vector<WAVEHDR*> returned;
    int opens = 0;
    int closes = 0;
};

// The header points into the block's own bytes, and its address is how a returned block is
// recognised. A Block therefore has to stay where it was built for as long as the device may hold
// it.
struct Block {
    explicit Block(std::size_t bytes) : data(bytes)
    {
        header.lpData = data.data();
        header.dwBufferLength = static_cast<DWORD>(bytes);
    }
    // Read after the block's WIM_DATA, which orders it after the device's writes.
    std::vector<char> recorded() const
    {
        return {data.begin(), data.begin() + header.dwBytesRecorded};
    }
    std::vector<char> data;
    WAVEHDR header{};
};

// Clamped to the input, so that asking past its end gives fewer bytes and a failed comparison
// rather than a read out of range: of 100 bytes, offset 90 and count 20 give the last 10.
std::vector<char> slice(const std::vector<char>& bytes, std::size_t offset, std::size_t count)
{
    offset = std::min(offset, bytes.size());
    count = std::min(count, bytes.size() - offset);
    return {bytes.begin() + offset, bytes.begin() + offset + count};
}

class AlsaDriverTest : public ::testing::Test
{
protected:
    void SetUp() override { m_previous = installWaveDriver(m_driver); }

    void TearDown() override
    {
        // A failed assertion may leave the device recording into m_blocks.
        if (m_handle) {
            // The reset comes first because a header still queued cannot be unprepared, and the
            // unpreparing comes before the close because it needs the handle.
            waveInReset(m_handle);
            for (Block& block : m_blocks)
                waveInUnprepareHeader(m_handle, &block.header, sizeof(WAVEHDR));
            waveInClose(m_handle);
        }
        installWaveDriver(m_previous);
    }

    MMRESULT open(const WAVEFORMATEX& format, UINT device = 0)
    {
        return waveInOpen(&m_handle, device, &format,
                          reinterpret_cast<DWORD_PTR>(&Events::callback),
                          reinterpret_cast<DWORD_PTR>(&m_events), CALLBACK_FUNCTION);
    }

    Block& queue(std::size_t bytes)
    {
        // A deque does not move its elements when one is added at the end, so earlier headers stay
        // valid for the device and the references handed out stay good.
        Block& block = m_blocks.emplace_back(bytes);
        EXPECT_EQ(waveInPrepareHeader(m_handle, &block.header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
        EXPECT_EQ(waveInAddBuffer(m_handle, &block.header, sizeof(WAVEHDR)), MMSYSERR_NOERROR);
        return block;
    }

    // Resets, unprepares and closes, expecting each to succeed and the
    // close to be announced.
    void closeDevice()
    {
        EXPECT_EQ(waveInReset(m_handle), MMSYSERR_NOERROR);
        for (Block& block : m_blocks)
            EXPECT_EQ(waveInUnprepareHeader(m_handle, &block.header, sizeof(WAVEHDR)),
                      MMSYSERR_NOERROR);
        EXPECT_EQ(waveInClose(m_handle), MMSYSERR_NOERROR);
        // Cleared so that TearDown does not reset and close the device a second time.
        m_handle = nullptr;
        // No wait here: WIM_CLOSE has to have been delivered by the time waveInClose returns.
        EXPECT_EQ(m_events.closesSoFar(), 1);
    }

    // Records `blocks` blocks of `blockBytes`, keeping `inFlight` of them
    // queued, and expects them back full, in order, holding the input.
    void recordAndCompare(const std::vector<char>& input, std::size_t blockBytes, int blocks,
                          int inFlight)
    {
        // The blocks are found by index from 0 below, so m_blocks must be empty on entry. A fatal
        // failure leaves only this helper, and the caller still goes on to close the device.
        for (int i = 0; i < inFlight; ++i)
            queue(blockBytes);
        ASSERT_EQ(waveInStart(m_handle), MMSYSERR_NOERROR);
        std::size_t offset = 0;
        for (int i = 0; i < blocks; ++i) {
            ASSERT_TRUE(m_events.waitReturned(i + 1)) << "block " << i << " never came back";
            // The blocks go round in a ring: with 3 in flight, the return with index 3 is block 0
            // again.
            Block& block = m_blocks[i % inFlight];
            ASSERT_EQ(m_events.returnedSoFar()[i], &block.header) << "block " << i;
            EXPECT_TRUE(block.header.dwFlags & WHDR_DONE);
            ASSERT_EQ(block.header.dwBytesRecorded, blockBytes) << "block " << i;
            // Compared before the block is queued again, as the device would then write over it.
            ASSERT_EQ(block.recorded(), slice(input, offset, blockBytes))
                << "block " << i << " at input offset " << offset;
            offset += blockBytes;
            // Queues again only while more returns are wanted: of 12 blocks with 3 in flight,
            // indexes 0 to 8 are requeued, so 3 + 9 = 12 are queued in all and none is left over
            // at the end.
            if (i + inFlight < blocks) {
                ASSERT_EQ(waveInAddBuffer(m_handle, &block.header, sizeof(WAVEHDR)),
                          MMSYSERR_NOERROR);
            }
        }
    }

    std::shared_ptr<AlsaDriver> m_driver = std::make_shared<AlsaDriver>();
    std::shared_ptr<WaveDriver> m_previous;
    std::optional<Rig> m_rig;
    Events m_events;
    std::deque<Block> m_blocks;
    HWAVEIN m_handle = nullptr;
};

TEST_F(AlsaDriverTest, CountsTheDefaultDeviceBothWays)
{
    m_rig.emplace(Rig::Unpaced, pcmFormat(8, 1, 16000), Rig::pattern(1000));
    ORAVEL_REQUIRE_RIG(*m_rig);
    EXPECT_GE(waveInGetNumDevs(), 1u);
    EXPECT_GE(waveOutGetNumDevs(), 1u);
}

TEST_F(AlsaDriverTest, StoppedSoundServerLeavesNoDeviceAndSaysWhy)
{
    const WAVEFORMATEX format = pcmFormat(16, 1, 16000);
    m_rig.emplace(Rig::Paced, format, Rig::pattern(1000));
    ORAVEL_REQUIRE_RIG(*m_rig);
    ASSERT_EQ(waveInGetNumDevs(), 1u);
    ASSERT_TRUE(m_rig->killServer());

    EXPECT_EQ(waveInGetNumDevs(), 0u);
    EXPECT_EQ(waveOutGetNumDevs(), 0u);
    const MMRESULT result = open(format);
    EXPECT_EQ(result, MMSYSERR_NODRIVER) << errorText(result);
    EXPECT_EQ(m_handle, nullptr);
}

TEST_F(AlsaDriverTest, RefusesDevicesItDoesNotHave)
{
    m_rig.emplace(Rig::Unpaced, pcmFormat(8, 1, 16000), Rig::pattern(1000));
    ORAVEL_REQUIRE_RIG(*m_rig);
    // Device numbers start at 0, so the count itself is the first one past the end: with one
    // device, 1.
    for (UINT device : {waveInGetNumDevs(), 1000u}) {
        const MMRESULT result = open(pcmFormat(8, 1, 16000), device);
        EXPECT_EQ(result, MMSYSERR_BADDEVICEID) << "device " << device;
        const std::string text = errorText(result);
        EXPECT_NE(text.find("no such sound device"), std::string::npos) << text;
    }
    EXPECT_EQ(m_events.opens, 0);
}

TEST_F(AlsaDriverTest, RefusesFormatsThatAreNotPcm)
{
    m_rig.emplace(Rig::Unpaced, pcmFormat(8, 1, 16000), Rig::pattern(1000));
    ORAVEL_REQUIRE_RIG(*m_rig);
    // The rig's PCM takes any rate, channel count and sample size that the
    // services let through, so these are all stopped before the driver.
    WAVEFORMATEX threeChannels = pcmFormat(16, 3, 16000);
    WAVEFORMATEX twentyFourBits = pcmFormat(24, 1, 16000);
    WAVEFORMATEX tooSlow = pcmFormat(16, 1, 500);
    WAVEFORMATEX badAlign = pcmFormat(16, 2, 16000);
    // Two 16-bit channels need 4 bytes a frame, which is what pcmFormat filled in; 2 contradicts
    // them, though the channels, sample size and rate would each pass.
    badAlign.nBlockAlign = 2;
    for (const WAVEFORMATEX& format : {threeChannels, twentyFourBits, tooSlow, badAlign}) {
        const MMRESULT result = open(format);
        EXPECT_EQ(result, WAVERR_BADFORMAT)
            << format.nChannels << " channels, " << format.wBitsPerSample << " bits, "
            << format.nSamplesPerSec << " Hz";
        EXPECT_NE(errorText(result).find("format"), std::string::npos);
    }
}

struct CaptureCase {
    const char* name;
    WAVEFORMATEX format;
    UINT device;
    std::size_t blockBytes;
};

void PrintTo(const CaptureCase& c, std::ostream* os)
{
    *os << c.name;
}

class AlsaCaptureTest : public AlsaDriverTest, public ::testing::WithParamInterface<CaptureCase>
{
};

TEST_P(AlsaCaptureTest, DeliversTheInputUnchangedAndInOrder)
{
    const CaptureCase& c = GetParam();
    constexpr int blocks = 12;
    const std::vector<char> input = Rig::pattern(c.blockBytes * blocks + 65536);
    m_rig.emplace(Rig::Unpaced, c.format, input);
    ORAVEL_REQUIRE_RIG(*m_rig);
    ASSERT_EQ(open(c.format, c.device), MMSYSERR_NOERROR);
    recordAndCompare(input, c.blockBytes, blocks, 3);
    closeDevice();
    EXPECT_EQ(m_driver->overruns(), 0u);
}

// The first two cases use blocks of a tenth of a second: 1600 bytes at 16000 a second, 8820 at
// 88200. In the split case 4411 bytes are 1102 frames of 4 bytes and 3 bytes of the next; in the
// last, each 1-byte block holds half of a 2-byte frame.
INSTANTIATE_TEST_SUITE_P(
    Unpaced, AlsaCaptureTest,
    ::testing::Values(CaptureCase{"U8Mono16000", pcmFormat(8, 1, 16000), 0, 1600},
                      CaptureCase{"S16Stereo22050", pcmFormat(16, 2, 22050), WAVE_MAPPER, 8820},
                      // Blocks that end inside a frame: the rest of it leads the next block.
                      CaptureCase{"S16Stereo22050SplitFrames", pcmFormat(16, 2, 22050), 0, 4411},
                      CaptureCase{"S16Mono11025BlocksSmallerThanAFrame", pcmFormat(16, 1, 11025), 0,
                                  1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(AlsaDriverTest, PacedInputArrivesUnchangedAndInOrder)
{
    const WAVEFORMATEX format = pcmFormat(16, 1, 16000);
    // 32000 bytes a second give blocks of 3200 bytes, a tenth of a second. The ten blocks compared
    // take one second of the 30 the rig is given.
    const std::size_t blockBytes = format.nAvgBytesPerSec / 10;
    const std::vector<char> input = Rig::pattern(format.nAvgBytesPerSec * 30);
    m_rig.emplace(Rig::Paced, format, input);
    ORAVEL_REQUIRE_RIG(*m_rig);
    ASSERT_EQ(open(format), MMSYSERR_NOERROR);
    recordAndCompare(input, blockBytes, 10, 3);
    closeDevice();
    EXPECT_EQ(m_driver->overruns(), 0u);
}

TEST_F(AlsaDriverTest, ResetWakesTheCaptureAndReturnsEveryBlock)
{
    const WAVEFORMATEX format = pcmFormat(8, 1, 16000);
    const std::vector<char> input = Rig::pattern(format.nAvgBytesPerSec * 30);
    m_rig.emplace(Rig::Paced, format, input);
    ORAVEL_REQUIRE_RIG(*m_rig);
    ASSERT_EQ(open(format), MMSYSERR_NOERROR);
    // A tiny first block leaves the rest of its period in the device, so the
    // long one after it is partly filled when input stops.
    const std::size_t longBytes = format.nAvgBytesPerSec * 30;
    // A long block has room for 30 s of input, 480000 bytes, which is longer than the 20 s
    // deadline, so it is still unfilled when the input is stopped.
    Block& first = queue(16);
    Block& partial = queue(longBytes);
    Block& empty = queue(longBytes);
    ASSERT_EQ(waveInStart(m_handle), MMSYSERR_NOERROR);
    ASSERT_TRUE(m_events.waitReturned(1));

    // With no input coming, only the reset's wake gets the device thread out
    // of its wait; otherwise it would give up on the device as stalled.
    ASSERT_TRUE(m_rig->suspendSource(true)) << m_rig->problem();
    // On a thread of its own, so that a reset that never wakes the device thread shows as a
    // timeout of the wait below.
    auto reset = std::async(std::launch::async, [this] { return waveInReset(m_handle); });
    ASSERT_EQ(reset.wait_for(deadline), std::future_status::ready) << "reset did not return";
    EXPECT_EQ(reset.get(), MMSYSERR_NOERROR);

    const std::vector<WAVEHDR*> expected{&first.header, &partial.header, &empty.header};
    // No further wait: each block has to be back when the reset returns, in the order queued, the
    // unused one included.
    ASSERT_EQ(m_events.returnedSoFar(), expected);
    for (const WAVEHDR* header : expected)
        EXPECT_EQ(header->dwFlags & (WHDR_DONE | WHDR_INQUEUE), WHDR_DONE);
    EXPECT_EQ(first.recorded(), slice(input, 0, 16));
    const std::size_t kept = partial.header.dwBytesRecorded;
    EXPECT_LT(kept, longBytes);
    EXPECT_EQ(partial.recorded(), slice(input, 16, kept));
    EXPECT_EQ(empty.header.dwBytesRecorded, 0u);

    // The device is still there, and as the rig hands out input only as it
    // is read, the next start continues exactly where the partial block ended.
    Block& next = queue(1600);
    ASSERT_TRUE(m_rig->suspendSource(false)) << m_rig->problem();
    ASSERT_EQ(waveInStart(m_handle), MMSYSERR_NOERROR);
    ASSERT_TRUE(m_events.waitReturned(4));
    // The offset counts what the first two blocks took: 16 bytes and then those kept.
    EXPECT_EQ(next.recorded(), slice(input, 16 + kept, 1600));
    closeDevice();
}

TEST_F(AlsaDriverTest, LostSoundServerReturnsTheBlocksAndRefusesMore)
{
    const WAVEFORMATEX format = pcmFormat(16, 2, 22050);
    const std::vector<char> input = Rig::pattern(format.nAvgBytesPerSec * 30);
    m_rig.emplace(Rig::Paced, format, input);
    ORAVEL_REQUIRE_RIG(*m_rig);
    ASSERT_EQ(open(format), MMSYSERR_NOERROR);
    const std::size_t firstBytes = format.nAvgBytesPerSec / 10;
    const std::size_t longBytes = format.nAvgBytesPerSec * 30;
    Block& first = queue(firstBytes);
    Block& partial = queue(longBytes);
    Block& empty = queue(longBytes);
    ASSERT_EQ(waveInStart(m_handle), MMSYSERR_NOERROR);
    ASSERT_TRUE(m_events.waitReturned(1));

    ASSERT_TRUE(m_rig->killServer());
    // No reset is called: the driver itself has to notice the loss and give up its blocks, the
    // partly filled one with what it holds.
    ASSERT_TRUE(m_events.waitReturned(3)) << "the lost device kept its blocks";
    const std::vector<WAVEHDR*> expected{&first.header, &partial.header, &empty.header};
    EXPECT_EQ(m_events.returnedSoFar(), expected);
    EXPECT_EQ(first.recorded(), slice(input, 0, firstBytes));
    EXPECT_EQ(partial.recorded(), slice(input, firstBytes, partial.header.dwBytesRecorded));
    EXPECT_EQ(empty.header.dwBytesRecorded, 0u);

    // The handle stays open after the loss but takes no more work. Reset, unprepare and close must
    // still succeed on it, which closeDevice checks.
    EXPECT_EQ(waveInAddBuffer(m_handle, &first.header, sizeof(WAVEHDR)), MMSYSERR_NODRIVER);
    EXPECT_EQ(waveInStart(m_handle), MMSYSERR_NODRIVER);
    EXPECT_NE(errorText(MMSYSERR_NODRIVER).find("not available"), std::string::npos);
    closeDevice();
    EXPECT_EQ(m_driver->overruns(), 0u) << "a lost device counted as an overrun";
}

} // namespace
