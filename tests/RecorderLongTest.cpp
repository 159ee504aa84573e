// Long takes through the real ALSA driver on the paced rig (RigFixture.h),
// minutes each: run in the plain build only (label "long").

#include "EngineFixture.h"
#include "RigFixture.h"
#include "alsa/AlsaDriver.h"

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>
#include <vector>

namespace
{

using namespace std::chrono_literals;

// A sound server keeps a record stream's backlog only so long (PulseAudio
// about 85 s of 16-bit stereo at 22050 Hz on the rig) and then drops the
// oldest input without a word; what it still holds beyond the stream's
// buffer when the stop comes stays there. After a stall of 100 s input is
// lost either way: the take must say how much.
TEST(RecorderOnRigLong, InputTheSoundServerDroppedIsReportedAsLost)
{
    constexpr unsigned rate = 22050, frameBytes = 4;
    constexpr auto stall = 100s;
    const WAVEFORMATEX format{WAVE_FORMAT_PCM, 2, rate, rate * frameBytes, frameBytes, 16, 0};
    const std::vector<char> input = Rig::pattern(std::size_t(rate) * frameBytes * 140);
    Rig rig(Rig::Paced, format, input);
    ORAVEL_REQUIRE_RIG(rig);
    auto previous = installWaveDriver(std::make_shared<AlsaDriver>());
    {
        TAudio audio(nullptr);
        TRecorder& recorder = *audio.Recorder;
        recorder.SetBitsPerSample(TBPS::_16);
        recorder.SetChannels(TChannels::Stereo);
        recorder.SetSampleRate(rate);
        std::mutex mutex;
        std::vector<char> received;
        audio.OnRecord = [&](TObject*, char* lp, char*, std::uint16_t size) {
            std::lock_guard lock(mutex);
            received.insert(received.end(), lp, lp + size);
        };
        auto receivedBytes = [&] {
            std::lock_guard lock(mutex);
            return received.size();
        };
        recorder.Triggered = true;
        const auto started = std::chrono::steady_clock::now();
        ASSERT_TRUE(recorder.StartRecording()) << audio.LastError;
        ASSERT_TRUE(pumpUntil([&] { return receivedBytes() > 0; }, 20s));
        // The load under test: a main thread that hands no block back.
        std::this_thread::sleep_for(stall);
        const auto resumed = std::chrono::steady_clock::now();
        pumpUntil([&] { return std::chrono::steady_clock::now() - resumed > 5s; }, 10s);
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
        EXPECT_TRUE(recorder.StopRecording()) << audio.LastError;

        std::lock_guard lock(mutex);
        const double shortfall = elapsed.count() - double(received.size()) / (rate * frameBytes);
        const double lost = double(recorder.LostSamples()) / rate;
        EXPECT_GT(shortfall, 5.0) << "the stall did not outlast the server's backlog";
        EXPECT_NEAR(lost, shortfall, 0.2 * shortfall) << audio.LastError;
        EXPECT_EQ(recorder.LossCauses(), inputLossDropped);
        EXPECT_EQ(audio.LastError.rfind("Input lost: ", 0), 0u) << audio.LastError;
        // The server drops before the rig's file plugin reads its input, so
        // what arrived is seamless all the same.
        ASSERT_LE(received.size(), input.size());
        EXPECT_TRUE(std::equal(received.begin(), received.end(), input.begin()));
    }
    installWaveDriver(previous);
}

} // namespace
