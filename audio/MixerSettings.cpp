/*
 * Keeps a linked list of a mixer device's lines and the volume, mute and peak controls found on
 * them, and reports control changes. ScanMixer opens the device and fills the list, a destination
 * first and then its sources; the device stays open so that its change messages reach
 * MixerWndProc. That method looks the changed control up in the list to tell which line it belongs
 * to. ReleaseMixer closes the device and empties the list.
 */
#include "MixerSettings.h"

#include "runtime/Memory.h"

#include <algorithm>
#include <cstring>

namespace
{
// Stand for "no line" and "no control" in a record; the fields keep these values until something
// real is found.
constexpr std::uint16_t noLine = 65535;
constexpr std::uint32_t noControl = 65535;

std::string nameOf(const char* text, std::size_t size)
{
    // The length is bounded by the array, so a name that fills it without a terminator is not read
    // past its end.
    return std::string(text, strnlen(text, size));
}
} // namespace

TMixDetails* TMixerSettings::Last() const
{
    TMixDetails* Record = Details.get();
    while (Record && Record->Next)
        Record = Record->Next.get();
    return Record;
}

// Takes ownership and returns the record in its place. Records are separate heap objects, so the
// reference stays valid as more are appended, until the list is released.
TMixDetails& TMixerSettings::Append(std::unique_ptr<TMixDetails> Record)
{
    TMixDetails* Tail = Last();
    std::unique_ptr<TMixDetails>& Slot = Tail ? Tail->Next : Details;
    Slot = std::move(Record);
    return *Slot;
}

// True once at least one destination was read and no line query failed. A false answer after the
// open leaves the device open and the records gathered so far in the list; the next ReleaseMixer
// clears both.
bool TMixerSettings::ScanMixer(int DeviceID)
{
    // Into an empty list: a device still open from an earlier scan is closed.
    ReleaseMixer();
    bool Result = false;
    if (mixerGetNumDevs() == 0) return false;

    MIXERCAPSA Caps{};
    const auto Device = static_cast<UINT>(DeviceID);
    if (mixerGetDevCapsA(Device, &Caps, sizeof Caps) != MMSYSERR_NOERROR) return false;
    const auto Window = reinterpret_cast<DWORD_PTR>(MixerWindow ? MixerWindow->handle() : nullptr);
    if (mixerOpen(&MixerHandle, Device, Window, 0, CALLBACK_WINDOW) != MMSYSERR_NOERROR)
        return false;

    // This first record stands for the device itself. It is appended straight after the open
    // because ReleaseMixer takes a non-empty list as the sign that there is a handle to close.
    auto Record = std::make_unique<TMixDetails>();
    Record->Destination = noLine;
    Record->Source = noLine;
    Record->Name = nameOf(Caps.szPname, sizeof Caps.szPname);
    Record->VolumeID = noControl;
    Record->MuteID = noControl;
    Record->PeakID = noControl;
    Append(std::move(Record));
    if (Caps.cDestinations == 0) return false;

    for (DWORD Destination = 0; Destination < Caps.cDestinations; ++Destination) {
        MIXERLINEA Line{};
        Line.cbStruct = sizeof Line;
        Line.dwDestination = Destination;
        Line.dwSource = 0;
        if (mixerGetLineInfoA(MixerObject(), &Line, MIXER_GETLINEINFOF_DESTINATION) !=
            MMSYSERR_NOERROR)
            return false;
        const bool Speakers = Line.dwComponentType == MIXERLINE_COMPONENTTYPE_DST_SPEAKERS;
        // The result is not used: a line whose controls cannot be read keeps its record, with no
        // control numbers, and the scan goes on.
        ScanLineControls(Line, Speakers);
        for (DWORD Source = 0; Source < Line.cConnections; ++Source) {
            MIXERLINEA SourceLine{};
            SourceLine.cbStruct = sizeof SourceLine;
            SourceLine.dwDestination = Destination;
            SourceLine.dwSource = Source;
            if (mixerGetLineInfoA(MixerObject(), &SourceLine, MIXER_GETLINEINFOF_SOURCE) !=
                MMSYSERR_NOERROR)
                return false;
            // Sources take the speaker mark from their destination, not from their own type.
            ScanLineControls(SourceLine, Speakers);
        }
        Result = true;
    }
    return Result;
}

