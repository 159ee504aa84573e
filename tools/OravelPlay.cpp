// oravel-play: plays a PCM WAV file through the default output device with
// the engine, printing each block as it comes back played.

#include "AudioHolder.h"
#include "CommandLine.h"
#include "Playback.h"
#include "WaveFile.h"
#include "runtime/FileReadStream.h"
#include "services/MainLoop.h"
#include "services/SoundSystem.h"

#include <cstdint>
#include <iostream>
#include <memory>
#include <string>

namespace
{

// Exit codes; an interrupted playback ends with the stop request's status.
constexpr int exitOk = 0;
constexpr int exitFailed = 1; // the file or the device would not play

const char* const usageText = R"(Usage: oravel-play [-n N] [--] FILE

Plays FILE, a PCM WAV file (8 or 16 bits, mono or stereo, 1 to 65535
samples per second), through the default output device, and prints a line
for each block played. A file cut short plays as far as it goes, with a
warning; one that shrinks while it plays stops where it ends, with a
warning and status 1.

Options:
  -n N        play it N more times after the first (0 to 65535; default 0).
  -h, --help  show this help and exit.
  --version   show the version and exit.

Numbers are decimal. -- ends the options: a FILE after it may start with
"-".

Exit status: 0 played to the end, 1 the file or the device would not play
(or the file shrank while it played), 2 a wrong command line, 130 or 143
stopped by SIGINT (Ctrl-C) or SIGTERM.
)";

} // namespace

int main(int argc, char** argv)
{
    std::int64_t replays = 0;
    std::string path;
    CommandLine line("oravel-play", usageText);
    line.option("-n", "a number from 0 to 65535",
                [&](const std::string& text) { return readDecimal(text, 0, 65535, replays); });
    line.file(path);
    if (const int status = line.parse(argc, argv); status >= 0) return status;

    // The data is read from the file as it plays: a long recording takes
    // no more memory than a short one.
    std::unique_ptr<TFileReadStream> data;
    WAVEFORMATEX format;
    std::uint32_t dataSize = 0;
    // Told once the format is known to play.
    std::string cutShort;
    try {
        data = std::make_unique<TFileReadStream>(path);
        dataSize = ReadWaveHeader(*data, format);
    } catch (const EFOpenError& error) {
        std::cerr << "oravel-play: cannot open " << path << ": " << error.Reason << "\n";
        return exitFailed;
    } catch (const EWaveTruncatedError& error) {
        cutShort = error.Message;
        dataSize = error.Held;
    } catch (const EWaveFormatError& error) {
        std::cerr << "oravel-play: " << path << ": " << error.Message << "\n";
        return exitFailed;
    }
    if (format.wBitsPerSample != 8 && format.wBitsPerSample != 16) {
        std::cerr << "oravel-play: " << path << ": " << format.wBitsPerSample
                  << "-bit samples; only 8- and 16-bit PCM plays\n";
        return exitFailed;
    }
    if (format.nChannels > 2) {
        std::cerr << "oravel-play: " << path << ": " << format.nChannels
                  << " channels; only mono and stereo play\n";
        return exitFailed;
    }
    // The player's rate is 16 bits wide.
    if (format.nSamplesPerSec == 0 || format.nSamplesPerSec > 65535) {
        std::cerr << "oravel-play: " << path << ": " << format.nSamplesPerSec
                  << " samples per second; only 1 to 65535 play\n";
        return exitFailed;
    }
    if (!cutShort.empty())
        std::cerr << "oravel-play: " << path << ": " << cutShort << "; playing those\n";
    if (dataSize == 0) {
        std::cerr << "oravel-play: " << path << " holds no sound\n";
        return exitOk;
    }
    data->SetWindow(data->Position(), dataSize);

    // Before the sound system starts its threads.
    StopRequests stops{StopRequest::Interrupt, StopRequest::Terminate};
    if (!stops.error().empty()) {
        std::cerr << "oravel-play: cannot watch for SIGINT and SIGTERM: " << stops.error() << "\n";
        return exitFailed;
    }

    startSoundSystem();
    int status = exitOk;
    {
        AudioHolder<TPlayback> holder;
        TPlayback& audio = *holder.Audio;
        int blocks = 0;
        int interrupted = 0;
        bool finished = false;
        auto finish = [&](int code) {
            if (finished) return;
            finished = true;
            status = code;
            MainLoop::quit(code);
        };
        // The session's end that takes the component ends the program as SIGTERM
        // would.
        holder.OnGone = [&] { finish(static_cast<int>(StopRequest::Terminate)); };
        audio.OnBufferPlayed = [&](TObject*) {
            std::cout << "block " << ++blocks << " played" << std::endl;
        };
        audio.OnPlayed = [&](TObject*) {
            if (interrupted) return finish(interrupted);
            // The session's end took the component, and the playback with it.
            if (audio.Destroying()) return finish(static_cast<int>(StopRequest::Terminate));
            if (audio.Player->StreamCut) {
                std::cerr << "oravel-play: " << path << ": its sound gave out at byte "
                          << audio.Player->ReadPosition << " of " << dataSize
                          << " while it played: the file shrank, or could not be read\n";
                return finish(exitFailed);
            }
            if (audio.LastError.empty()) return finish(exitOk);
            std::cerr << "oravel-play: playback failed: " << withSoundSystemMessage(audio.LastError)
                      << "\n";
            finish(exitFailed);
        };
        // The stop runs on the main thread like everything else; a second
        // request waits unanswered.
        stops.onRequest([&](StopRequest request) {
            interrupted = static_cast<int>(request);
            stops.onRequest({});
            audio.Player->StopPlaying();
            if (audio.Player->IsOpen) {
                std::cerr << "oravel-play: cannot stop: " << audio.LastError << "\n";
                finish(exitFailed);
            }
        });

        audio.LastError = "";
        if (!audio.Player->StartPlaying(std::move(data), static_cast<std::uint16_t>(replays),
                                        &format)) {
            std::cerr << "oravel-play: " << path << ": " << withSoundSystemMessage(audio.LastError)
                      << "\n";
            status = exitFailed;
        } else {
            MainLoop::run();
        }
        stops.onRequest({});
    }
    return status;
}
