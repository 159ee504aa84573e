/*
 * Joins a player to the window its output device reports to, and on destruction stops the device
 * before freeing its blocks and windows.
 */
#include "Playback.h"

TPlayback::TPlayback(TComponent* AOwner) : TAudioOwner(AOwner)
{
    FAudioDeviceID = -1;
    Player = MakePlayer();
    DeviceWindow = std::make_unique<MessageWindow>(
        [this](TMessage& Msg) { DeviceMessage(Msg, Player.get(), nullptr); });
    FormatSize = sizeof(WAVEFORMATEX);
    // A missing output device is told when playback opens it.
    Player->AllocateBuffers();
}

TPlayback::~TPlayback()
{
    FDestroying = true;
    // Waits by pumping messages until the posted close request is handled, so the player's windows
    // and the device window must still exist here.
    Player->StopPlaying();
    Player->ReleaseDevice();
    Player->FreeBuffers();
    Player->PlayerWindow.reset();
    Player->PlayerCloseWindow.reset();
    Player.reset();
    DeviceWindow.reset();
}

std::array<TAudioSettings*, 2> TPlayback::Sides()
{
    return {Player.get(), nullptr};
}

HWND TPlayback::DeviceWindowHandle() const
{
    return DeviceWindow->handle();
}
