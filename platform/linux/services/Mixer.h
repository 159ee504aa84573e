#pragma once
// Mixer services under their Windows names and contracts. Each call
// dispatches to the installed WaveDriver; open mixers are reached through
// handles that are never used twice. Records have their native layouts:
// callers pass sizeof. Windows' twin: win/services/Mixer.h, winmm's own.

#include "types/MixerTypes.h"

UINT mixerGetNumDevs();
MMRESULT mixerGetDevCapsA(UINT_PTR uMxId, MIXERCAPSA* pmxcaps, UINT cbmxcaps);
// Notifications go to the window given with CALLBACK_WINDOW: while the mixer
// is open, each control change is posted as MM_MIXM_CONTROL_CHANGE with the
// mixer handle and the control's identifier.
MMRESULT mixerOpen(HMIXER* phmx, UINT uMxId, DWORD_PTR dwCallback, DWORD_PTR dwInstance,
                   DWORD fdwOpen);
MMRESULT mixerGetLineInfoA(HMIXEROBJ hmxobj, MIXERLINEA* pmxl, DWORD fdwInfo);
MMRESULT mixerGetLineControlsA(HMIXEROBJ hmxobj, MIXERLINECONTROLSA* pmxlc, DWORD fdwControls);
// Values are MIXERCONTROLDETAILS_UNSIGNED, one per channel asked for (1, or
// the line's channel count).
MMRESULT mixerGetControlDetailsA(HMIXEROBJ hmxobj, MIXERCONTROLDETAILS* pmxcd, DWORD fdwDetails);
MMRESULT mixerClose(HMIXER hmx);
