// A headless take: records from ALSA's "default" into a WAV file through the
// recorder and the real driver, for long and stalled captures on the rig
// (bench/zero-loss-paced, bench/stall-tolerance):
//
//   take OUT.wav SECONDS [--rate 11025|16000|22050] [--bits 8|16] [--channels 1|2]
//        [--samples N] [--stall-ms N --stall-every-ms M [--stall-count K]]
//
// --stall-ms blocks the main thread for N ms every M ms (K times at most)
// while capturing: the blocks are re-queued from the main thread, so this is
// the load under test.
//
// The last line ends with lost_ms=N, the input the recorder reports lost;
// exit status 0 for a complete take, 3 when input was lost, 1 when the take
// failed, 2 for a bad command line.

#include "Audio.h"
#include "alsa/AlsaDriver.h"
#include "posix/EventLoop.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>

namespace
{

int usage()
{
    std::fprintf(stderr, "usage: take OUT.wav SECONDS [--rate 11025|16000|22050] [--bits 8|16]\n"
                         "            [--channels 1|2] [--samples N]\n"
                         "            [--stall-ms N --stall-every-ms M [--stall-count K]]\n");
    return 2;
}

bool number(const char* text, long low, long high, long& value)
{
    char* end = nullptr;
    value = std::strtol(text, &end, 10);
    return end != text && *end == '\0' && value >= low && value <= high;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc < 3) return usage();
    const std::string out = argv[1];
    const double seconds = std::strtod(argv[2], nullptr);
    if (!(seconds > 0) || seconds > 86400) return usage();
    long rate = 16000, bits = 8, channels = 1, samples = 0, stallMs = 0, stallEveryMs = 0,
         stallCount = 0;
    for (int i = 3; i < argc; ++i) {
        const std::string option = argv[i];
        if (i + 1 >= argc) return usage();
        const char* value = argv[++i];
        bool ok = false;
        if (option == "--rate")
            ok = number(value, 1, 65535, rate) && (rate == 11025 || rate == 16000 || rate == 22050);
        else if (option == "--bits")
            ok = number(value, 8, 16, bits) && (bits == 8 || bits == 16);
        else if (option == "--channels")
            ok = number(value, 1, 2, channels);
        else if (option == "--samples")
            ok = number(value, 1, 32767, samples);
        else if (option == "--stall-ms")
            ok = number(value, 1, 3'600'000, stallMs);
        else if (option == "--stall-every-ms")
            ok = number(value, 1, 3'600'000, stallEveryMs);
        else if (option == "--stall-count")
            ok = number(value, 1, 1'000'000, stallCount);
        if (!ok) return usage();
    }
    if ((stallMs > 0) != (stallEveryMs > 0)) return usage();

    auto driver = std::make_shared<AlsaDriver>();
    auto previous = installWaveDriver(driver);
    int status = 0;
    {
        TAudio audio(nullptr);
        TRecorder& recorder = *audio.Recorder;
        recorder.SetSampleRate(static_cast<std::uint16_t>(rate));
        recorder.SetBitsPerSample(bits == 16 ? TBPS::_16 : TBPS::_8);
        recorder.SetChannels(channels == 2 ? TChannels::Stereo : TChannels::Mono);
        if (samples > 0) recorder.SetNoSamples(static_cast<std::uint16_t>(samples));
        try {
            recorder.WriteWaveFile(out);
        } catch (const EFCreateError& e) {
            std::fprintf(stderr, "take: %s: %s\n", e.Message.c_str(), e.Reason.c_str());
            return 1;
        } catch (const EStreamError& e) {
            std::fprintf(stderr, "take: %s\n", e.Message.c_str());
            return 1;
        }
        recorder.Triggered = true;
        const auto started = std::chrono::steady_clock::now();
        if (!recorder.StartRecording()) {
            std::fprintf(stderr, "take: StartRecording failed: %s\n", audio.LastError.c_str());
            recorder.CompleteWaveFile();
            return 1;
        }

        EventLoop& loop = EventLoop::instance();
        int stalls = 0;
        int stall = -1;
        if (stallMs > 0) {
            stall = loop.startTimer(
                std::chrono::milliseconds(stallEveryMs),
                [&] {
                    ++stalls;
                    std::this_thread::sleep_for(std::chrono::milliseconds(stallMs));
                    if (stallCount > 0 && stalls >= stallCount) loop.stopTimer(stall);
                },
                true);
        }
        loop.startTimer(std::chrono::milliseconds(static_cast<long>(seconds * 1000)),
                        [&] { loop.quit(); });
        loop.run();
        loop.stopTimer(stall);

        // Against the data's length: input the device dropped shows as a
        // shortfall even where what arrived is seamless.
        const std::chrono::duration<double> elapsed = std::chrono::steady_clock::now() - started;
        const auto stopping = std::chrono::steady_clock::now();
        const bool stopped = recorder.StopRecording();
        const std::chrono::duration<double> stop = std::chrono::steady_clock::now() - stopping;
        const auto lostMs = static_cast<unsigned long long>(recorder.LostSamples() * 1000 / rate);
        std::printf("elapsed_s=%.3f stop_s=%.3f block_samples=%u stalls=%d overruns=%llu stop=%s "
                    "last_error=%s lost_ms=%llu\n",
                    elapsed.count(), stop.count(), unsigned(recorder.NoSamples()), stalls,
                    static_cast<unsigned long long>(driver->overruns()), stopped ? "true" : "false",
                    audio.LastError.empty() ? "-" : audio.LastError.c_str(), lostMs);
        if (!stopped)
            status = 1;
        else if (recorder.LossCauses() != 0)
            status = 3;
    }
    installWaveDriver(previous);
    return status;
}
