/*
 * Turns the simple elements of one ALSA control into a MixerLayout of lines and controls, reads
 * their values on request and reports changes to the base class. open() loads the elements, has
 * State::addLine() give each its line, ids and first readings, then sets the element callbacks and
 * hands ALSA's poll descriptors to the EventLoop. After that a ready descriptor runs
 * handleEvents(), ALSA calls elementEvent() from within it, and elementChanged() compares new
 * readings with `seen` before it calls notify. ALSA and the loop both hold State's raw address, so
 * it must stay where it was allocated until its destructor has unhooked them.
 */
#include "alsa/AlsaMixer.h"

#include "alsa/AlsaError.h"
#include "posix/EventLoop.h"

#include <alsa/asoundlib.h>

#include <algorithm>
#include <functional>
#include <map>
#include <poll.h>

namespace
{

struct MixerClose {
    void operator()(snd_mixer_t* mixer) const { snd_mixer_close(mixer); }
};
using Mixer = std::unique_ptr<snd_mixer_t, MixerClose>;

struct CtlClose {
    void operator()(snd_ctl_t* ctl) const { snd_ctl_close(ctl); }
};
using Ctl = std::unique_ptr<snd_ctl_t, CtlClose>;

// An element with both playback and capture controls becomes two lines, one for each direction.
enum class Direction { Playback, Capture };

// A line and the ALSA element behind it; identifiers start at 1, 0 is none.
struct Line {
    snd_mixer_elem_t* element; // null once ALSA removed it
    Direction direction;
    // One value is reported per entry, in this order; channelsOf() leaves it with at least one
    // entry.
    std::vector<snd_mixer_selem_channel_id_t> channels;
    DWORD volumeId = 0;
    DWORD muteId = 0;
};

// ALSA's card numbers can have gaps, so they are collected instead of counted: cards 0 and 2 give
// {0, 2}. The search starts at -1, and ALSA sets -1 again after the last card.
std::vector<int> cards()
{
    std::vector<int> found;
    int card = -1;
    while (snd_card_next(&card) == 0 && card >= 0)
        found.push_back(card);
    return found;
}

// The control device behind mixer `deviceId`; "" when there is none.
std::string controlName(UINT deviceId)
{
    if (deviceId == 0) return "default";
    // The list is read anew on each call, so a number follows the cards present now. With cards 0
    // and 2, device 2 is found[1], "hw:2", and device 3 gives "".
    const std::vector<int> found = cards();
    return deviceId <= found.size() ? "hw:" + std::to_string(found[deviceId - 1]) : "";
}

// The card's name, or the plugin's name where the control is no card.
std::string productName(snd_ctl_t* ctl)
{
    snd_ctl_card_info_t* info;
    // This memory is on the stack and goes when the function returns; the name is copied into the
    // returned string before that.
    snd_ctl_card_info_alloca(&info);
    if (snd_ctl_card_info(ctl, info) == 0 && *snd_ctl_card_info_get_name(info))
        return snd_ctl_card_info_get_name(info);
    return snd_ctl_name(ctl);
}

bool hasVolume(snd_mixer_elem_t* element, Direction direction)
{
    return direction == Direction::Playback ? snd_mixer_selem_has_playback_volume(element)
                                            : snd_mixer_selem_has_capture_volume(element);
}

bool hasSwitch(snd_mixer_elem_t* element, Direction direction)
{
    return direction == Direction::Playback ? snd_mixer_selem_has_playback_switch(element)
                                            : snd_mixer_selem_has_capture_switch(element);
}

std::vector<snd_mixer_selem_channel_id_t> channelsOf(snd_mixer_elem_t* element, Direction direction)
{
    const bool playback = direction == Direction::Playback;
    std::vector<snd_mixer_selem_channel_id_t> channels;
    if (!(playback ? snd_mixer_selem_is_playback_mono(element)
                   : snd_mixer_selem_is_capture_mono(element))) {
        for (int c = 0; c <= SND_MIXER_SCHN_LAST; ++c) {
            const auto channel = static_cast<snd_mixer_selem_channel_id_t>(c);
            if (playback ? snd_mixer_selem_has_playback_channel(element, channel)
                         : snd_mixer_selem_has_capture_channel(element, channel))
                channels.push_back(channel);
        }
    }
    // A mono element, or one that names no channel, still has one value to read, so its line never
    // ends up without channels.
    if (channels.empty()) channels.push_back(SND_MIXER_SCHN_MONO);
    return channels;
}

std::string elementName(snd_mixer_elem_t* element)
{
    std::string name = snd_mixer_selem_get_name(element);
    // Only a non-zero index is appended: a second "Mic" with index 1 becomes "Mic 1". open()
    // relies on this, as "Master" then matches only the element with index 0.
    if (const unsigned index = snd_mixer_selem_get_index(element))
        name += " " + std::to_string(index);
    return name;
}

// Volumes scaled to 0..MIXER_VOLUME_MAXIMUM; a mute control's value is 1 when
// the switch is off.
std::vector<DWORD> readValues(const Line& line, bool volume)
{
    const bool playback = line.direction == Direction::Playback;
    snd_mixer_elem_t* element = line.element;
    long minimum = 0;
    long maximum = 0;
    if (volume) {
        if (playback)
            snd_mixer_selem_get_playback_volume_range(element, &minimum, &maximum);
        else
            snd_mixer_selem_get_capture_volume_range(element, &minimum, &maximum);
    }
    std::vector<DWORD> values;
    for (snd_mixer_selem_channel_id_t channel : line.channels) {
        if (volume) {
            // Starting at the minimum makes a reading that ALSA does not fill in come out as 0;
            // the switch below starts as on, hence unmuted.
            long value = minimum;
            if (playback)
                snd_mixer_selem_get_playback_volume(element, channel, &value);
            else
                snd_mixer_selem_get_capture_volume(element, channel, &value);
            // The product with MIXER_VOLUME_MAXIMUM can exceed a 32-bit long, hence long long. In
            // a range of 0..87 the value 43 gives 43 * 65535 / 87 = 32390, rounded down. An empty
            // range would divide by zero and reports 0 instead.
            const long long span = maximum - minimum;
            const long long above = std::clamp(value, minimum, maximum) - minimum;
            values.push_back(span > 0 ? static_cast<DWORD>(above * MIXER_VOLUME_MAXIMUM / span)
                                      : 0);
        } else {
            int on = 1;
            if (playback)
                snd_mixer_selem_get_playback_switch(element, channel, &on);
            else
                snd_mixer_selem_get_capture_switch(element, channel, &on);
            values.push_back(on ? 0 : 1);
        }
    }
    return values;
}

} // namespace

