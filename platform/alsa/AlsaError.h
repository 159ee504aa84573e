#pragma once
// What an ALSA error from opening a device (a PCM or a mixer) means to the
// callers of the wave and mixer services, and what ALSA's library itself
// says about it.

#include "types/WaveTypes.h"

#include <string>

// Keeps the error's own text as the reason when ALSA said nothing.
MMRESULT openError(int error);

// alsa-lib writes its complaints to stderr, a dozen "ALSA lib ..." lines for
// one missing device. Routed, they are kept instead: the first since the
// last takeAlsaMessage() is the reason a failure can give. Any thread.
void routeAlsaMessages();
// The first message kept since the last call ("cannot find card '0'"), or
// nothing; forgets the rest.
std::string takeAlsaMessage();
// Text, followed by takeAlsaMessage() in parentheses when ALSA said
// something.
std::string withAlsaMessage(const std::string& text);
