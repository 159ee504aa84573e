#pragma once
// TAudio: the one component through which the program reaches the sound
// devices. It owns the capture side, the playback side and the mixer
// inventory, and a hidden window of its own. What its parts reach of it,
// LastError and the events among them, is its TAudioOwner base.

#include "AudioOwner.h"
#include "AudioSettings.h"
#include "MixerSettings.h"
#include "Player.h"
#include "Recorder.h"
#include "services/MessageWindow.h"

#include <memory>
#include <string>

class TAudio : public TAudioOwner
{
public:
    explicit TAudio(TComponent* AOwner);
    ~TAudio() override;

    const std::string& Version() const { return FVersion; }
    void SetVersion(const std::string& Value);
    std::unique_ptr<TRecorder> Recorder;
    std::unique_ptr<TPlayer> Player;
    std::unique_ptr<MessageWindow> DeviceWindow;
    int MixerDeviceID() const { return FMixerDeviceID; }
    void SetMixerDeviceID(int Value);
    std::unique_ptr<TMixerSettings> MixerSettings;

    void DeviceWndProc(TMessage& Msg);

private:
    std::array<TAudioSettings*, 2> Sides() override;
    HWND DeviceWindowHandle() const override;

    std::string FVersion;
    int FMixerDeviceID = 0;
};
