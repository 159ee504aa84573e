#pragma once
// Mixers over ALSA's simple mixer. Device 0 is ALSA's "default" control,
// 1.. the sound cards ("hw:C"). Destination 0 is playback (speakers), 1
// capture (wave input); each destination line carries the controls of its
// master element ("Master", "Capture", else the first element of that
// direction) and its sources are the other elements with a volume or a
// switch in that direction. A volume becomes a 0..65535 volume control, a
// switch a mute control (muted = switch off). Changes are watched on the main
// thread's event loop and posted to the callback window.

#include "driver/MixerDevice.h"

#include <memory>

class AlsaMixer : public MixerDevice
{
public:
    static UINT deviceCount();
    static MMRESULT caps(UINT deviceId, std::string& productName, DWORD& destinations);
    static MMRESULT open(UINT deviceId, std::unique_ptr<MixerDevice>& device);

    ~AlsaMixer() override;
    MMRESULT values(DWORD id, std::vector<DWORD>& values) override;

private:
    // The ALSA mixer, its lines and the watch on its events.
    struct State;
    AlsaMixer(MixerLayout layout, std::unique_ptr<State> state);

    std::unique_ptr<State> m_state;
};
