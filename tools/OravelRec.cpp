// oravel-rec: records from the default input device into a WAV file with the
// engine, for scripts and terminals. The file is readable at every moment
// (its header follows the blocks on the disk) and complete at every orderly
// end.

#include "AudioHolder.h"
#include "CommandLine.h"
#include "Recording.h"
#include "services/MainLoop.h"
#include "services/SoundSystem.h"
#include "services/WaveAudio.h"

#include <algorithm>
#include <cctype>
#include <charconv>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <iostream>
#include <optional>
#include <string>
#include <unistd.h>

namespace
{

// Status 2 is not listed here: it is CommandLine::exitUsage, which parse() hands back for a wrong
// command line.
constexpr int exitOk = 0;
constexpr int exitFailed = 1; // nothing recorded, or the take broke off
constexpr int exitLost = 3;   // complete, but input was lost on the way

const char* const usageText =
    R"(Usage: oravel-rec [-D N] [-r RATE] [-b 8|16] [-c 1|2] [-t LEVEL] [-d SECONDS] FILE
  or:  oravel-rec --list-devices

Records from the default input device (or input device N) into FILE, a PCM
WAV file, until Ctrl-C (SIGINT), SIGTERM or SIGHUP, or until SECONDS have
passed. FILE is a readable WAV file at every moment of the take and
complete at its end; a file already at that name is replaced once the first
input of the take is on the disk, and stays as it was when none comes.

Options:
  -D N        record from input device N, 0 to 9, as --list-devices numbers
              them (default 0: on Linux ALSA's default device, on Windows
              the first device).
  --list-devices
              print the input devices, a line each: the number, then the
              name.
  -r RATE     samples per second, 1 to 65535 (default 16000).
  -b 8|16     bits per sample (default 8).
  -c 1|2      channels: 1 mono, 2 stereo (default 1).
  -t LEVEL    keep nothing until a block holds a sample at LEVEL or above:
              0 to 255 for 8-bit samples (silence is 128), 0 to 32767 for
              16-bit ones. From then on everything is kept.
  -d SECONDS  stop SECONDS (a decimal number such as 10 or 2.5) after
              capture has started. A sound server delivers its first input
              some 50 to 100 ms later, so the file holds that much less
              than SECONDS.
  -h, --help  show this help and exit.
  --version   show the version and exit.

Numbers are decimal. -- ends the options: a FILE after it may start with
"-". On a terminal it shows on one line the elapsed time, the size FILE
holds and the input's level: the peak of its latest block in dBFS (0 is
full scale), and how many samples were clipped (at either end of the scale)
since the take started, the wait for the trigger level included.

A failure during the take (the device or its sound server gone, a full
disk, FILE deleted or replaced) ends it at once, with FILE complete and
holding what was recorded until then; when FILE no longer leads to the take,
the take is saved there anew if the name is free, else beside it with "-2"
(or "-3", and so on) before its extension.

Exit status: 0 the take is complete, 3 it is complete but input was lost on
the way from the device, or the machine slept during it (the message says
how long), 1 a failure (the
message says which, and what of the take was kept) or nothing recorded, 2 a
wrong command line.
)";

// SECONDS: digits, with one point among them if wanted; no sign, exponent or
// other base.
bool readSeconds(const std::string& text, double& value)
{
    // The lambda takes unsigned char because isdigit is undefined for a negative char. Digits and
    // points together must make up the whole text, which keeps out signs, blanks, exponents and
    // "inf": "2.5" gives 2 + 1 = 3, its length, while "1e3" gives 2 against 3 and is refused.
    const auto digits = std::count_if(text.begin(), text.end(),
                                      [](unsigned char c) { return std::isdigit(c) != 0; });
    const auto points = std::count(text.begin(), text.end(), '.');
    if (digits == 0 || points > 1 || std::size_t(digits + points) != text.size()) return false;
    const char* end = text.data() + text.size();
    // The bounds are part of the answer: "0" reads well but falls below 0.001, so a 0 in
    // Options::seconds can only mean that -d was not given. The upper bound of 2,000,000 s is
    // 2,000,000,000 ms, just under the 2,147,483,647 of a signed 32-bit count.
    const auto [at, error] = std::from_chars(text.data(), end, value, std::chars_format::fixed);
    // A timer counts whole milliseconds in a 32-bit span at most.
    return error == std::errc() && at == end && value >= 0.001 && value <= 2'000'000;
}

