/*
 * Lets the SimDriver's answer decide each mixer query first: a nonzero answer is returned as the
 * call's result, and otherwise the layout comes from MixerDevice and the control values from the
 * driver, by device and control id.
 */
#include "sim/SimMixer.h"

#include "sim/SimDriver.h"

SimMixer::SimMixer(SimDriver& driver, UINT device, MixerLayout layout)
    : MixerDevice(std::move(layout)), m_driver(driver), m_device(device)
{
}

SimMixer::~SimMixer()
{
    // Only mixerClose destroys an open mixer.
    m_driver.answer("mixerClose");
    m_driver.closed(this);
}

MMRESULT SimMixer::lineQuery(const MixerLayout*& layout)
{
    if (MMRESULT result = m_driver.answer("mixerGetLineInfoA")) return result;
    return MixerDevice::lineQuery(layout);
}

MMRESULT SimMixer::controlQuery(const MixerLayout*& layout)
{
    if (MMRESULT result = m_driver.answer("mixerGetLineControlsA")) return result;
    return MixerDevice::controlQuery(layout);
}

MMRESULT SimMixer::values(DWORD id, std::vector<DWORD>& values)
{
    // A refused query leaves the caller's vector as it was.
    if (MMRESULT result = m_driver.answer("mixerGetControlDetailsA")) return result;
    values = m_driver.mixerValues(m_device, id);
    return MMSYSERR_NOERROR;
}
