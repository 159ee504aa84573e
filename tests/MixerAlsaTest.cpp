// The mixer inventory through the real ALSA driver: the paced rig's "default"
// control is a PulseAudio daemon's mixer, which another process can change.

#include "EngineFixture.h"
#include "RigFixture.h"
#include "ToolCases.h"
#include "alsa/AlsaDriver.h"

#include <string>
#include <tuple>
#include <vector>

#ifndef ORAVEL_MIXER
#error "ORAVEL_MIXER must name the oravel-mixer program"
#endif

namespace
{

constexpr WAVEFORMATEX stereo16k{WAVE_FORMAT_PCM, 2, 16000, 64000, 4, 16, 0};

const TMixDetails* find(const TMixerSettings& mixer, const std::string& name)
{
    for (const TMixDetails* d = mixer.Details.get(); d; d = d->Next.get())
        if (d->Name == name) return d;
    return nullptr;
}

class MixerThroughAlsa : public ::testing::Test
{
protected:
    void SetUp() override { m_previous = installWaveDriver(std::make_shared<AlsaDriver>()); }
    void TearDown() override { installWaveDriver(m_previous); }

private:
    std::shared_ptr<WaveDriver> m_previous;
};

TEST_F(MixerThroughAlsa, ListsThePlaybackAndCaptureMastersAndReportsTheirChanges)
{
    Rig rig(Rig::Paced, stereo16k, Rig::pattern(4096));
    ORAVEL_REQUIRE_RIG(rig);
    TAudio audio(nullptr);
    TMixerSettings& mixer = *audio.MixerSettings;
    ASSERT_TRUE(mixer.MixerAvailable);
    const TMixDetails* master = find(mixer, "Master");
    const TMixDetails* capture = find(mixer, "Capture");
    ASSERT_TRUE(master && capture);
    EXPECT_EQ(std::tie(master->Destination, master->Source), std::make_tuple(0, 0));
    EXPECT_TRUE(master->Speakers && master->HasControls);
    EXPECT_NE(master->VolumeID, 65535u);
    EXPECT_NE(master->MuteID, 65535u);
    // The daemon starts its two-channel sink at full volume, not muted.
    EXPECT_EQ(std::tie(master->VolumeLeft, master->VolumeRight), std::make_tuple(65535, 65535));
    EXPECT_FALSE(master->Muted || master->MonoVolume);
    EXPECT_EQ(master->LineFlags, 0);
    EXPECT_EQ(std::tie(capture->Destination, capture->Source), std::make_tuple(1, 0));
    EXPECT_FALSE(capture->Speakers);
    EXPECT_NE(capture->VolumeID, 65535u);
    EXPECT_NE(capture->MuteID, 65535u);

    std::vector<std::tuple<TObject*, int, int>> changes;
    audio.OnMixerChange = [&](TObject* sender, std::uint16_t d, std::uint16_t s) {
        changes.emplace_back(sender, d, s);
    };
    const Rig::Outcome amixer =
        Rig::run({"/usr/bin/env", "amixer", "-q", "-D", "default", "sset", "Master", "50%"}, 20);
    ASSERT_EQ(amixer.status, 0) << amixer.output;
    ASSERT_TRUE(pumpUntil([&] { return changes.size() >= 2; }));
    const int handle =
        static_cast<int>(reinterpret_cast<std::uintptr_t>(mixer.MixerHandle) & 0xFFFF);
    EXPECT_EQ(changes[0], std::make_tuple(static_cast<TObject*>(&mixer), handle,
                                          static_cast<int>(master->VolumeID & 0xFFFF)));
    EXPECT_EQ(changes[1], std::make_tuple(static_cast<TObject*>(&mixer), 0, 0));

    // The tool shows the inventory as the component made it, the volume as
    // it is now: for a reader, and raw. The plugin names the device: ALSA's
    // pulse plugin, or PipeWire's own.
    const std::string device = Rig::server() == "pipewire-alsa" ? "PipeWire" : "PulseAudio";
    const Rig::Outcome readable = Rig::run({ORAVEL_MIXER}, 20);
    EXPECT_EQ(readable.status, 0) << readable.output;
    const std::string lines = "Master (speakers): volume 50% left, 50% right, not muted\n"
                              "Capture: volume 100% left, 100% right, not muted\n";
    EXPECT_EQ(readable.output, "Mixer device 0: " + device + "\n" + lines);
    const Rig::Outcome tool = Rig::run({ORAVEL_MIXER, "--raw"}, 20);
    EXPECT_EQ(tool.status, 0) << tool.output;
    const std::string masterLine =
        "destination=0 source=0 name=\"Master\" volume=" + std::to_string(master->VolumeID) +
        " mute=" + std::to_string(master->MuteID) + " peak=65535 left=32767 right=32767 ";
    const std::string captureLine =
        "destination=1 source=0 name=\"Capture\" volume=" + std::to_string(capture->VolumeID) +
        " mute=" + std::to_string(capture->MuteID) + " peak=65535 left=65535 right=65535 ";
    EXPECT_NE(tool.output.find("destination=65535 source=65535 name=\"" + device + "\""),
              std::string::npos)
        << tool.output;
    EXPECT_NE(tool.output.find(masterLine), std::string::npos) << tool.output;
    EXPECT_NE(tool.output.find(captureLine), std::string::npos) << tool.output;
}

TEST_F(MixerThroughAlsa, OravelMixerWatchesChangesUntilTerminated)
{
    Rig rig(Rig::Paced, stereo16k, Rig::pattern(4096));
    ORAVEL_REQUIRE_RIG(rig);
    // Waits for the inventory, sets the master volume to $4, waits for the
    // change (the line $3 names), then ends the watch as a session end
    // would. The outer timeout bounds every wait.
    const char* const script = R"(
        out=$HOME/watch.out
        : >"$out" # before grep looks: it would complain into the output
        "$1" --watch $2 >"$out" 2>&1 &
        pid=$!
        until grep -q 'Capture' "$out"; do
            kill -0 $pid 2>/dev/null || { cat "$out"; exit 3; }
            sleep 0.05
        done
        amixer -q -D default sset Master "$4" || exit 4
        until grep -qx "$3" "$out"; do sleep 0.05; done
        kill -TERM $pid
        wait $pid
        echo "status=$?"
        cat "$out"
    )";
    const struct {
        const char* form;
        const char* volume; // another each time: the same is no change
        const char* line;
        // The process's first handle and the master volume's identifier,
        // then the master line; or what a reader takes in.
        const char* change;
    } forms[] = {
        {"--raw", "25%", "line destination=0 source=0",
         "\nreport mixer=1 control=1\nline destination=0 source=0\n"},
        {"", "75%", "Master: volume changed", "\nMaster: volume changed\n"},
    };
    for (const auto& form : forms) {
        SCOPED_TRACE(form.line);
        const Rig::Outcome run = Rig::run(
            {"/bin/sh", "-c", script, "sh", ORAVEL_MIXER, form.form, form.line, form.volume}, 30);
        ASSERT_EQ(run.status, 0) << run.output;
        EXPECT_EQ(run.output.rfind("status=143\n", 0), 0u) << run.output;
        EXPECT_NE(run.output.find(form.change), std::string::npos) << run.output;
    }
}

