/*
 * Builds the audio component from a recorder, a player and a mixer, each with message windows of
 * its own, and takes them down in a fixed order. Device messages sent to the component's own
 * window are passed on to the side they concern. The sides point back to this object and the
 * window callbacks hold bare pointers to the sides, so lifetimes hang on the order in the
 * destructor.
 */
#include "Audio.h"

namespace
{
const char* const version = "4.1 (32bit)";
} // namespace

TAudio::TAudio(TComponent* AOwner) : TAudioOwner(AOwner)
{
    FAudioDeviceID = -1;
    SeparateCtrls = false;
    FVersion = version;

    // What both sides start with; the rest of a side starts zero.
    const auto initSide = [this](TAudioSettings& side) {
        side.OwnerAudio = this;
        side.Active = false;
        side.FBitsPerSample = TBPS::_8;
        side.FNoSamples = 8192;
        side.FChannels = TChannels::Mono;
        side.FSampleRate = 11025;
    };
    Recorder = std::make_unique<TRecorder>();
    initSide(*Recorder);
    // The callback holds a bare pointer, so the window has to go before the recorder does. The
    // player's and the mixer's windows follow the same rule.
    Recorder->RecorderWindow = std::make_unique<MessageWindow>(
        [recorder = Recorder.get()](TMessage& Msg) { recorder->RecorderWndProc(Msg); });

    Player = std::make_unique<TPlayer>();
    initSide(*Player);
    Player->QueuedCount = 0;
    Player->RestoreFormat = false;
    Player->PlayerWindow = std::make_unique<MessageWindow>(
        [player = Player.get()](TMessage& Msg) { player->PlayerWndProc(Msg); });
    Player->PlayerCloseWindow = std::make_unique<MessageWindow>(
        [player = Player.get()](TMessage& Msg) { player->PlayerCloseWndProc(Msg); });

    DeviceWindow = std::make_unique<MessageWindow>([this](TMessage& Msg) { DeviceWndProc(Msg); });
    FormatSize = sizeof(WAVEFORMATEX);

    FMixerDeviceID = 0;
    MixerSettings = std::make_unique<TMixerSettings>();
    MixerSettings->MixerAvailable = false;
    MixerSettings->OwnerAudio = this;
    MixerSettings->MixerWindow = std::make_unique<MessageWindow>(
        [settings = MixerSettings.get()](TMessage& Msg) { settings->MixerWndProc(Msg); });
    if (MixerSettings->ScanMixer(FMixerDeviceID)) MixerSettings->MixerAvailable = true;

    LastError = "";

    // The chain stops at the first failure: the player's buffers are allocated only when there is
    // an input device, the recorder got its buffers and there is an output device.
    if (waveInGetNumDevs() >= 1 && Recorder->AllocateBuffers() && waveOutGetNumDevs() >= 1)
        Player->AllocateBuffers();
}

TAudio::~TAudio()
{
    // Set first, because the stops below pump messages, and a session-end question arriving then
    // would delete the object a second time.
    FDestroying = true;
    // Each side stops and lets go of its device before its buffers are freed further down, since
    // an open device may still be using them.
    Player->StopPlaying();
    Player->ReleaseDevice();
    Recorder->StopRecording();
    Recorder->ReleaseDevice();
    MixerSettings->ReleaseMixer();
    MixerSettings->MixerWindow.reset();
    MixerSettings.reset();
    Recorder->FreeBuffers();
    Recorder->RecorderWindow.reset();
    Recorder.reset();
    Player->FreeBuffers();
    Player->PlayerWindow.reset();
    Player->PlayerCloseWindow.reset();
    Player.reset();
    DeviceWindow.reset();
}

void TAudio::SetVersion(const std::string&)
{
    // The argument is ignored; the version always reads as the constant.
    FVersion = version;
}

void TAudio::SetAudioDeviceID(int Value)
{
    if (Value == FAudioDeviceID) return;
    // Refused while either side is open, because the buffers are freed and allocated anew for the
    // new device below.
    if (Recorder->IsOpen || Player->IsOpen) {
        LastError = "Cannot change the device while a device is open";
        return;
    }
    // Numbers above 9 are stored as -1, so 10 becomes -1 while 9 stays 9.
    FAudioDeviceID = Value > 9 ? -1 : Value;
    Recorder->FreeBuffers();
    Recorder->AllocateBuffers();
    Player->FreeBuffers();
    Player->AllocateBuffers();
}

std::array<TAudioSettings*, 2> TAudio::Sides()
{
    return {Player.get(), Recorder.get()};
}

HWND TAudio::DeviceWindowHandle() const
{
    return DeviceWindow->handle();
}

void TAudio::SetMixerDeviceID(int Value)
{
    if (Value == FMixerDeviceID) return;
    FMixerDeviceID = Value;
    // The old mixer is released before the new one is scanned, as both use the same MixerSettings.
    MixerSettings->ReleaseMixer();
    if (MixerSettings->ScanMixer(Value)) MixerSettings->MixerAvailable = true;
}

void TAudio::DeviceWndProc(TMessage& Msg)
{
    switch (Msg.Msg) {
    case WM_QUERYENDSESSION:
        // The component releases itself, this window included, and answers
        // that the session may end. Nothing of it is touched afterwards.
        // A release under way already (its stops pump messages) goes on.
        Msg.Result = 1;
        if (!FDestroying) delete this;
        return;
    case MM_WOM_OPEN:
    case MM_WOM_CLOSE:
    case MM_WOM_DONE:
        // Output messages go to the player whole; input messages are taken apart for the recorder,
        // whose LParam is a wave header only with MM_WIM_DATA.
        Player->DeviceNotification(Msg);
        break;
    case MM_WIM_OPEN:
    case MM_WIM_CLOSE:
    case MM_WIM_DATA:
        // The window route: the component is the sender of OnRecord.
        Recorder->DeviceNotification(Msg.Msg, reinterpret_cast<const WAVEHDR*>(Msg.LParam), this);
        break;
    default:
        break;
    }
}
