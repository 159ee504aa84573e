/*
 * Fetches a control's values from the driver on each call, keeping no copy, and reports its own
 * end there.
 */
#include "sim/SimMixer.h"

#include "sim/SimDriver.h"

SimMixer::SimMixer(SimDriver& driver, UINT device, MixerLayout layout)
    : MixerDevice(std::move(layout)), m_driver(driver), m_device(device)
{
}

SimMixer::~SimMixer()
{
    m_driver.closed(this);
}

MMRESULT SimMixer::values(DWORD id, std::vector<DWORD>& values)
{
    values = m_driver.mixerValues(m_device, id);
    return MMSYSERR_NOERROR;
}
