/*
 * Answers the mixer calls from the installed wave driver and the MixerDevice objects it opens.
 * mixerOpen() puts a device in the handle table; the line, control and value queries then reach it
 * through onMixer(), which checks driver, flags and handle and runs the query under the table's
 * lock. The queries search the device's MixerLayout with findLine() and findControl() and copy
 * what they find into the caller's record. mixerClose() takes the device out of the table again.
 */
#include "services/Mixer.h"

#include "driver/MixerDevice.h"
#include "driver/WaveDriver.h"
#include "services/CopyName.h"
#include "services/HandleTable.h"
#include "services/MessageWindow.h"

#include <algorithm>
#include <cstring>

namespace
{

// The mixer driver's version, 1.0: the major number in the high byte.
constexpr MMVERSION driverVersion = 0x0100;

// The open mixers. Every call on one runs under the table's lock: mixers are
// reached from the main thread only, and no call takes long.
HandleTable<HMIXER, std::unique_ptr<MixerDevice>> mixers;

// A destination line's identifier is its number; a source line's adds its
// index plus one in the high word.
DWORD lineId(std::size_t destination, std::size_t slot)
{
    // Slot 0 is the destination itself and slot n its source n - 1: source 1 of destination 0 has
    // slot 2 and the identifier 0x00020000.
    return static_cast<DWORD>(slot << 16 | destination);
}

// Null when the destination or the slot is out of range. The slot is 64 bits wide so that a source
// index of 0xFFFFFFFF plus one stays out of range instead of wrapping to 0, which would name the
// destination line. The result points into `layout` and lives no longer than it.
const MixerLineInfo* findLine(const MixerLayout& layout, std::size_t destination,
                              std::uint64_t slot)
{
    if (destination >= layout.destinations.size()) return nullptr;
    const MixerDestinationInfo& d = layout.destinations[destination];
    if (slot == 0) return &d.line;
    return slot <= d.sources.size() ? &d.sources[slot - 1] : nullptr;
}

const MixerLineInfo* findLine(const MixerLayout& layout, DWORD id)
{
    // Undoes lineId(): 0x00020001 is destination 1, slot 2, so its sources[1].
    return findLine(layout, id & 0xFFFF, id >> 16);
}

// A control with the line it sits on. Both pointers lead into the searched layout; a null control
// means that nothing was found.
struct FoundControl {
    DWORD lineId = 0;
    const MixerLineInfo* line = nullptr;
    const MixerControlInfo* control = nullptr;
};

FoundControl findControl(const MixerLayout& layout, DWORD id)
{
    for (std::size_t d = 0; d < layout.destinations.size(); ++d) {
        // Slot 0 and the `<=` take in the destination's own line besides its sources. Each pair is
        // in range, so findLine() gives no null here.
        for (std::size_t slot = 0; slot <= layout.destinations[d].sources.size(); ++slot) {
            const MixerLineInfo* line = findLine(layout, d, slot);
            for (const MixerControlInfo& control : line->controls)
                if (control.id == id) return {lineId(d, slot), line, &control};
        }
    }
    return {};
}

// Overwrites the whole record, so whatever the caller left in it is gone. Both names come from the
// same text, each cut to its own field.
void fillControl(MIXERCONTROLA& record, const MixerControlInfo& control)
{
    record = MIXERCONTROLA{};
    record.cbStruct = sizeof(MIXERCONTROLA);
    record.dwControlID = control.id;
    record.dwControlType = control.type;
    record.fdwControl = control.flags;
    copyName(record.szShortName, sizeof record.szShortName, control.name);
    copyName(record.szName, sizeof record.szName, control.name);
    record.Bounds.dwMinimum = control.minimum;
    record.Bounds.dwMaximum = control.maximum;
    // The steps span the whole range: a control from 0 to 100 reports 100.
    record.Metrics.cSteps = control.maximum - control.minimum;
}

// Looks up the driver and the open mixer. Objects are always open handles;
// the query bits of `flags` are the action's to check.
template <typename Action>
MMRESULT onMixer(HMIXEROBJ handle, DWORD flags, DWORD queryMask, Action action)
{
    if (!installedWaveDriver()) return MMSYSERR_NODRIVER;
    if (flags & ~(queryMask | MIXER_OBJECTF_HMIXER)) return MMSYSERR_INVALFLAG;
    // Stays the answer when visit() finds no such handle and never runs the action. The action
    // runs under the table's lock, so it must not open or close a mixer: that would take the same
    // lock again.
    MMRESULT result = MMSYSERR_INVALHANDLE;
    mixers.visit(handle, [&](std::unique_ptr<MixerDevice>& device) {
        result = action(*device, flags & queryMask);
    });
    return result;
}

} // namespace