bool TMixerSettings::ScanLineControls(const MIXERLINEA& Line, bool Speakers)
{
    const TMixDetails* Previous = Last();
    auto Made = std::make_unique<TMixDetails>();
    Made->Destination = static_cast<std::uint16_t>(Line.dwDestination);
    // Numbered by position in the list, not by the device's source index: the destination's own
    // line gets 0 and its sources 1, 2 and so on. The device record's 65535 differs from
    // destination 0, so the count starts afresh there.
    Made->Source = Previous && Previous->Destination == Made->Destination
                       ? static_cast<std::uint16_t>(Previous->Source + 1)
                       : 0;
    Made->Name = nameOf(Line.szName, sizeof Line.szName);
    Made->Speakers = Speakers;
    Made->VolumeID = noControl;
    Made->MuteID = noControl;
    Made->PeakID = noControl;
    // 128 stands until a mute control is found, and 64 is added for a single-valued volume. A line
    // with one such volume and a mute goes from 128 to 192 and ends at 64.
    Made->LineFlags = 128;
    TMixDetails& Record = Append(std::move(Made));

    const auto Count = static_cast<std::int32_t>(Line.cControls);
    // A line without controls still counts as scanned; its record is already in the list.
    if (Count <= 0) return true;
    MemoryPtr<MIXERCONTROLA> Controls(static_cast<MIXERCONTROLA*>(
        allocateMemory(static_cast<std::size_t>(Count) * sizeof(MIXERCONTROLA))));
    if (!Controls) return false;
    MIXERLINECONTROLSA Request{};
    Request.cbStruct = sizeof Request;
    Request.dwLineID = Line.dwLineID;
    Request.cControls = Line.cControls;
    Request.cbmxctrl = sizeof(MIXERCONTROLA);
    Request.pamxctrl = Controls.get();
    if (mixerGetLineControlsA(MixerObject(), &Request, MIXER_GETLINECONTROLSF_ALL) !=
        MMSYSERR_NOERROR)
        return false;

    for (std::int32_t Index = 0; Index < Count; ++Index) {
        const MIXERCONTROLA& Control = Controls.get()[Index];
        // A uniform control holds one value for all the line's channels
        // (Wine's master volumes on a stereo line).
        const DWORD Channels =
            Control.fdwControl & MIXERCONTROL_CONTROLF_UNIFORM ? 1 : Line.cChannels;
        DWORD Values[2];
        switch (Control.dwControlType) {
        case MIXERCONTROL_CONTROLTYPE_VOLUME:
            // The control is recorded only if its value can be read. When a line has several
            // volume controls, the last readable one supplies the number.
            if (!ReadControl(Control.dwControlID, Channels, Values)) break;
            Record.VolumeID = Control.dwControlID;
            Record.VolumeLeft = static_cast<std::uint16_t>(Values[0]);
            if (Channels == 1) {
                Record.MonoVolume = true;
                Record.LineFlags = static_cast<std::uint16_t>(Record.LineFlags + 64);
            } else {
                Record.VolumeRight = static_cast<std::uint16_t>(Values[1]);
            }
            Record.HasControls = true;
            break;
        case MIXERCONTROL_CONTROLTYPE_MUTE:
            // Unlike the volume, the first readable mute control is kept and later ones are passed
            // over.
            if (!ReadControl(Control.dwControlID, 1, Values) || Record.MuteID != noControl) break;
            Record.MuteID = Control.dwControlID;
            Record.Muted = Values[0] != 0;
            Record.HasControls = true;
            Record.LineFlags &= 127;
            break;
        case MIXERCONTROL_CONTROLTYPE_PEAKMETER:
            // The level itself is not stored; the read only shows that the meter answers.
            if (!ReadControl(Control.dwControlID, Channels, Values)) break;
            Record.PeakID = Control.dwControlID;
            Record.PeakChannels = Channels == 1 ? 1 : 2;
            break;
        default:
            break;
        }
    }
    return true;
}

