#pragma once
// The part of an open mixer device that every driver shares: its lines and
// controls, fixed for as long as it is open, and its change notifications.
// A driver describes the lines when it opens the device and answers the
// controls' current values. Main thread only.

#include "driver/WaveDriver.h"
#include "types/MixerTypes.h"

#include <string>
#include <vector>

struct MixerControlInfo {
    DWORD id = 0;
    DWORD type = 0;
    std::string name;
    DWORD minimum = 0;
    DWORD maximum = MIXER_VOLUME_MAXIMUM;
    // MIXERCONTROL_CONTROLF_*.
    DWORD flags = 0;
};

struct MixerLineInfo {
    std::string name;
    DWORD componentType = MIXERLINE_COMPONENTTYPE_SRC_UNDEFINED;
    DWORD channels = 1;
    std::vector<MixerControlInfo> controls;
};

struct MixerDestinationInfo {
    MixerLineInfo line;
    std::vector<MixerLineInfo> sources;
};

struct MixerLayout {
    std::string productName;
    std::vector<MixerDestinationInfo> destinations;
};

class MixerDevice
{
public:
    explicit MixerDevice(MixerLayout layout) : m_layout(std::move(layout)) {}
    virtual ~MixerDevice() = default;
    MixerDevice(const MixerDevice&) = delete;
    MixerDevice& operator=(const MixerDevice&) = delete;

    const MixerLayout& layout() const { return m_layout; }
    // What a query of lines (mixerGetLineInfoA) and one of a line's controls
    // (mixerGetLineControlsA) read: the layout. A mixer may refuse either
    // instead, with the code the query answers, as winmm lets a driver do;
    // the simulated driver's refuse the queries a test asks to fail.
    virtual MMRESULT lineQuery(const MixerLayout*& layout)
    {
        layout = &m_layout;
        return MMSYSERR_NOERROR;
    }
    virtual MMRESULT controlQuery(const MixerLayout*& layout)
    {
        layout = &m_layout;
        return MMSYSERR_NOERROR;
    }
    // Control changes from now on are posted through `poster` (empty: nowhere).
    void begin(HMIXER handle, WindowPoster poster)
    {
        m_handle = handle;
        m_post = std::move(poster);
    }
    // The current values of control `id`, one per channel of its line.
    virtual MMRESULT values(DWORD id, std::vector<DWORD>& values) = 0;

protected:
    void controlChanged(DWORD id) const
    {
        if (m_post)
            m_post(MM_MIXM_CONTROL_CHANGE, reinterpret_cast<WPARAM>(m_handle),
                   static_cast<LPARAM>(id));
    }

private:
    const MixerLayout m_layout;
    HMIXER m_handle = nullptr;
    WindowPoster m_post;
    const OpenDevice m_open;
};