UINT mixerGetNumDevs()
{
    auto d = installedWaveDriver();
    return d ? d->mixerDeviceCount() : 0;
}

MMRESULT mixerGetDevCapsA(UINT_PTR uMxId, MIXERCAPSA* pmxcaps, UINT cbmxcaps)
{
    auto d = installedWaveDriver();
    if (!d) return MMSYSERR_NODRIVER;
    if (!pmxcaps || cbmxcaps < sizeof(MIXERCAPSA)) return MMSYSERR_INVALPARAM;
    // The identifier is as wide as a pointer. Without this check the cast below would cut
    // 0x100000000 to 0 and describe the first device.
    if (uMxId > UINT(-1)) return MMSYSERR_BADDEVICEID;
    std::string name;
    DWORD destinations = 0;
    // The record is written only after the driver has answered; on failure the caller's copy stays
    // as it was.
    if (MMRESULT result = d->mixerCaps(static_cast<UINT>(uMxId), name, destinations)) return result;
    *pmxcaps = MIXERCAPSA{};
    pmxcaps->vDriverVersion = driverVersion;
    copyName(pmxcaps->szPname, sizeof pmxcaps->szPname, name);
    pmxcaps->cDestinations = destinations;
    return MMSYSERR_NOERROR;
}

MMRESULT mixerOpen(HMIXER* phmx, UINT uMxId, DWORD_PTR dwCallback, DWORD_PTR, DWORD fdwOpen)
{
    auto d = installedWaveDriver();
    if (!d) return MMSYSERR_NODRIVER;
    if (!phmx) return MMSYSERR_INVALPARAM;
    // Only a window or no callback at all is accepted, and no flag outside the callback type. The
    // unnamed instance argument is ignored.
    const DWORD kind = fdwOpen & CALLBACK_TYPEMASK;
    if ((kind != CALLBACK_WINDOW && kind != CALLBACK_NULL) || (fdwOpen & ~CALLBACK_TYPEMASK))
        return MMSYSERR_INVALFLAG;
    std::unique_ptr<MixerDevice> device;
    if (MMRESULT result = d->openMixer(uMxId, device)) return result;
    // Kept because add() takes the owner away, while begin() needs the handle that only add() can
    // give. The pointer stays good as long as nobody closes the mixer in between, which the
    // main-thread rule ensures.
    MixerDevice* opened = device.get();
    const HMIXER handle = mixers.add(std::move(device));
    // It posts nothing before it knows its handle.
    opened->begin(handle,
                  posterTo(kind == CALLBACK_WINDOW ? reinterpret_cast<HWND>(dwCallback) : nullptr));
    *phmx = handle;
    return MMSYSERR_NOERROR;
}