struct AlsaMixer::State {
    ~State()
    {
        // Closing the mixer removes its elements, which must no longer call back.
        unwatch();
        // A removed element's pointer is already null here and must not be passed to ALSA again.
        for (const Line& line : lines)
            if (line.element) snd_mixer_elem_set_callback(line.element, nullptr);
    }

    // Appends the line of `element` in `direction` with its controls.
    MixerLineInfo addLine(snd_mixer_elem_t* element, Direction direction, DWORD componentType)
    {
        // Ids run on through all lines of both directions: if the first element has a volume and a
        // switch they get 1 and 2, and the next element starts at 3. The line and the returned
        // info carry the same ids, which is how values() finds its way back. `seen` is filled here
        // so that the first event is compared with the state at opening.
        Line line{element, direction, channelsOf(element, direction)};
        MixerLineInfo info;
        info.name = elementName(element);
        info.componentType = componentType;
        info.channels = static_cast<DWORD>(line.channels.size());
        if (hasVolume(element, direction)) {
            line.volumeId = ++lastId;
            info.controls.push_back({line.volumeId, MIXERCONTROL_CONTROLTYPE_VOLUME,
                                     info.name + " Volume", 0, MIXER_VOLUME_MAXIMUM});
            seen[line.volumeId] = readValues(line, true);
        }
        if (hasSwitch(element, direction)) {
            line.muteId = ++lastId;
            info.controls.push_back(
                {line.muteId, MIXERCONTROL_CONTROLTYPE_MUTE, info.name + " Mute", 0, 1});
            seen[line.muteId] = readValues(line, false);
        }
        lines.push_back(std::move(line));
        return info;
    }

