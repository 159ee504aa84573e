// oravel-mixer: prints the inventory that the audio component makes of a
// mixer device, one line a record, and with --watch each control change it
// reports, until SIGINT or SIGTERM.

#include "Audio.h"
#include "AudioHolder.h"
#include "CommandLine.h"
#include "services/MainLoop.h"
#include "services/MessageWindow.h"
#include "services/SoundSystem.h"

#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace
{

const char* const usageText = R"(Usage: oravel-mixer [-d N] [--watch] [--raw]

Prints the mixer inventory of mixer device N: the device's name, then each
destination line (the speakers, the recording input) followed by its source
lines, indented, with the line's volume (in percent of full volume, for
each channel), whether it is muted, and whether it has a peak meter
(ALSA's mixers have none).

Options:
  -d N        the mixer device: 0, the sound system's default mixer (the
              default); 1, 2, ... the sound cards.
  --watch     then prints a line for each change to a control, until Ctrl-C
              (SIGINT), SIGTERM or SIGHUP: the line's name and what changed.
  --raw       prints each record of the inventory as the audio component
              holds it, and each change as the sound system reports it (see
              below), for scripts.
  -h, --help  show this help and exit.
  --version   show the version and exit.

Numbers are decimal.

The raw form, one line a record: destination and source number the line
(65535 for the device's own record; source 0 is the destination line
itself). volume, mute and peak are the identifiers of the line's controls;
65535 means the line has no such control. left and right are the volume of
each channel when the inventory was made, from 0 to 65535 (full volume);
right is 0 on a mono line. flags adds 64 for a mono volume and 128 for a
line without a mute control. muted, mono, speakers and controls are 0 (no)
or 1 (yes). Each change is two lines:
  report mixer=H control=C       as the sound system reports it: the
                                 mixer's handle and the control
  line destination=D source=S    the inventory's line it belongs to (left
                                 out for a control that is not in the
                                 inventory)

Exit status: 0 done, 1 the mixer device could not be scanned, 2 a wrong
command line; a watch ends with 130, 143 or 129 when stopped by SIGINT,
SIGTERM or SIGHUP, as oravel-play does.
)";

void printRaw(const TMixDetails& d)
{
    std::printf("destination=%u source=%u name=\"%s\" volume=%u mute=%u peak=%u left=%u "
                "right=%u peak-channels=%u flags=%u muted=%d mono=%d speakers=%d controls=%d\n",
                d.Destination, d.Source, d.Name.c_str(), d.VolumeID, d.MuteID, d.PeakID,
                d.VolumeLeft, d.VolumeRight, d.PeakChannels, d.LineFlags, d.Muted, d.MonoVolume,
                d.Speakers, d.HasControls);
}

constexpr std::uint32_t noControl = 65535;

std::string percent(std::uint16_t volume)
{
    return std::to_string((volume * 100 + 32767) / 65535) + "%";
}

// A line as a reader takes it in: "  Mic: volume 80% (mono), muted".
void printReadable(int device, const TMixDetails& d)
{
    if (d.Destination == 65535) {
        std::printf("Mixer device %d: %s\n", device, d.Name.c_str());
        return;
    }
    std::vector<std::string> parts;
    if (d.VolumeID != noControl)
        parts.push_back("volume " + percent(d.VolumeLeft) +
                        (d.MonoVolume ? " (mono)" : " left, " + percent(d.VolumeRight) + " right"));
    if (d.MuteID != noControl) parts.push_back(d.Muted ? "muted" : "not muted");
    if (d.PeakID != noControl)
        parts.push_back(d.PeakChannels == 1 ? "peak meter" : "peak meter for each channel");
    if (parts.empty()) parts.push_back("no controls");
    std::string text = (d.Source == 0 ? "" : "  ") + d.Name;
    if (d.Source == 0 && d.Speakers) text += " (speakers)";
    for (std::size_t i = 0; i < parts.size(); ++i)
        text += (i == 0 ? ": " : ", ") + parts[i];
    std::printf("%s\n", text.c_str());
}

// A change as a reader takes it in: "Master: volume changed".
std::string change(std::uint16_t control, const TMixDetails* line)
{
    const std::string id = "control " + std::to_string(control);
    if (!line) return id + " changed (not in the inventory)";
    const auto is = [control](std::uint32_t id) { return (id & 0xFFFF) == control; };
    return line->Name + ": " +
           (is(line->VolumeID) ? "volume"
            : is(line->MuteID) ? "mute"
                               : id) +
           " changed";
}

const TMixDetails* find(const TMixerSettings& mixer, std::uint16_t destination,
                        std::uint16_t source)
{
    for (const TMixDetails* d = mixer.Details.get(); d; d = d->Next.get())
        if (d->Destination == destination && d->Source == source) return d;
    return nullptr;
}

} // namespace

int main(int argc, char** argv)
{
    // Before any thread exists (the sound system starts some), so that the
    // signals reach the watch only. The session's end too (SIGHUP): the
    // watch ends as a session would.
    StopRequests stops{StopRequest::Interrupt, StopRequest::Terminate, StopRequest::HangUp};
    std::int64_t device = 0;
    bool watch = false;
    bool raw = false;
    CommandLine line("oravel-mixer", usageText);
    line.option("-d", "a mixer device number: 0, 1, 2, ...",
                [&](const std::string& text) { return readDecimal(text, 0, 0x7FFFFFFF, device); });
    line.flag("--watch", watch);
    line.flag("--raw", raw);
    if (const int status = line.parse(argc, argv); status >= 0) return status;

    startSoundSystem();
    AudioHolder<TAudio> holder;
    TAudio& audio = *holder.Audio;
    audio.SetMixerDeviceID(static_cast<int>(device));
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
        raw ? printRaw(*d) : printReadable(static_cast<int>(device), *d);
    std::fflush(stdout);
    if (!watch) return 0;

    // The component hands each report over twice in one go: as the sound
    // system gave it, then as the inventory's line when the control is one
    // of its own. A task posted at the first runs once the report is done.
    bool lineNext = false;
    std::uint16_t control = 0;
    audio.OnMixerChange = [&](TObject*, std::uint16_t first, std::uint16_t second) {
        if (lineNext) {
            lineNext = false;
            if (raw)
                std::printf("line destination=%u source=%u\n", first, second);
            else
                std::printf("%s\n", change(control, find(mixer, first, second)).c_str());
        } else {
            lineNext = true;
            control = second;
            if (raw) std::printf("report mixer=%u control=%u\n", first, second);
            MainLoop::post([&] {
                if (lineNext && !raw) std::printf("%s\n", change(control, nullptr).c_str());
                lineNext = false;
                std::fflush(stdout);
            });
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