TEST_F(MixerThroughAlsa, WithoutASoundServerTheScanFailsAndTheRecorderStaysUsable)
{
    // The unpaced rig's control is the same PulseAudio plugin with no daemon.
    const WAVEFORMATEX mono8{WAVE_FORMAT_PCM, 1, 16000, 16000, 1, 8, 0};
    Rig rig(Rig::Unpaced, mono8, Rig::pattern(65536));
    ORAVEL_REQUIRE_RIG(rig);
    TAudio audio(nullptr);
    EXPECT_FALSE(audio.MixerSettings->MixerAvailable);
    EXPECT_EQ(audio.MixerSettings->Details, nullptr);
    EXPECT_EQ(mixerGetNumDevs(), 0u);
    audio.Recorder->SetSampleRate(16000);
    EXPECT_TRUE(audio.Recorder->OpenRecorder()) << audio.LastError;
    EXPECT_TRUE(audio.Recorder->CloseRecorder()) << audio.LastError;

    // One line that says why, none of ALSA's own.
    const Rig::Outcome tool = Rig::run({ORAVEL_MIXER}, 20);
    EXPECT_EQ(tool.status, 1) << tool.output;
    EXPECT_EQ(tool.output.rfind("oravel-mixer: mixer device 0 could not be scanned (ALSA: ", 0), 0u)
        << tool.output;
    EXPECT_EQ(std::count(tool.output.begin(), tool.output.end(), '\n'), 1) << tool.output;
}

TEST(OravelMixer, BadCommandLinesExitWith2AndSayWhy)
{
    const auto run = [](const std::vector<std::string>& args) {
        std::vector<std::string> command{ORAVEL_MIXER};
        command.insert(command.end(), args.begin(), args.end());
        return Rig::run(command, 20);
    };
    expectRefused("oravel-mixer", mixerCommandLines, run);
    expectHelpAndVersion("oravel-mixer", run);
}

} // namespace
