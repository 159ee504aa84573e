#include "Playback.h"

TPlayback::TPlayback(TComponent* AOwner) : TAudioOwner(AOwner)
{
    FAudioDeviceID = -1;
    Player = MakePlayer();
    DeviceWindow = std::make_unique<MessageWindow>([this](TMessage& Msg) { DeviceWndProc(Msg); });
    FormatSize = sizeof(WAVEFORMATEX);
    // A missing output device is told when playback opens it.
    Player->AllocateBuffers();
}

TPlayback::~TPlayback()
{
    FDestroying = true;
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

void TPlayback::DeviceWndProc(TMessage& Msg)
{
    switch (Msg.Msg) {
    case WM_QUERYENDSESSION:
        EndSession(Msg);
        return;
    case MM_WOM_OPEN:
    case MM_WOM_CLOSE:
    case MM_WOM_DONE:
        Player->DeviceNotification(Msg);
        break;
    default:
        break;
    }
}
