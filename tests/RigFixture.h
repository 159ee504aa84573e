#pragma once
// The ALSA test rig (tests/rig/rig) for tests that record through ALSA on a
// machine without sound hardware. ALSA's "default" PCM then captures the
// bytes of a raw input file, either as fast as they are read (Unpaced) or in
// real time from a private PulseAudio daemon (Paced).
//
//   TEST(Recorder, RecordsThroughAlsa)
//   {
//       Rig rig(Rig::Paced, format, Rig::pattern(64000));
//       ORAVEL_REQUIRE_RIG(rig);
//       installWaveDriver(std::make_shared<AlsaDriver>());
//       ... open device 0 or WAVE_MAPPER, record, compare with the pattern ...
//       ... close every device before `rig` goes out of scope ...
//   }
//
// Paced rigs run behind the sound server ORAVEL_RIG_SERVER names: PulseAudio
// (pulseaudio, the default) or PipeWire (pipewire), both through ALSA's pulse
// plugin, or PipeWire through its own ALSA plugins (pipewire-alsa). The build
// runs each rig test once each way; an unpaced rig has no server, so its
// tests skip the PipeWire runs.
//
// A Rig sets process-wide environment variables (HOME, ALSA_CONFIG_PATH,
// ORAVEL_RIG_*, PULSE_*), so make it while no device is open and no other
// thread reads the environment, and destroy it after closing every device
// opened through it. One Rig at a time.

#include "services/WaveAudio.h"

#include <cstddef>
#include <string>
#include <vector>

#include <gtest/gtest.h>

class Rig
{
public:
    enum Pacing { Unpaced, Paced };

    // Makes a private directory holding the input file and a HOME for the
    // test, and for Paced starts a daemon whose source has `format`. `input`
    // is what capture delivers, raw, in exactly `format`. Make it longer than
    // anything the test reads: past its end the rig repeats stale bytes.
    Rig(Pacing pacing, const WAVEFORMATEX& format, const std::vector<char>& input);
    // Stops the daemon, restores the environment and removes the directory.
    ~Rig();
    Rig(const Rig&) = delete;
    Rig& operator=(const Rig&) = delete;

    // Whether the rig is up; if not, problem() says why. problem() also says
    // why the last killServer() or suspendSource() failed.
    bool ready() const { return m_ready; }
    // Not up because Debian packages it needs are missing (problem() names
    // them), or PipeWire's ALSA plugins, which scripts/install-deps fetches.
    bool missingPackages() const { return m_missingPackages; }
    // Not made: an unpaced rig is the same behind every server, and its
    // tests run in the PulseAudio run.
    bool redundant() const { return m_redundant; }
    const std::string& problem() const { return m_problem; }

    const std::string& inputPath() const { return m_inputPath; }
    // Where playback through "default" is written, raw.
    const std::string& outputPath() const { return m_outputPath; }
    const std::string& home() const { return m_home; }

    // Kills the daemon at once (Paced only), as when a sound server crashes:
    // open streams lose their device and "default" no longer opens. Answers
    // whether the daemon is gone.
    bool killServer();
    // Stops (true) or restarts (false) the daemon's source (Paced only): a
    // capture gets no input meanwhile, as from a device that stalls.
    bool suspendSource(bool suspended);
    // The shell command that runs one of the rig's own (kill, suspend,
    // resume) on this rig, for a script to run at a moment of its own.
    std::string shellCommand(const std::string& verb) const;

    // `bytes` pseudo-random bytes (the same every time) whose sequence only
    // repeats after 2^32 - 1 bytes, so a dropped, doubled or reordered
    // stretch of input does not match the expected bytes by chance.
    static std::vector<char> pattern(std::size_t bytes);

    // Continuous integration (CI=true) must not skip a test for want of a rig.
    static bool inCi();
    // The way paced rigs run: "pulseaudio", "pipewire" or "pipewire-alsa".
    static std::string server();

    struct Outcome {
        bool spawned = false;
        bool timedOut = false;
        int status = -1;    // exit status, or -1 when it did not exit normally
        std::string output; // stdout and stderr together
    };
    // Runs `args` (a program's path and its arguments) in the environment
    // of the process, which a Rig points at itself, and kills its whole
    // process group when it outlives `seconds`.
    static Outcome run(const std::vector<std::string>& args, int seconds);

private:
    bool runRig(const std::vector<std::string>& args, int seconds, std::string* output = nullptr);
    void applyEnvironment(const std::string& exports);
    void setVariable(const std::string& name, const std::string& value);

    bool m_ready = false;
    bool m_missingPackages = false;
    bool m_redundant = false;
    bool m_daemon = false;
    std::string m_problem;
    std::string m_dir;
    std::string m_inputPath;
    std::string m_outputPath;
    std::string m_home;
    // Variables to put back, with whether each was set before.
    struct Saved {
        std::string name;
        bool wasSet;
        std::string value;
    };
    std::vector<Saved> m_saved;
};

// Skips the test when the rig's packages are missing (fails instead under CI)
// and fails it when the rig is there but did not come up.
#define ORAVEL_REQUIRE_RIG(rig)                                                                    \
    do {                                                                                           \
        if ((rig).redundant()) GTEST_SKIP() << "an unpaced rig has no sound server";               \
        if ((rig).missingPackages() && !Rig::inCi()) GTEST_SKIP() << (rig).problem();              \
        ASSERT_TRUE((rig).ready())                                                                 \
            << (Rig::inCi() ? "CI=true, so this is no skip: " : "") << (rig).problem();            \
    } while (0)
