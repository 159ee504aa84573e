// oravel-mixer: prints the inventory that the audio component makes of a
// mixer device, one line a record, and with --watch each control change it
// reports, until SIGINT or SIGTERM.

#include "Audio.h"
#include "alsa/AlsaDriver.h"
#include "posix/EventLoop.h"
#include "posix/SignalWatch.h"
#include "services/MessageWindow.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <string>

namespace
{

// The session's end too (SIGHUP): the watch ends as a session would.
constexpr int stopSignals[] = {SIGINT, SIGTERM, SIGHUP};

const char* const usageText = R"(Usage:
  oravel-mixer [-d N] [--watch]
  oravel-mixer --help

Prints the mixer inventory of mixer device N (default 0: the sound system's
default mixer; 1.. the sound cards), one line a record: the device first, then
each destination line followed by its source lines. Control identifiers of
65535 mean the line has no such control; muted, mono, speakers and controls
are 0 or 1.

--watch  then prints "change destination=D source=S" for each report of a
         changed control (first the raw report, then the line's numbers),
         until SIGINT or SIGTERM.

Exit status: 0 done, 1 the mixer device could not be scanned, 2 a wrong
command line.
)";

// Holds the component and forgets it when the component destroys itself,
// as it does when the session ends.
class Holder : public TComponent
{
public:
    Holder() : TComponent(nullptr) {}
    TAudio* Audio = nullptr;

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override
    {
        if (Operation == TOperation::opRemove && AComponent == Audio) Audio = nullptr;
    }
};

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
    char* end = nullptr;
    errno = 0;
    const long value = std::strtol(text, &end, 10);
    if (errno || end == text || *end || value < 0 || value > 0x7FFFFFFF) return false;
    device = static_cast<int>(value);
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    // Before any thread exists (the sound system starts some), so that the
    // signals reach the watch only.
    SignalWatch::block(stopSignals);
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
        } else if (arg == "-d" && i + 1 < argc && parseDevice(argv[i + 1], device)) {
            ++i;
        } else {
            std::fprintf(stderr, "oravel-mixer: unexpected argument \"%s\"\n\n%s", argv[i],
                         usageText);
            return 2;
        }
    }

    EventLoop& loop = EventLoop::instance();
    installWaveDriver(std::make_shared<AlsaDriver>());
    Holder holder;
    holder.Audio = new TAudio(&holder);
    TAudio& audio = *holder.Audio;
    audio.SetMixerDeviceID(device);
    const TMixerSettings& mixer = *audio.MixerSettings;
    // A device record alone, or a scan that never succeeded, is no inventory.
    if (!mixer.MixerAvailable || !mixer.Details || !mixer.Details->Next) {
        std::fprintf(stderr, "oravel-mixer: mixer device %d could not be scanned\n", device);
        return 1;
    }
    for (const TMixDetails* d = mixer.Details.get(); d; d = d->Next.get())
        print(*d);
    std::fflush(stdout);
    if (!watch) return 0;

    audio.OnMixerChange = [](TObject*, std::uint16_t destination, std::uint16_t source) {
        std::printf("change destination=%u source=%u\n", destination, source);
        std::fflush(stdout);
    };
    SignalWatch stopWatch(stopSignals);
    if (!stopWatch.valid()) {
        std::fprintf(stderr, "oravel-mixer: cannot watch for SIGINT and SIGTERM: %s\n",
                     std::strerror(stopWatch.error()));
        return 1;
    }
    // The component hears the session's end and goes, then the loop ends.
    loop.watch(stopWatch.descriptor(), POLLIN, [&](short) {
        if (!stopWatch.next()) return;
        QueryEndSession();
        loop.quit(0);
    });
    return loop.run();
}