// Reads a control's current values and hands back the first two. Values is written only on
// success, so callers must not use it after false. With one channel the second value is 0 from the
// cleared buffer; with six, all six are fetched and four dropped.
bool TMixerSettings::ReadControl(DWORD ControlID, DWORD Channels, DWORD (&Values)[2])
{
    // Room for at least two values, so a line reporting fewer channels never
    // has a record read past what the device delivered.
    const std::size_t Room = std::max<std::size_t>(Channels, 2);
    MemoryPtr<MIXERCONTROLDETAILS_UNSIGNED> Buffer(static_cast<MIXERCONTROLDETAILS_UNSIGNED*>(
        allocateMemory(Room * sizeof(MIXERCONTROLDETAILS_UNSIGNED))));
    if (!Buffer) return false;
    std::memset(Buffer.get(), 0, Room * sizeof(MIXERCONTROLDETAILS_UNSIGNED));
    MIXERCONTROLDETAILS Request{};
    Request.cbStruct = sizeof Request;
    Request.dwControlID = ControlID;
    Request.cChannels = Channels;
    // Zero is what the mixer interface expects for controls that are not multiple-item ones.
    Request.cMultipleItems = 0;
    Request.cbDetails = sizeof(MIXERCONTROLDETAILS_UNSIGNED);
    Request.paDetails = Buffer.get();
    if (mixerGetControlDetailsA(MixerObject(), &Request, MIXER_GETCONTROLDETAILSF_VALUE) !=
        MMSYSERR_NOERROR)
        return false;
    Values[0] = Buffer.get()[0].dwValue;
    Values[1] = Buffer.get()[1].dwValue;
    return true;
}

void TMixerSettings::ReleaseMixer()
{
    // An empty list means no device is open, so repeated calls do no harm and the handle is closed
    // once.
    if (!Details) return;
    mixerClose(MixerHandle);
    // One record at a time: the list is not freed by recursion.
    while (Details)
        Details = std::move(Details->Next);
}

// Raises the change event up to twice: first with the message's own values cut to 16 bits, then,
// if a listed volume or mute control matches, with that line's destination and source numbers.
void TMixerSettings::MixerWndProc(TMessage& Msg)
{
    if (Msg.Msg != MM_MIXM_CONTROL_CHANGE) return;
    if (!MixerAvailable || !OwnerAudio->OnMixerChange) return;
    const auto ControlID = static_cast<std::uint32_t>(Msg.LParam);
    // The handler may free this object (by destroying the component) or
    // rebuild the list (by selecting another device).
    const std::weak_ptr<char> Alive = FAlive;
    // A copy, so that the function being run stays alive even if the handler replaces the event or
    // frees the component.
    const TNotifyMixerChange Handler = OwnerAudio->OnMixerChange;
    Handler(this, static_cast<std::uint16_t>(Msg.WParam), static_cast<std::uint16_t>(ControlID));
    // The lifetime test must come first: once it has expired, even reading OwnerAudio would touch
    // freed memory. The event is tested again because the handler may have cleared it.
    if (Alive.expired() || !OwnerAudio->OnMixerChange) return;
    // The walk starts from the current head only now, since the handler may have rebuilt the list.
    // It compares the full 32-bit control number and stops at the first match.
    for (const TMixDetails* Record = Details.get(); Record; Record = Record->Next.get()) {
        if (Record->VolumeID == ControlID || Record->MuteID == ControlID) {
            const TNotifyMixerChange Second = OwnerAudio->OnMixerChange;
            Second(this, Record->Destination, Record->Source);
            return;
        }
    }
}