MMRESULT mixerGetLineInfoA(HMIXEROBJ hmxobj, MIXERLINEA* pmxl, DWORD fdwInfo)
{
    return onMixer(
        hmxobj, fdwInfo, MIXER_GETLINEINFOF_QUERYMASK, [&](MixerDevice& device, DWORD query) {
            // Checked inside the action, so a bad flag or handle is reported before a bad record.
            if (!pmxl || pmxl->cbStruct < sizeof(MIXERLINEA)) return MMSYSERR_INVALPARAM;
            std::size_t destination = 0;
            std::uint64_t slot = 0;
            switch (query) {
            case MIXER_GETLINEINFOF_DESTINATION:
                destination = pmxl->dwDestination;
                break;
            case MIXER_GETLINEINFOF_SOURCE:
                destination = pmxl->dwDestination;
                // Widened before adding: in 32 bits, source 0xFFFFFFFF would become slot 0 and
                // answer with the destination line.
                slot = std::uint64_t(pmxl->dwSource) + 1;
                break;
            case MIXER_GETLINEINFOF_LINEID:
                destination = pmxl->dwLineID & 0xFFFF;
                slot = pmxl->dwLineID >> 16;
                break;
            default:
                return MMSYSERR_NOTSUPPORTED;
            }
            const MixerLayout* lines = nullptr;
            if (MMRESULT result = device.lineQuery(lines)) return result;
            const MixerLayout& layout = *lines;
            const MixerLineInfo* line = findLine(layout, destination, slot);
            if (!line) return MIXERR_INVALLINE;
            // The record is input and output at once: destination and slot were read from it
            // above, and its size is kept here before it is cleared. A caller's larger size is
            // handed back unchanged, though only sizeof(MIXERLINEA) bytes are written.
            const DWORD size = pmxl->cbStruct;
            *pmxl = MIXERLINEA{};
            pmxl->cbStruct = size;
            pmxl->dwDestination = static_cast<DWORD>(destination);
            // A destination line and its first source both report 0 here; MIXERLINE_LINEF_SOURCE
            // and the line identifier tell them apart.
            pmxl->dwSource = slot == 0 ? 0 : static_cast<DWORD>(slot - 1);
            pmxl->dwLineID = lineId(destination, slot);
            pmxl->fdwLine = MIXERLINE_LINEF_ACTIVE | (slot == 0 ? 0 : MIXERLINE_LINEF_SOURCE);
            pmxl->dwComponentType = line->componentType;
            pmxl->cChannels = line->channels;
            pmxl->cConnections =
                slot == 0 ? static_cast<DWORD>(layout.destinations[destination].sources.size()) : 0;
            pmxl->cControls = static_cast<DWORD>(line->controls.size());
            copyName(pmxl->szShortName, sizeof pmxl->szShortName, line->name);
            copyName(pmxl->szName, sizeof pmxl->szName, line->name);
            copyName(pmxl->Target.szPname, sizeof pmxl->Target.szPname, layout.productName);
            return MMSYSERR_NOERROR;
        });
}

MMRESULT mixerGetLineControlsA(HMIXEROBJ hmxobj, MIXERLINECONTROLSA* pmxlc, DWORD fdwControls)
{
    return onMixer(hmxobj, fdwControls, MIXER_GETLINECONTROLSF_QUERYMASK,
                   [&](MixerDevice& device, DWORD query) {
                       // These checks hold for every query, so the two that return one control
                       // also need a count other than 0, and then write just the first record.
                       if (!pmxlc || pmxlc->cbStruct < sizeof(MIXERLINECONTROLSA) ||
                           !pmxlc->pamxctrl || pmxlc->cbmxctrl < sizeof(MIXERCONTROLA) ||
                           pmxlc->cControls == 0)
                           return MMSYSERR_INVALPARAM;
                       const MixerLayout* lines = nullptr;
                       if (MMRESULT result = device.controlQuery(lines)) return result;
                       const MixerLayout& layout = *lines;
                       switch (query) {
                       case MIXER_GETLINECONTROLSF_ALL: {
                           const MixerLineInfo* line = findLine(layout, pmxlc->dwLineID);
                           if (!line) return MIXERR_INVALLINE;
                           // The buffer holds exactly the line's controls.
                           if (pmxlc->cControls != line->controls.size())
                               return MMSYSERR_INVALPARAM;
                           // Steps by the caller's record size, which may be larger than ours.
                           // Each record is filled locally and copied as bytes, since such a step
                           // need not keep the buffer aligned for MIXERCONTROLA.
                           auto* record = reinterpret_cast<char*>(pmxlc->pamxctrl);
                           for (const MixerControlInfo& control : line->controls) {
                               MIXERCONTROLA filled;
                               fillControl(filled, control);
                               std::memcpy(record, &filled, sizeof filled);
                               record += pmxlc->cbmxctrl;
                           }
                           return MMSYSERR_NOERROR;
                       }
                       case MIXER_GETLINECONTROLSF_ONEBYID: {
                           const FoundControl found = findControl(layout, pmxlc->dwControlID);
                           if (!found.control) return MIXERR_INVALCONTROL;
                           // The search covers all lines, so the caller learns here which one
                           // holds the control; the line identifier it passed in is not looked at.
                           pmxlc->dwLineID = found.lineId;
                           fillControl(*pmxlc->pamxctrl, *found.control);
                           return MMSYSERR_NOERROR;
                       }
                       case MIXER_GETLINECONTROLSF_ONEBYTYPE: {
                           const MixerLineInfo* line = findLine(layout, pmxlc->dwLineID);
                           if (!line) return MIXERR_INVALLINE;
                           // The first control of that type wins when the line has several.
                           auto it = std::find_if(line->controls.begin(), line->controls.end(),
                                                  [&](const MixerControlInfo& c) {
                                                      return c.type == pmxlc->dwControlType;
                                                  });
                           if (it == line->controls.end()) return MIXERR_INVALCONTROL;
                           fillControl(*pmxlc->pamxctrl, *it);
                           return MMSYSERR_NOERROR;
                       }
                       default:
                           return MMSYSERR_NOTSUPPORTED;
                       }
                   });
}

