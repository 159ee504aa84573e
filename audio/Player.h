#pragma once
// The playback side: plays a stream through the output device in the four
// blocks of its buffer set, replaying it from its start a given number of
// times. Everything runs on the main thread: the device's notifications and
// the player's own feed and close requests arrive as window messages.

#include "AudioSettings.h"
#include "runtime/Stream.h"
#include "services/MessageWindow.h"

#include <memory>

class TPlayer : public TAudioSettings
{
public:
    HWAVEOUT WaveOut = nullptr;
    std::uint16_t LoopCount = 0;
    std::uint32_t ReadPosition = 0;
    std::unique_ptr<TStream> SourceStream;
    bool RestoreFormat = false;
    TChannels SavedChannels = TChannels::Mono;
    TBPS SavedBitsPerSample = TBPS::_8;
    std::uint16_t SavedSampleRate = 0;
    bool EndPosted = false;
    // The stream gave out before its size; ReadPosition is where.
    bool StreamCut = false;
    std::unique_ptr<MessageWindow> PlayerWindow;
    std::unique_ptr<MessageWindow> PlayerCloseWindow;

    // Plays Stream from its current position, then Replays more times from
    // its very start; the player owns the stream from here on. With Format,
    // the player is set to that format first (through the format setters)
    // and put back when it closes. Hands over at most three blocks. False,
    // with LastError, when playback could not start: then nothing is left
    // open, the stream is freed and the format put back.
    bool StartPlaying(std::unique_ptr<TStream> Stream, std::uint16_t Replays = 0,
                      const WAVEFORMATEX* Format = nullptr);
    int WriteNextBuffer();
    void ClosePlayer();
    void StopPlaying();

    // The device window's share: 955, 956 and 957 from the output device.
    void DeviceNotification(TMessage& Msg);
    void PlayerWndProc(TMessage& Msg);
    void PlayerCloseWndProc(TMessage& Msg);
    // For the component's destruction, after StopPlaying: a device that a
    // failed stop left open is closed without further ado, so no block that
    // is about to be released stays with it.
    void ReleaseDevice();

private:
    // Posts the close request once: nothing is with the device and nothing
    // more will be handed over, so no block will come back to post it.
    void RequestClose();
    // Sets the player to Format through the format setters, saving the
    // current format first; false, with LastError, when it could not.
    bool ApplyFormat(const WAVEFORMATEX& Format);
    // Puts the saved format back through the setters, if one is saved.
    void PutBackFormat();

    // The close request is posted and not yet handled.
    bool FClosePending = false;
    // Closing attempts so far; StopPlaying's wait ends on a failed one.
    unsigned FCloseAttempts = 0;
    // Expires with the player: a wait that pumps messages notices when a
    // handler destroyed the component meanwhile.
    std::shared_ptr<char> FAlive = std::make_shared<char>();
};
