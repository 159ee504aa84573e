#pragma once
// TAudio: the one component through which the program reaches the sound
// devices. It owns the capture side, the playback side and the mixer
// inventory, and a hidden window of its own.

#include "AudioSettings.h"
#include "MixerSettings.h"
#include "Player.h"
#include "Recorder.h"
#include "runtime/Component.h"
#include "services/MessageWindow.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

// LP holds the block (the left channel when split), RP the right channel when
// split and nullptr otherwise; BufferSize is the byte count of each.
using TNotifyAudioRecordEvent =
    std::function<void(TObject* Sender, char* LP, char* RP, std::uint16_t BufferSize)>;
using TNotifyBufferPlayedEvent = std::function<void(TObject* Sender)>;
using TNotifyPlayedEvent = std::function<void(TObject* Sender)>;
using TNotifyMixerChange =
    std::function<void(TObject* Sender, std::uint16_t Destination, std::uint16_t Source)>;

class TAudio : public TComponent
{
public:
    explicit TAudio(TComponent* AOwner);
    ~TAudio() override;

    const std::string& Version() const { return FVersion; }
    void SetVersion(const std::string& Value);
    int AudioDeviceID() const { return FAudioDeviceID; }
    void SetAudioDeviceID(int Value);
    bool SeparateCtrls = false;
    TNotifyAudioRecordEvent OnRecord;
    std::unique_ptr<TRecorder> Recorder;
    TNotifyBufferPlayedEvent OnBufferPlayed;
    TNotifyPlayedEvent OnPlayed;
    std::unique_ptr<TPlayer> Player;
    std::unique_ptr<MessageWindow> DeviceWindow;
    int FormatSize = 0;
    int MixerDeviceID() const { return FMixerDeviceID; }
    void SetMixerDeviceID(int Value);
    TNotifyMixerChange OnMixerChange;
    std::unique_ptr<TMixerSettings> MixerSettings;
    std::string LastError;

    void DeviceWndProc(TMessage& Msg);
    // True while the component releases itself (at the session's end) or
    // is released: the events it raises meanwhile come from its end.
    bool Destroying() const { return FDestroying; }

private:
    std::string FVersion;
    int FAudioDeviceID = 0;
    int FMixerDeviceID = 0;
    bool FDestroying = false;
};
