// TRecording, the component of a program that only records: a take runs
// through it as through TAudio, it reaches no mixer and no output device, and
// the session's end completes the take and releases it.

#include "Recording.h"
#include "EngineFixture.h"
#include "TakeSupport.h"
#include "TempDir.h"

namespace
{

constexpr std::uint16_t blockBytes = 64;

char signalByte(std::uint64_t offset)
{
    return static_cast<char>(offset * 3 + 1);
}

std::vector<char> signalBytes(std::size_t count)
{
    std::vector<char> bytes(count);
    for (std::size_t i = 0; i < count; ++i)
        bytes[i] = signalByte(i);
    return bytes;
}

class Recording : public EngineTest
{
protected:
    void SetUp() override
    {
        EngineTest::SetUp();
        sim->setSignal([](char* dst, std::size_t bytes, std::uint64_t offset) {
            for (std::size_t i = 0; i < bytes; ++i)
                dst[i] = signalByte(offset + i);
        });
        recording = new TRecording(holder.get());
        recording->Recorder->SetNoSamples(blockBytes);
        recording->Recorder->Triggered = true;
    }
    void TearDown() override
    {
        holder.reset();
        EngineTest::TearDown();
    }

    // Starts a take into `path`.
    void start(const std::string& path)
    {
        TRecorder& recorder = *recording->Recorder;
        recorder.WriteWaveFile(path);
        ASSERT_TRUE(recorder.StartRecording()) << recording->LastError;
    }
    // Delivers one block and lets the main thread hand the next one over.
    void step()
    {
        const int adds = sim->calls("waveInAddBuffer");
        ASSERT_TRUE(sim->deliverNextBlock());
        ASSERT_TRUE(pumpUntil([&] { return sim->calls("waveInAddBuffer") > adds; }));
    }

    std::unique_ptr<TComponent> holder = std::make_unique<TComponent>(nullptr);
    TRecording* recording = nullptr;
    TempDir dir;
};

TEST_F(Recording, TakesAWholeTakeAndReachesNoMixerAndNoOutputDevice)
{
    TRecorder& recorder = *recording->Recorder;
    // A format value reaches the one side there is.
    recorder.SetSampleRate(22050);
    EXPECT_EQ(recorder.SampleRate(), 22050);
    const std::string path = dir.path() + "/take.wav";
    start(path);
    step();
    step();
    ASSERT_TRUE(recorder.StopRecording()) << recording->LastError;
    const std::vector<char> data = takeData(path, recorder.CurrentFormat());
    EXPECT_GE(data.size(), 2u * blockBytes);
    EXPECT_TRUE(isPrefix(data, signalBytes(data.size() + blockBytes)));
    for (const char* service : {"mixerGetNumDevs", "mixerOpen", "waveOutGetNumDevs", "waveOutOpen"})
        EXPECT_EQ(sim->calls(service), 0) << service;
}

TEST_F(Recording, TheSessionsEndCompletesTheTakeAndReleasesTheComponent)
{
    const std::string path = dir.path() + "/take.wav";
    start(path);
    step();
    const WAVEFORMATEX format = recording->Recorder->CurrentFormat();
    EXPECT_EQ(SendMessageA(recording->DeviceWindow->handle(), WM_QUERYENDSESSION, 0, 0), 1);
    EXPECT_EQ(holder->ComponentCount(), 0);
    EXPECT_FALSE(sim->hasOpenInput());
    const std::vector<char> data = takeData(path, format);
    EXPECT_GE(data.size(), std::size_t{blockBytes});
    EXPECT_TRUE(isPrefix(data, signalBytes(data.size() + blockBytes)));
}

} // namespace