// Filled by parse(); a default stands where its option is not given. The numbers are 64 bits wide
// because readDecimal() writes through a std::int64_t reference; main() narrows them, relying on
// the ranges parse() has checked.
struct Options {
    std::int64_t device = 0;
    bool listDevices = false;
    std::int64_t rate = 16000;
    std::int64_t bits = 8;
    std::int64_t channels = 1;
    std::int64_t level = -1; // no trigger
    double seconds = 0;      // until a signal
    std::string path;
};

// Answers -1 to go on, or the status to exit with.
int parse(int argc, char** argv, Options& options)
{
    CommandLine line("oravel-rec", usageText);
    line.option("-D", "an input device number from 0 to 9",
                [&](const std::string& text) { return readDecimal(text, 0, 9, options.device); });
    line.flag("--list-devices", options.listDevices);
    line.option("-r", "a rate from 1 to 65535",
                [&](const std::string& text) { return readDecimal(text, 1, 65535, options.rate); });
    // The range lets 8 to 16 through and the remainder leaves only the two ends: 12 % 8 is 4, so
    // 12 is refused. By then options.bits already holds 12, which does not matter since the
    // refusal ends the run.
    line.option("-b", "8 or 16", [&](const std::string& text) {
        return readDecimal(text, 8, 16, options.bits) && options.bits % 8 == 0;
    });
    line.option("-c", "1 or 2",
                [&](const std::string& text) { return readDecimal(text, 1, 2, options.channels); });
    // The text is only kept here, because -b may still follow: in "-t 300 -b 16" the level is
    // valid, but bits is still 8 when -t is read. Without -t it stays empty and options.level
    // keeps its -1.
    std::optional<std::string> levelText;
    line.option("-t", "a level", [&](const std::string& text) {
        levelText = text;
        return true;
    });
    line.option("-d", "a number of seconds from 0.001 to 2000000",
                [&](const std::string& text) { return readSeconds(text, options.seconds); });
    // Not required here, since --list-devices goes without a file. The two checks after the parse
    // make up for it: a listing refuses a file, a take insists on one.
    line.file(options.path, false);
    if (const int status = line.parse(argc, argv); status >= 0) return status;
    if (options.listDevices && !options.path.empty())
        return line.refuse("unexpected argument: " + options.path);
    if (!options.listDevices && options.path.empty()) return line.refuse("no file given");

    // The level's range follows the sample size, whatever the order given.
    if (levelText) {
        // So -t 300 is refused for 8-bit samples and accepted with -b 16.
        const std::int64_t highest = options.bits == 8 ? 255 : 32767;
        if (!readDecimal(*levelText, 0, highest, options.level))
            return line.refuse("-t needs a level from 0 to " + std::to_string(highest) + " for " +
                               std::to_string(options.bits) + "-bit samples");
    }
    return -1;
}

// The input's level as the line shows it: the peak in dBFS ("-inf" for
// silence) and the clipped samples.
std::string levelText(std::uint16_t peak, std::uint64_t clipped)
{
    char text[48];
    // The logarithm of 0 has no finite value, so silence gets its own text. Otherwise 32768 is
    // full scale: a peak of 16384 is half of it and shows as -6.0 dBFS.
    if (peak == 0)
        std::snprintf(text, sizeof text, "peak -inf dBFS");
    else
        std::snprintf(text, sizeof text, "peak %.1f dBFS", 20 * std::log10(peak / 32768.0));
    return text + ("  " + std::to_string(clipped) + " clipped");
}

// The one updating line on a terminal.
class StatusLine
{
public:
    // Windows' isatty answers a flag, not 1.
    StatusLine() : m_shown(isatty(STDERR_FILENO) != 0) {}

    // Only on a terminal.
    bool shown() const { return m_shown; }

    // Redraws the line in place: a carriage return goes back to its start, and no newline is
    // written until end(). Off a terminal it does nothing, so callers need not ask shown() first.
    void show(std::chrono::steady_clock::duration elapsed, std::uint64_t bytes,
              const std::string& level, bool waiting)
    {
        if (!m_shown) return;
        const auto seconds = std::chrono::duration_cast<std::chrono::seconds>(elapsed).count();
        char size[32];
        // Decimal units: a kB is 1000 bytes, and 1,500,000 bytes show as "1.5 MB".
        if (bytes < 1'000'000)
            std::snprintf(size, sizeof size, "%.1f kB", double(bytes) / 1e3);
        else
            std::snprintf(size, sizeof size, "%.1f MB", double(bytes) / 1e6);
        char line[160];
        // 3725 seconds give 3725 / 3600 = 1, 62 % 60 = 2 and 3725 % 60 = 5, shown as 01:02:05. The
        // hours are not wrapped at a day.
        const int length = std::snprintf(line, sizeof line, "%02lld:%02lld:%02lld  %s  %s%s",
                                         static_cast<long long>(seconds / 3600),
                                         static_cast<long long>(seconds / 60 % 60),
                                         static_cast<long long>(seconds % 60), size, level.c_str(),
                                         waiting ? "  (waiting for the trigger level)" : "");
        // Blanks over what a longer line left: a Windows console takes no
        // escape sequence to erase it.
        std::fprintf(stderr, "\r%s%*s", line, std::max(m_length - length, 0), "");
        std::fflush(stderr);
        // The length without the blanks: they have already covered the longer line, so the next
        // call need only cover this text. After a line of 80 characters, one of 46 is followed by
        // 34 blanks.
        m_length = length;
    }

