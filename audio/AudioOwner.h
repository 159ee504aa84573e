#pragma once
// TAudioOwner: the component as the parts it owns (the capture side, the
// playback side, the mixer inventory) see it, and no more: where their
// failures go, the device they open and the size of its format record, the
// events they raise, and the two sides a format value reaches. TAudio owns
// every part; TRecording and TPlayback, for the programs that only record or
// only play, own one side each. A part never reaches the rest of its owner.

#include "runtime/Component.h"
#include "types/Message.h"
#include "types/WindowTypes.h"

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

class TAudioSettings;
class TPlayer;
class TRecorder;

// LP holds the block (the left channel when split), RP the right channel when
// split and nullptr otherwise; BufferSize is the byte count of each.
using TNotifyAudioRecordEvent =
    std::function<void(TObject* Sender, char* LP, char* RP, std::uint16_t BufferSize)>;
using TNotifyBufferPlayedEvent = std::function<void(TObject* Sender)>;
using TNotifyPlayedEvent = std::function<void(TObject* Sender)>;
using TNotifyMixerChange =
    std::function<void(TObject* Sender, std::uint16_t Destination, std::uint16_t Source)>;
// Raised on the main thread, with the recorder as Sender, when a capture
// ended on its own: its device was lost, or its file could take no more of
// it. The recorder has stopped and completed the file with what reached it;
// LastError says why, FileFailure() whether the file failed.
using TNotifyRecordFailedEvent = std::function<void(TObject* Sender)>;
// Raised on the main thread, with the recorder as Sender, once a capture's
// hold on the machine's idle suspend is answered: SuspendHolder() says who
// holds it, SuspendHoldProblem() why none does.
using TNotifySuspendHoldEvent = std::function<void(TObject* Sender)>;

class TAudioOwner : public TComponent
{
public:
    // The error sink: every failure of the component and its parts is told
    // here. A success never clears it.
    std::string LastError;
    // A format value set on one side stays there; else it reaches both.
    bool SeparateCtrls = false;
    // The size the sides allocate their format record with.
    int FormatSize = 0;
    // The events, each raised only when assigned.
    TNotifyAudioRecordEvent OnRecord;
    TNotifyBufferPlayedEvent OnBufferPlayed;
    TNotifyPlayedEvent OnPlayed;
    TNotifyMixerChange OnMixerChange;
    TNotifyRecordFailedEvent OnRecordFailed;
    TNotifySuspendHoldEvent OnSuspendHold;
    // The desktop portal's identifier of the window the component records
    // for ("x11:1a2b"), which the desktop ties its questions to; empty for
    // none.
    std::string ParentWindow;

    // The device the sides open: -1, the wave mapper, or a device number.
    int AudioDeviceID() const { return FAudioDeviceID; }
    // Above 9, the wave mapper. Refused (LastError) while a side is open;
    // else every side rebuilds its buffers for the device.
    void SetAudioDeviceID(int Value);
    // True while the component releases itself (at the session's end) or
    // is released: the events it raises meanwhile come from its end.
    bool Destroying() const { return FDestroying; }
    // The sides a format value reaches unless SeparateCtrls: the player,
    // then the recorder; null for a side the component does not hold.
    virtual std::array<TAudioSettings*, 2> Sides() = 0;
    // The window the output device reports to.
    virtual HWND DeviceWindowHandle() const = 0;

protected:
    explicit TAudioOwner(TComponent* AOwner) : TComponent(AOwner) {}

    // A side as the component makes it: with what every side starts with
    // (the rest of it zero) and its hidden windows, and no buffers yet.
    std::unique_ptr<TRecorder> MakeRecorder();
    std::unique_ptr<TPlayer> MakePlayer();
    // What the component's own hidden window hears. At the session's end
    // the component releases itself, that window included, and answers that
    // the session may end; nothing of it is touched afterwards, and a
    // release under way already (its stops pump messages) goes on. The
    // output device's notifications go to Player, the input device's (the
    // window route, with the component as the sender of OnRecord) to
    // Recorder, each when there is one.
    void DeviceMessage(TMessage& Msg, TPlayer* Player, TRecorder* Recorder);

    int FAudioDeviceID = 0;
    bool FDestroying = false;

private:
    // What every side starts with; the rest of it starts zero.
    void InitSide(TAudioSettings& Side);
};
