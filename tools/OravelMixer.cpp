// oravel-mixer: prints the inventory that the audio component makes of a
// mixer device, one line a record, and with --watch each control change it
// reports, until SIGINT or SIGTERM.

#include "AudioHolder.h"
#include "services/MainLoop.h"
#include "services/MessageWindow.h"
#include "services/SoundSystem.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

namespace
{

const char* const usageText = R"(Usage:
  oravel-mixer [-d N] [--watch]
  oravel-mixer --help

Prints the mixer inventory of mixer device N (default 0: the sound system's
default mixer; 1, 2, ... the sound cards), one line a record: the device
first, then each destination line (the speakers, the recording input)
followed by its source lines.

In each record, volume, mute and peak are the identifiers of the line's
controls; 65535 means the line has no such control. left and right are the
volume of each channel when the inventory was made, from 0 to 65535 (full
volume). muted, mono, speakers and controls are 0 (no) or 1 (yes).

--watch  then prints two lines for each change to a control, until Ctrl-C
         (SIGINT), SIGTERM or SIGHUP:
           report mixer=H control=C       as the sound system reports it:
                                          the mixer's handle and the control
           line destination=D source=S    the inventory's line it belongs to
                                          (left out for a control that is
                                          not in the inventory)

Exit status: 0 done, 1 the mixer device could not be scanned, 2 a wrong
command line; a watch ends with 130, 143 or 129 when stopped by SIGINT,
SIGTERM or SIGHUP, as oravel-play does.
)";

int usage(const std::string& message)
{
    std::fprintf(stderr, "oravel-mixer: %s\n\n%s", message.c_str(), usageText);
    return 2;
}

void print(const TMixDetails& d)
{
    std::printf("destination=%u source=%u name=\"%s\" volume=%u mute=%u peak=%u left=%u "
                "right=%u peak-channels=%u flags=%u muted=%d mono=%d speakers=%d controls=%d\n",
                d.Destination, d.Source, d.Name.c_str(), d.VolumeID, d.MuteID, d.PeakID,
                d.VolumeLeft, d.VolumeRight, d.PeakChannels, d.LineFlags, d.Muted, d.MonoVolume,
                d.Speakers, d.HasControls);
}

bool parseDevice(const char* text, int& device)
{
    if (!*text || std::strspn(text, "0123456789") != std::strlen(text)) return false;
    errno = 0;
    const long value = std::strtol(text, nullptr, 10);
    if (errno || value > 0x7FFFFFFF) return false;
    device = static_cast<int>(value);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    // Before any thread exists (the sound system starts some), so that the
    // signals reach the watch only. The session's end too (SIGHUP): the
    // watch ends as a session would.
    StopRequests stops{StopRequest::Interrupt, StopRequest::Terminate, StopRequest::HangUp};
    int device = 0;
    bool watch = false;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--help" || arg == "-h") {
            std::fputs(usageText, stdout);
            return 0;
        }
        if (arg == "--watch") {
            watch = true;
        } else if (arg == "-d") {
            if (++i == argc || !parseDevice(argv[i], device))
                return usage("-d needs a mixer device number: 0, 1, 2, ...");
        } else {
            return usage("unexpected argument: " + arg);
        }
    }

    startSoundSystem();
    AudioHolder holder;
    TAudio& audio = *holder.Audio;
    audio.SetMixerDeviceID(device);
    const TMixerSettings& mixer = *audio.MixerSettings;
    // A device record alone, or a scan that never succeeded, is no inventory.
    if (!mixer.MixerAvailable || !mixer.Details || !mixer.Details->Next) {
        std::fprintf(stderr, "oravel-mixer: %s\n",
                     withSoundSystemMessage("mixer device " + std::to_string(device) +
                                            " could not be scanned")
                         .c_str());
        return 1;
    }
    for (const TMixDetails* d = mixer.Details.get(); d; d = d->Next.get())
        print(*d);
    std::fflush(stdout);
    if (!watch) return 0;

    // The component hands each report over twice in one go: as the sound
    // system gave it, then as the inventory's line when the control is one
    // of its own. A task posted at the first runs once the report is done.
    bool lineNext = false;
    audio.OnMixerChange = [&](TObject*, std::uint16_t first, std::uint16_t second) {
        if (lineNext) {
            std::printf("line destination=%u source=%u\n", first, second);
            lineNext = false;
        } else {
            std::printf("report mixer=%u control=%u\n", first, second);
            lineNext = true;
            MainLoop::post([&] { lineNext = false; });
        }
        std::fflush(stdout);
    };
    if (!stops.error().empty()) {
        std::fprintf(stderr, "oravel-mixer: cannot watch for SIGINT, SIGTERM and SIGHUP: %s\n",
                     stops.error().c_str());
        return 1;
    }
    // The component hears the session's end and goes, then the loop ends.
    stops.onRequest([](StopRequest request) {
        QueryEndSession();
        MainLoop::quit(static_cast<int>(request));
    });
    // Where the system itself ends the session, the component goes first.
    holder.OnGone = [] { MainLoop::quit(static_cast<int>(StopRequest::HangUp)); };
    return MainLoop::run();
}
