/*
 * Makes the capture and playback sides with their starting format, moves them to another device
 * and routes driver messages to them. The sides come back without buffers, which the owner
 * allocates later.
 */
#include "AudioOwner.h"

#include "Player.h"
#include "Recorder.h"

void TAudioOwner::SetAudioDeviceID(int Value)
{
    if (Value == FAudioDeviceID) return;
    const auto sides = Sides();
    // All sides are checked before anything changes, so a refusal leaves the device number and
    // both buffer sets as they were.
    for (const TAudioSettings* side : sides) {
        if (side && side->IsOpen) {
            LastError = "Cannot change the device while a device is open";
            return;
        }
    }
    // 9 stays 9, while 10 becomes -1.
    FAudioDeviceID = Value > 9 ? -1 : Value;
    for (TAudioSettings* side : sides) {
        if (!side) continue;
        side->FreeBuffers();
        side->AllocateBuffers();
    }
}

std::unique_ptr<TRecorder> TAudioOwner::MakeRecorder()
{
    auto recorder = std::make_unique<TRecorder>();
    InitSide(*recorder);
    // The callback keeps a bare pointer: it survives the move of the unique_ptr to the owner, but
    // the window must be destroyed before the recorder.
    recorder->RecorderWindow = std::make_unique<MessageWindow>(
        [side = recorder.get()](TMessage& Msg) { side->RecorderWndProc(Msg); });
    return recorder;
}

std::unique_ptr<TPlayer> TAudioOwner::MakePlayer()
{
    auto player = std::make_unique<TPlayer>();
    InitSide(*player);
    player->QueuedCount = 0;
    player->RestoreFormat = false;
    player->PlayerWindow = std::make_unique<MessageWindow>(
        [side = player.get()](TMessage& Msg) { side->PlayerWndProc(Msg); });
    player->PlayerCloseWindow = std::make_unique<MessageWindow>(
        [side = player.get()](TMessage& Msg) { side->PlayerCloseWndProc(Msg); });
    return player;
}

void TAudioOwner::DeviceMessage(TMessage& Msg, TPlayer* Player, TRecorder* Recorder)
{
    switch (Msg.Msg) {
    case WM_QUERYENDSESSION:
        Msg.Result = 1;
        // The result is written before the delete, and the return keeps the code from touching a
        // member afterwards.
        if (!FDestroying) delete this;
        return;
    case MM_WOM_OPEN:
    case MM_WOM_CLOSE:
    case MM_WOM_DONE:
        if (Player) Player->DeviceNotification(Msg);
        break;
    case MM_WIM_OPEN:
    case MM_WIM_CLOSE:
    case MM_WIM_DATA:
        if (Recorder)
            Recorder->DeviceNotification(Msg.Msg, reinterpret_cast<const WAVEHDR*>(Msg.LParam),
                                         this);
        break;
    default:
        break;
    }
}

void TAudioOwner::InitSide(TAudioSettings& Side)
{
    // AllocateBuffers and SetError go through this pointer, so it must be set before either runs.
    Side.OwnerAudio = this;
    Side.Active = false;
    Side.FBitsPerSample = TBPS::_8;
    // 8192 frames give 8192 bytes in 8-bit mono and 32768 in 16-bit stereo, both within the 16-bit
    // block size.
    Side.FNoSamples = 8192;
    Side.FChannels = TChannels::Mono;
    Side.FSampleRate = 11025;
}
