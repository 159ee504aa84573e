#pragma once
// TPlayback: the component for a program that only plays (oravel-play). It
// holds the playback side and the hidden window its output device reports
// to, which also hears the session's end; no capture side and no mixer
// inventory, whose scan opens connections to the sound server and a thread
// of its own.

#include "AudioOwner.h"
#include "Player.h"
#include "services/MessageWindow.h"

#include <memory>

class TPlayback : public TAudioOwner
{
public:
    explicit TPlayback(TComponent* AOwner);
    ~TPlayback() override;

    std::unique_ptr<TPlayer> Player;
    std::unique_ptr<MessageWindow> DeviceWindow;

private:
    std::array<TAudioSettings*, 2> Sides() override;
    HWND DeviceWindowHandle() const override;
};
