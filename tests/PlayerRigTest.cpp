// The player through the real ALSA driver on the rig (RigFixture.h), whose
// playback side writes what it is given to Rig::outputPath().

#include "EngineFixture.h"
#include "RigFixture.h"
#include "TestSupport.h"
#include "alsa/AlsaDriver.h"
#include "runtime/MemoryStream.h"

#include <fstream>
#include <iterator>
#include <thread>

namespace
{

using Clock = std::chrono::steady_clock;

// For pcm(2, 16, 22050) a frame is 2 * 16 / 8 = 4 bytes and a second 22050 * 4 = 88200 bytes; the
// tests size their streams from that byte rate.
WAVEFORMATEX pcm(WORD channels, WORD bits, DWORD rate)
{
    const auto align = static_cast<WORD>(channels * bits / 8);
    return {WAVE_FORMAT_PCM, channels, rate, rate * align, align, bits, 0};
}

double seconds(Clock::duration d)
{
    return std::chrono::duration<double>(d).count();
}

// A component on the ALSA driver that counts what the player reports.
class AlsaPlayback
{
public:
    // The driver goes in before the body creates the component, so the component works on ALSA
    // from its first call; the one it replaces is kept for the destructor.
    AlsaPlayback() : m_previous(installWaveDriver(std::make_shared<AlsaDriver>()))
    {
        audio = std::make_unique<TAudio>(nullptr);
        audio->Recorder->SetNoSamples(2048);
        audio->OnBufferPlayed = [this](TObject*) { ++buffersPlayed; };
        audio->OnPlayed = [this](TObject*) { ++played; };
    }
    ~AlsaPlayback()
    {
        // The component goes first, so whatever it still holds is released while the driver it was
        // using is installed.
        audio.reset();
        installWaveDriver(m_previous);
    }
    TPlayer& player() { return *audio->Player; }