MMRESULT mixerGetControlDetailsA(HMIXEROBJ hmxobj, MIXERCONTROLDETAILS* pmxcd, DWORD fdwDetails)
{
    return onMixer(
        hmxobj, fdwDetails, MIXER_GETCONTROLDETAILSF_QUERYMASK,
        [&](MixerDevice& device, DWORD query) {
            // Only current values can be asked for.
            if (query != MIXER_GETCONTROLDETAILSF_VALUE) return MMSYSERR_NOTSUPPORTED;
            if (!pmxcd || pmxcd->cbStruct < sizeof(MIXERCONTROLDETAILS) || !pmxcd->paDetails ||
                pmxcd->cbDetails < sizeof(MIXERCONTROLDETAILS_UNSIGNED) ||
                pmxcd->cMultipleItems != 0)
                return MMSYSERR_INVALPARAM;
            // Control identifiers are looked up across the whole layout, as the record names no
            // line. The line found decides how many channels may be asked for.
            const FoundControl found = findControl(device.layout(), pmxcd->dwControlID);
            if (!found.control) return MIXERR_INVALCONTROL;
            // One value for the whole control, or one per channel
            // unless the control is uniform.
            if (pmxcd->cChannels != 1 && (pmxcd->cChannels != found.line->channels ||
                                          found.control->flags & MIXERCONTROL_CONTROLF_UNIFORM))
                return MMSYSERR_INVALPARAM;
            std::vector<DWORD> values;
            if (MMRESULT result = device.values(found.control->id, values)) return result;
            // Brings the list to one entry per channel, at least one, so the loop below stays
            // within it: the count asked for is 1 or the line's channel count. Missing entries
            // become 0. Asking for 1 on a two-channel line gives the first channel's value.
            values.resize(std::max<DWORD>(found.line->channels, 1));
            auto* target = static_cast<char*>(pmxcd->paDetails);
            for (DWORD channel = 0; channel < pmxcd->cChannels; ++channel) {
                const MIXERCONTROLDETAILS_UNSIGNED value{values[channel]};
                std::memcpy(target, &value, sizeof value);
                // The caller's stride, at least the size of one value as checked above.
                target += pmxcd->cbDetails;
            }
            return MMSYSERR_NOERROR;
        });
}

MMRESULT mixerClose(HMIXER hmx)
{
    if (!installedWaveDriver()) return MMSYSERR_NODRIVER;
    // remove() hands the device over, so it is destroyed at the end of this statement, after the
    // table's lock is released. Closing a handle twice gives MMSYSERR_INVALHANDLE, as its number
    // is not given out again.
    return mixers.remove(hmx) ? MMSYSERR_NOERROR : MMSYSERR_INVALHANDLE;
}
