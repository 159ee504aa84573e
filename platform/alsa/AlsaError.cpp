#include "alsa/AlsaError.h"

#include <cerrno>

MMRESULT openError(int error)
{
    switch (error) {
    case -EBUSY:
        return MMSYSERR_ALLOCATED;
    case -ENOENT:
    case -ENODEV:
    case -ENXIO:
        return MMSYSERR_BADDEVICEID;
    case -ENOMEM:
        return MMSYSERR_NOMEM;
    case -ECONNREFUSED:
        // The sound server behind the device is not running.
        return MMSYSERR_NODRIVER;
    default:
        return MMSYSERR_ERROR;
    }
}
