#pragma once
// An open simulated mixer: the layout the test gave, values kept by the
// SimDriver, a change notification whenever the test changes a control; it
// refuses the queries the test asked to fail.

#include "driver/MixerDevice.h"

class SimDriver;

class SimMixer : public MixerDevice
{
public:
    SimMixer(SimDriver& driver, UINT device, MixerLayout layout);
    ~SimMixer() override;

    UINT device() const { return m_device; }
    MMRESULT lineQuery(const MixerLayout*& layout) override;
    MMRESULT controlQuery(const MixerLayout*& layout) override;
    MMRESULT values(DWORD id, std::vector<DWORD>& values) override;
    // Tells the callback window that control `id` changed.
    void changed(DWORD id) const { controlChanged(id); }

private:
    SimDriver& m_driver;
    const UINT m_device;
};