    std::unique_ptr<TAudio> audio;
    int buffersPlayed = 0;
    int played = 0;

private:
    std::shared_ptr<WaveDriver> m_previous;
};

struct Case {
    const char* name;
    Rig::Pacing pacing;
    WAVEFORMATEX format;
    // Passes after the first: 0 plays the stream once, 1 plays it twice.
    std::uint16_t replays;
    int busyPauses; // main-thread stalls of 1 s, longer than the device's buffer
};

// GoogleTest finds this by its name and prints the case's name in place of the struct's raw bytes.
void PrintTo(const Case& c, std::ostream* os)
{
    *os << c.name;
}

class PlayerOnRig : public ::testing::TestWithParam<Case>
{
};

TEST_P(PlayerOnRig, AKnownStreamLandsByteIdentical)
{
    const Case& c = GetParam();
    // One and a half seconds plus 3 bytes. With 4-byte frames that is 132303 bytes, which ends in
    // a partial frame; with 1-byte frames the stream stays whole.
    const std::vector<char> data = Rig::pattern(c.format.nAvgBytesPerSec * 3 / 2 + 3);
    // The last argument is the rig's record input, which a playback test does not use, so a few
    // bytes do.
    Rig rig(c.pacing, c.format, Rig::pattern(16));
    ORAVEL_REQUIRE_RIG(rig);
    {
        AlsaPlayback playback;
        const auto begun = Clock::now();
        ASSERT_TRUE(playback.player().StartPlaying(std::make_unique<TMemoryStream>(data), c.replays,
                                                   &c.format))
            << playback.audio->LastError;
        for (int pause = 0; pause < c.busyPauses; ++pause) {
            // Each stall waits for one more played buffer than the last, so it falls into running
            // playback and not before the sound has started.
            ASSERT_TRUE(pumpUntil([&] { return playback.buffersPlayed > pause; }));
            // The main thread is busy elsewhere: the sink runs dry meanwhile.
            std::this_thread::sleep_for(std::chrono::seconds(1));
        }
        ASSERT_TRUE(pumpUntil([&] { return playback.played > 0; }, std::chrono::seconds(60)));
        const double took = seconds(Clock::now() - begun);
        EXPECT_EQ(playback.audio->LastError, "");
        EXPECT_FALSE(playback.player().IsOpen);
        // Pumping once more lets a second end notification, if one were queued, arrive and be
        // counted.
        ProcessMessages();
        EXPECT_EQ(playback.played, 1);

        std::vector<char> expected;
        // The player makes replays + 1 passes, hence the <=.
        for (int pass = 0; pass <= c.replays; ++pass)
            expected.insert(expected.end(), data.begin(), data.end());
        // Output is played in whole frames.
        const std::size_t frames = data.size() / c.format.nBlockAlign * c.format.nBlockAlign;
        // The cut is made in every pass, not once at the end: two passes of 132303 bytes give 2 *
        // 132300 = 264600 bytes, where cutting the joined stream would give 264604.
        if (frames != data.size()) {
            expected.clear();
            for (int pass = 0; pass <= c.replays; ++pass)
                expected.insert(expected.end(), data.begin(), data.begin() + frames);
        }
        const std::vector<char> written = readFile<std::vector<char>>(rig.outputPath());
        EXPECT_EQ(written.size(), expected.size());
        EXPECT_TRUE(written == expected) << "the output is not the stream";
        // Only a paced rig ties the elapsed time to the sound: 264600 bytes at 88200 a second last
        // 3 s, so at least 2.7 s must have passed. An unpaced rig may finish sooner.
        if (c.pacing == Rig::Paced) {
            const double duration = double(expected.size()) / c.format.nAvgBytesPerSec;
            EXPECT_GE(took, duration * 0.9) << "paced playback is heard in real time";
        }
    }
}

INSTANTIATE_TEST_SUITE_P(
    Rig, PlayerOnRig,
    ::testing::Values(Case{"UnpacedU8Mono16000", Rig::Unpaced, pcm(1, 8, 16000), 0, 0},
                      Case{"UnpacedS16Stereo22050Replayed", Rig::Unpaced, pcm(2, 16, 22050), 1, 0},
                      Case{"PacedU8Mono11025", Rig::Paced, pcm(1, 8, 11025), 0, 0},
                      Case{"PacedS16Stereo22050Replayed", Rig::Paced, pcm(2, 16, 22050), 1, 0},
                      Case{"PacedU8Mono16000Busy", Rig::Paced, pcm(1, 8, 16000), 0, 2}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PlayerOnRigStop, StopPlayingMidwayReturnsPromptlyAndClosesOnce)
{
    const WAVEFORMATEX format = pcm(1, 8, 16000);
    const std::vector<char> data = Rig::pattern(16000 * 10);
    Rig rig(Rig::Paced, format, Rig::pattern(16));
    ORAVEL_REQUIRE_RIG(rig);
    {
        AlsaPlayback playback;
        ASSERT_TRUE(
            playback.player().StartPlaying(std::make_unique<TMemoryStream>(data), 0, &format))
            << playback.audio->LastError;
        // Two played buffers of a ten-second stream put the stop well inside the sound.
        ASSERT_TRUE(pumpUntil([&] { return playback.buffersPlayed >= 2; }));
        const auto stopped = Clock::now();
        playback.player().StopPlaying();
        // Playing out the rest of the ten seconds on a paced rig would break this limit.
        EXPECT_LT(seconds(Clock::now() - stopped), 2.0) << "a stop does not wait for the sound";
        EXPECT_FALSE(playback.player().IsOpen);
        EXPECT_FALSE(playback.player().Active);
        EXPECT_EQ(playback.audio->LastError, "");
        ProcessMessages();
        EXPECT_EQ(playback.played, 1);
        const std::vector<char> written = readFile<std::vector<char>>(rig.outputPath());
        // What reached the device before the stop must be a shorter, unbroken beginning of the
        // stream.
        EXPECT_LT(written.size(), data.size());
        EXPECT_TRUE(std::equal(written.begin(), written.end(), data.begin()));
    }
}

TEST(PlayerOnRigLoss, SoundServerDyingMidPlaybackEndsItAndSaysWhy)
{
    const WAVEFORMATEX format = pcm(1, 8, 16000);
    Rig rig(Rig::Paced, format, Rig::pattern(16));
    ORAVEL_REQUIRE_RIG(rig);
    {
        AlsaPlayback playback;
        // The stream lasts 20 s, so that it is still playing when the server goes.
        ASSERT_TRUE(playback.player().StartPlaying(
            std::make_unique<TMemoryStream>(Rig::pattern(16000 * 20)), 0, &format))
            << playback.audio->LastError;
        ASSERT_TRUE(pumpUntil([&] { return playback.buffersPlayed >= 2; }));
        ASSERT_TRUE(rig.killServer()) << rig.problem();
        ASSERT_TRUE(pumpUntil([&] { return playback.played > 0; }, std::chrono::seconds(30)))
            << "a lost device must end the playback";
        char text[MAXERRORLENGTH];
        // The expected text is asked from the same service, so the test does not depend on its
        // wording; LastError puts one space before it.
        waveOutGetErrorTextA(MMSYSERR_NODRIVER, text, sizeof text);
        EXPECT_EQ(playback.audio->LastError, std::string(" ") + text);
        EXPECT_FALSE(playback.player().IsOpen);
    }
}

} // namespace