    // Ends the line before any message follows it.
    void end()
    {
        // Does nothing when no line is shown, so it may be called more than once and off a
        // terminal. The length goes back to 0 so that a later show() starts on the new line
        // without padding.
        if (m_length > 0) std::fputc('\n', stderr);
        m_length = 0;
    }

private:
    bool m_shown;
    int m_length = 0; // of the line shown, 0 for none
};

// --list-devices: the input devices as the engine opens them.
int listDevices()
{
    const UINT count = waveInGetNumDevs();
    if (count == 0) {
        std::cerr << "oravel-rec: no input device\n";
        return exitFailed;
    }
    for (UINT device = 0; device < count; ++device) {
        // A device that does not tell its name is left out, but the others keep their numbers,
        // which are the ones -D takes.
        WAVEINCAPSA caps{};
        if (waveInGetDevCapsA(device, &caps, sizeof caps) == MMSYSERR_NOERROR)
            std::cout << device << ": " << caps.szPname << "\n";
    }
    return exitOk;
}

} // namespace

int main(int argc, char** argv)
{
    Options options;
    if (const int status = parse(argc, argv, options); status >= 0) return status;

    // Before the sound system starts its threads.
    StopRequests stops{StopRequest::Interrupt, StopRequest::Terminate, StopRequest::HangUp};
    // Checked before anything is recorded: without -d, these signals are the ordinary way to end a
    // take.
    if (!stops.error().empty()) {
        std::cerr << "oravel-rec: cannot watch for SIGINT, SIGTERM and SIGHUP: " << stops.error()
                  << "\n";
        return exitFailed;
    }

    startSoundSystem();
    if (options.listDevices) return listDevices();
    // `audio` and `recorder` below are plain references into the component. Once holder.Audio is
    // null neither may be used, hence the checks in `update` and after the loop.
    AudioHolder<TRecording> holder;
    TRecording& audio = *holder.Audio;
    audio.SetAudioDeviceID(static_cast<int>(options.device));
    TRecorder& recorder = *audio.Recorder;
    recorder.SetSampleRate(static_cast<std::uint16_t>(options.rate));
    recorder.SetBitsPerSample(options.bits == 16 ? TBPS::_16 : TBPS::_8);
    recorder.SetChannels(options.channels == 2 ? TChannels::Stereo : TChannels::Mono);
    // Without -t the level is -1, which would turn into 65535 in 16 bits; 0 is passed instead, and
    // Triggered, set below, says that there is nothing to wait for.
    recorder.SetTrigLevel(static_cast<std::uint16_t>(std::max<std::int64_t>(options.level, 0)));

    try {
        // A path that cannot be written ends the run here, before capture starts.
        recorder.WriteWaveFile(options.path);
    } catch (const EFCreateError& e) {
        std::cerr << "oravel-rec: " << e.Message << ": " << e.Reason << "\n";
        return exitFailed;
    } catch (const EStreamError& e) {
        std::cerr << "oravel-rec: " << options.path << ": " << e.Message
                  << (e.Reason.empty() ? "" : ": " + e.Reason) << "\n";
        return exitFailed;
    }
    StatusLine status;
    // A take that breaks off ends the run there and then.
    bool broken = false;
    audio.OnRecordFailed = [&](TObject*) {
        broken = true;
        MainLoop::quit();
    };
    // A take the machine may sleep through goes on all the same, said once.
    audio.OnSuspendHold = [&](TObject*) {
        // Only the case where nothing holds off the suspend is worth a message. The status line is
        // ended first so that the message does not run on behind it; the next update draws a new
        // one.
        if (recorder.SuspendHolder() != SuspendHold::Holder::None) return;
        status.end();
        std::cerr << "oravel-rec: the machine may suspend during the take: "
                  << recorder.SuspendHoldProblem() << "\n";
    };
    // True from the start without -t, so that the first input is kept. Level 0 is a trigger like
    // any other, not the lack of one. From here on main() only reads it, for the waiting note and
    // for the reason when nothing was recorded.
    recorder.Triggered = options.level < 0;
    if (!recorder.StartRecording()) {
        std::cerr << "oravel-rec: cannot record from "
                  << (options.device == 0 ? std::string("the default input device")
                                          : "input device " + std::to_string(options.device))
                  << ": " << withSoundSystemMessage(audio.LastError) << "\n";
        return exitFailed;
    }
    // Taken once capture has started, so the time shown includes the wait for the trigger level.
    // The steady clock does not jump when the system's time is set.
    const auto started = std::chrono::steady_clock::now();

    const auto show = [&](std::uint64_t bytes) {
        status.show(std::chrono::steady_clock::now() - started, bytes,
                    levelText(recorder.LastPeak(), recorder.ClippedSamples()), !recorder.Triggered);
    };
    // The line counts what the file holds.
    const auto update = [&] {
        if (holder.Audio) show(recorder.FileDataSize());
    };
    // The session's end takes the component, completing the take.
    holder.OnGone = [] { MainLoop::quit(); };
    // -1 stands for no timer. The first update() draws the line at once instead of after the first
    // 250 ms.
    int ticker = -1;
    if (status.shown()) {
        update();
        ticker = MainLoop::startTimer(std::chrono::milliseconds(250), update, true);
    }
    // Which signal came makes no difference: stopping is a normal end, and the exit status tells
    // how the take turned out.
    stops.onRequest([](StopRequest) { MainLoop::quit(); });
    int deadline = -1;
    // Rounded to whole milliseconds, since the product may fall just below one: 2.5 gives 2500.
    // Started after the recording, the span runs from the start of capture, not from that of the
    // program.
    if (options.seconds > 0)
        deadline =
            MainLoop::startTimer(std::chrono::milliseconds(std::llround(options.seconds * 1000)),
                                 [] { MainLoop::quit(); });
    // Runs until a stop signal, the deadline, a take that breaks off or the component's going. The
    // loop's result is not used; `broken` and holder.Audio tell afterwards what happened.
    MainLoop::run();
    MainLoop::stopTimer(deadline);
    stops.onRequest({});
    MainLoop::stopTimer(ticker);
    // This must come before any use of `audio` or `recorder`, which no longer refer to anything.
    if (!holder.Audio) {
        status.end();
        return exitOk;
    }

    // A broken take was stopped, and its file completed, as it broke.
    const std::string breakReason = withSoundSystemMessage(audio.LastError);
    // StopRecording() runs only for a take that did not break, so `stopped` is false only when
    // that call failed. The reason for a break was copied just before, ahead of whatever the stop
    // may report.
    const bool stopped = broken || recorder.StopRecording();
    // The bytes of one sample across all channels: 4 for 16-bit stereo, so 16000 kept samples show
    // as 64.0 kB. This last update follows the stop and so counts the whole take.
    const std::uint64_t frameBytes = recorder.CurrentFormat().nBlockAlign;
    show(recorder.KeptSamples() * frameBytes);
    status.end();
    // Where the take is, and how long.
    const std::string kept = recorder.KeptDuration();
    // For the two failure messages below. The kept name can differ from the one asked for, when
    // the take had to be saved beside it, so the user is told where to look.
    const std::string where =
        recorder.KeptFileName().empty() ? "nothing of the take was kept"
        : recorder.KeptFileName() == options.path
            ? options.path + " holds the first " + kept + " of the take"
            : "the take (" + kept + ") was saved as " + recorder.KeptFileName();
    if (broken) {
        std::cerr << "oravel-rec: recording broke off: " << breakReason << "\n"
                  << "oravel-rec: " << where << "\n";
        return exitFailed;
    }
    if (!stopped) {
        std::cerr << "oravel-rec: cannot complete " << options.path << ": " << audio.LastError
                  << "\n"
                  << "oravel-rec: " << where << "\n";
        return exitFailed;
    }
    // The stop succeeded but there is no file. Triggered tells why: still false, the level was
    // never reached; true, no input came before the end.
    if (recorder.KeptFileName().empty()) {
        std::cerr << "oravel-rec: nothing was recorded: "
                  << (recorder.Triggered ? "the take ended before any input reached it"
                                         : "no input reached the trigger level")
                  << "; " << options.path << " stays as it was\n";
        return exitFailed;
    }
    // Asked last, once the file is known to exist and to be complete. Lost input or time asleep
    // alone is enough for status 3, so that a script can tell a take with gaps from a whole one.
    if (recorder.LossCauses() != 0 || recorder.TimeAsleep().count() != 0) {
        std::cerr << "oravel-rec: " << options.path << " is complete. " << audio.LastError << "\n";
        return exitLost;
    }
    return exitOk;
}