    // Tells of each control of `element` whose values are not those seen last.
    void elementChanged(snd_mixer_elem_t* element, unsigned int mask)
    {
        for (Line& line : lines) {
            // The search goes on after a match, because the same element may stand behind a
            // playback and a capture line.
            if (line.element != element) continue;
            // ALSA's remove mask has all bits set, so it is compared as a whole; a bit test would
            // also match ordinary value changes. The line keeps its ids, and values() answers
            // MMSYSERR_NODRIVER for them from then on.
            if (mask == SND_CTL_EVENT_MASK_REMOVE) {
                line.element = nullptr;
                continue;
            }
            for (DWORD id : {line.volumeId, line.muteId}) {
                if (id == 0) continue;
                std::vector<DWORD> now = readValues(line, id == line.volumeId);
                if (now == seen[id]) continue;
                // Stored before notify runs, so a further event with the same readings stays
                // silent.
                seen[id] = std::move(now);
                if (notify) notify(id);
            }
        }
    }

    static int elementEvent(snd_mixer_elem_t* element, unsigned int mask)
    {
        static_cast<State*>(snd_mixer_elem_get_callback_private(element))
            ->elementChanged(element, mask);
        return 0;
    }

    void handleEvents()
    {
        // A control that fails for good (its sound server went away) would
        // keep its descriptors ready: stop watching it.
        if (snd_mixer_handle_events(mixer.get()) < 0) unwatch();
    }

    // Changes are handled on the main thread, through the engine's loop.
    void watch()
    {
        const int count = snd_mixer_poll_descriptors_count(mixer.get());
        // Without descriptors the mixer still opens and can be read, but it reports no changes.
        if (count <= 0) return;
        std::vector<pollfd> fds(static_cast<std::size_t>(count));
        // A negative result leaves the loop below without a turn. Each watch runs the same
        // handler, since snd_mixer_handle_events() serves the whole mixer whichever descriptor was
        // ready.
        const int filled =
            snd_mixer_poll_descriptors(mixer.get(), fds.data(), static_cast<unsigned>(count));
        for (int i = 0; i < filled; ++i)
            watches.push_back(EventLoop::instance().watch(
                fds[i].fd, fds[i].events & (POLLIN | POLLOUT), [this](short) { handleEvents(); }));
    }

    void unwatch()
    {
        for (const int id : watches)
            EventLoop::instance().unwatch(id);
        // Clearing the ids makes a second call do nothing, as when the destructor runs after
        // handleEvents() has already given up.
        watches.clear();
    }

    // Declared first and so destroyed last: the destructor's body has detached the callbacks
    // before the mixer closes.
    Mixer mixer;
    std::vector<Line> lines;
    DWORD lastId = 0;
    // Each control's values as last read, to tell which control an element
    // event changed.
    std::map<DWORD, std::vector<DWORD>> seen;
    // Empty until the AlsaMixer constructor sets it, which is why elementChanged() tests it.
    std::function<void(DWORD)> notify;
    std::vector<int> watches;
};

// Two cards give 3: "default" and one number for each card. Without a card the count is 1 or 0,
// depending on whether "default" opens, as a plugin's control can.
UINT AlsaMixer::deviceCount()
{
    // "default" is device 0 whenever a card exists, so the cards keep their
    // numbers even when "default" itself fails to open.
    if (const auto count = cards().size()) return static_cast<UINT>(count + 1);
    snd_ctl_t* raw = nullptr;
    if (snd_ctl_open(&raw, "default", SND_CTL_NONBLOCK) < 0) return 0;
    snd_ctl_close(raw);
    return 1;
}

MMRESULT AlsaMixer::caps(UINT deviceId, std::string& name, DWORD& destinations)
{
    const std::string control = controlName(deviceId);
    if (control.empty()) return MMSYSERR_BADDEVICEID;
    snd_ctl_t* raw = nullptr;
    if (int error = snd_ctl_open(&raw, control.c_str(), SND_CTL_NONBLOCK); error < 0)
        return openError(error);
    Ctl ctl(raw);
    name = productName(ctl.get());
    // Matches open(), which adds a playback and a capture destination even if a direction has no
    // elements.
    destinations = 2;
    return MMSYSERR_NOERROR;
}

