#pragma once
// The inventory of one mixer device: a record for the device and one for
// each of its lines, with the line's volume, mute and peak-meter controls as
// they were at scan time. Its hidden window turns the device's control-change
// notifications into the component's OnMixerChange events.

#include "AudioOwner.h"
#include "services/MessageWindow.h"
#include "services/Mixer.h"

#include <cstdint>
#include <memory>
#include <string>

// One record of the inventory list, which owns the records after it.
struct TMixDetails {
    std::uint16_t Destination = 0;
    std::uint16_t Source = 0;
    std::string Name;
    std::uint32_t VolumeID = 0;
    std::uint32_t MuteID = 0;
    std::uint32_t PeakID = 0;
    std::uint16_t VolumeLeft = 0;
    std::uint16_t VolumeRight = 0;
    std::uint16_t PeakChannels = 0;
    std::uint16_t LineFlags = 0;
    bool Muted = false;
    bool MonoVolume = false;
    bool Speakers = false;
    bool HasControls = false;
    std::unique_ptr<TMixDetails> Next;
};

class TMixerSettings : public TPersistent
{
public:
    TAudioOwner* OwnerAudio = nullptr;
    HMIXER MixerHandle = nullptr;
    // The open mixer as the queries take it: a mixer object that names it.
    HMIXEROBJ MixerObject() const { return reinterpret_cast<HMIXEROBJ>(MixerHandle); }
    std::unique_ptr<TMixDetails> Details;
    bool MixerAvailable = false;
    std::unique_ptr<MessageWindow> MixerWindow;

    // Builds the inventory of mixer device DeviceID and leaves the device
    // open; true only when every line was read.
    bool ScanMixer(int DeviceID);
    // Appends the record of Line and records its controls.
    bool ScanLineControls(const MIXERLINEA& Line, bool Speakers);
    // Closes the open device and frees the records.
    void ReleaseMixer();
    void MixerWndProc(TMessage& Msg);

private:
    TMixDetails& Append(std::unique_ptr<TMixDetails> Record);
    TMixDetails* Last() const;
    // The control's current values, Channels of them; false when they cannot
    // be read. Values past those delivered read as 0.
    bool ReadControl(DWORD ControlID, DWORD Channels, DWORD (&Values)[2]);

    // Expires when the object is freed, which an event handler may do.
    std::shared_ptr<char> FAlive = std::make_shared<char>();
};
