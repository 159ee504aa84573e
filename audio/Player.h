#pragma once
// The playback side: its format, buffer set and hidden windows.

#include "AudioSettings.h"
#include "MessageWindow.h"

#include <memory>

class TPlayer : public TAudioSettings
{
public:
    std::uint16_t LoopCount = 0;
    std::uint32_t ReadPosition = 0;
    bool RestoreFormat = false;
    TChannels SavedChannels = TChannels::Mono;
    TBPS SavedBitsPerSample = TBPS::_8;
    std::uint16_t SavedSampleRate = 0;
    bool EndPosted = false;
    std::unique_ptr<MessageWindow> PlayerWindow;
    std::unique_ptr<MessageWindow> PlayerCloseWindow;
};