MMRESULT AlsaMixer::open(UINT deviceId, std::unique_ptr<MixerDevice>& device)
{
    const std::string control = controlName(deviceId);
    if (control.empty()) return MMSYSERR_BADDEVICEID;
    snd_mixer_t* raw = nullptr;
    if (int error = snd_mixer_open(&raw, 0); error < 0) return openError(error);
    auto state = std::make_unique<State>();
    // State owns the mixer from here on, so each early return below closes it; `device` is set
    // only on success.
    state->mixer.reset(raw);
    if (int error = snd_mixer_attach(raw, control.c_str()); error < 0) return openError(error);
    if (int error = snd_mixer_selem_register(raw, nullptr, nullptr); error < 0)
        return openError(error);
    // The elements exist only after this load, which needs the control attached and the simple
    // element class registered first.
    if (int error = snd_mixer_load(raw); error < 0) return openError(error);

    MixerLayout layout;
    snd_hctl_t* hctl = nullptr;
    layout.productName = snd_mixer_get_hctl(raw, control.c_str(), &hctl) == 0
                             ? productName(snd_hctl_ctl(hctl))
                             : control;
    struct Side {
        Direction direction;
        const char* master;
        DWORD componentType;
    };
    for (const Side& side :
         {Side{Direction::Playback, "Master", MIXERLINE_COMPONENTTYPE_DST_SPEAKERS},
          Side{Direction::Capture, "Capture", MIXERLINE_COMPONENTTYPE_DST_WAVEIN}}) {
        std::vector<snd_mixer_elem_t*> elements;
        for (snd_mixer_elem_t* e = snd_mixer_first_elem(raw); e; e = snd_mixer_elem_next(e))
            if (hasVolume(e, side.direction) || hasSwitch(e, side.direction)) elements.push_back(e);
        MixerDestinationInfo destination;
        // This name and type remain when the direction has no elements; the destination is then a
        // line without controls, and playback and capture keep their positions 0 and 1.
        destination.line.name = side.master;
        destination.line.componentType = side.componentType;
        if (!elements.empty()) {
            auto master = std::find_if(elements.begin(), elements.end(), [&](snd_mixer_elem_t* e) {
                return elementName(e) == side.master;
            });
            if (master == elements.end()) master = elements.begin();
            destination.line = state->addLine(*master, side.direction, side.componentType);
            // Taken out so that the master does not appear again among its own sources.
            elements.erase(master);
        }
        for (snd_mixer_elem_t* e : elements)
            destination.sources.push_back(
                state->addLine(e, side.direction, MIXERLINE_COMPONENTTYPE_SRC_UNDEFINED));
        layout.destinations.push_back(std::move(destination));
    }
    for (const Line& line : state->lines) {
        snd_mixer_elem_set_callback(line.element, State::elementEvent);
        // Moving the unique_ptr into the AlsaMixer below does not move the State, so this address
        // stays valid.
        snd_mixer_elem_set_callback_private(line.element, state.get());
    }
    state->watch();
    // The constructor is private, out of reach of make_unique.
    device.reset(new AlsaMixer(std::move(layout), std::move(state)));
    return MMSYSERR_NOERROR;
}

AlsaMixer::AlsaMixer(MixerLayout layout, std::unique_ptr<State> state)
    : MixerDevice(std::move(layout)), m_state(std::move(state))
{
    // Capturing `this` is sound because m_state is destroyed before the MixerDevice base, and its
    // destructor ends the watches.
    m_state->notify = [this](DWORD id) { controlChanged(id); };
}

// Defined here because unique_ptr needs the complete State to delete it.
AlsaMixer::~AlsaMixer() = default;

MMRESULT AlsaMixer::values(DWORD id, std::vector<DWORD>& values)
{
    for (const Line& line : m_state->lines) {
        // Id 0 is refused first, since it would match any line that lacks a volume or a mute
        // control.
        if (id == 0 || (id != line.volumeId && id != line.muteId)) continue;
        if (!line.element) return MMSYSERR_NODRIVER;
        values = readValues(line, id == line.volumeId);
        return MMSYSERR_NOERROR;
    }
    return MIXERR_INVALCONTROL;
}
