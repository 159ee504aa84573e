/*
 * Builds the sound component and takes it apart in a fixed order. The constructor makes the sides,
 * hidden windows and mixer list before it allocates buffers; the destructor stops and closes
 * devices before it frees the memory and windows they use.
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

    Recorder = MakeRecorder();
    Player = MakePlayer();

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

    // Tested left to right: the player's buffers are tried only once an input device exists, the
    // recorder's set is built and an output device exists.
    if (waveInGetNumDevs() >= 1 && Recorder->AllocateBuffers() && waveOutGetNumDevs() >= 1)
        Player->AllocateBuffers();
}

TAudio::~TAudio()
{
    // Set before the stops: they pump messages, and a session end heard then would delete the
    // object a second time.
    FDestroying = true;
    Player->StopPlaying();
    Player->ReleaseDevice();
    Recorder->StopRecording();
    Recorder->ReleaseDevice();
    MixerSettings->ReleaseMixer();
    // The window's callback holds a bare pointer to the settings, so the window goes before them,
    // but after the device that reports to it is closed.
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
    FVersion = version;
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
    MixerSettings->ReleaseMixer();
    if (MixerSettings->ScanMixer(Value)) MixerSettings->MixerAvailable = true;
}

void TAudio::DeviceWndProc(TMessage& Msg)
{
    // This call may delete the object, so no member may be touched after it.
    DeviceMessage(Msg, Player.get(), Recorder.get());
}
