#pragma once
// The capture side: keeps the four blocks circulating between the driver and
// the program, tests each returned block against the trigger and hands it on.
// OnRecord receives BlockSize bytes a block, and once, at the stop, the
// partly filled last block with fewer.

#include "AudioSettings.h"
#include "WaveSync.h"
#include "runtime/FileStream.h"
#include "services/MessageWindow.h"

#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>

class TRecorder : public TAudioSettings
{
public:
    HWAVEIN WaveIn = nullptr;
    // Written by the trigger test on the device thread, set by callers.
    std::atomic<bool> Triggered{false};
    std::unique_ptr<MessageWindow> RecorderWindow;
    // The attached WAV file, which capture appends to while ToFile is set.
    std::unique_ptr<TFileStream> FileStream;
    std::atomic<bool> ToFile{false};

    bool SplitChannels() const { return FSplitChannels; }
    void SetSplitChannels(bool Value);
    std::uint16_t TrigLevel() const { return FTrigLevel; }
    void SetTrigLevel(std::uint16_t Value) { FTrigLevel = Value; }
    // Acts on both sides.
    void SetNoSamples(std::uint16_t Value);

    // Sample frames of input lost on the way from the device in the last
    // capture, and why (WAVEIN_LOSS_* flags); known once it has stopped,
    // until the next start.
    std::uint64_t LostSamples() const { return FLostSamples; }
    DWORD LossCauses() const { return FLossCauses; }
    // LostSamples as a person reads it: "1.2 s", or "30 ms" below a tenth of
    // a second (never "0 ms" for a loss); DecimalSeparator ',' gives "1,2 s".
    std::string LostDuration(char DecimalSeparator = '.') const;

    bool OpenRecorder();
    // A file attached by WriteWaveFile takes the place of any file at its
    // name once capture has started; a start that fails leaves that name as
    // it was.
    bool StartRecording();
    bool AddNextBuffer();
    bool CloseRecorder();
    // Answers whether the stop succeeded. When input was lost on the way
    // from the device, the stop that ends the capture says in LastError how
    // much and why (LostSamples). A hand-over refused while the stop lets
    // the input drain stops the recording at once: the stop answers false,
    // with that failure in LastError.
    bool StopRecording();
    // The file's failure in the latest start or stop that failed for it:
    // the file could not be put in its name's place, written or completed.
    // Not Failed() when no start or stop has failed for the file since the
    // latest start began: a failure then was the device's. LastError tells
    // the same failure in full.
    const TFileFailure& FileFailure() const { return FFileFailure; }
    // For the component's destruction, after StopRecording: a device that a
    // failed stop left open is reset and closed without further ado, so it
    // holds none of the blocks about to be released.
    void ReleaseDevice();

    // Creates a file with a WAV header for the current format (completing a
    // file still attached first). A file already at FileName stays untouched
    // until the new one takes its place (see StartRecording and
    // CompleteWaveFile); FileName stays locked against other writers
    // meanwhile. Without LeftStream the file stays attached for a capture;
    // with it, the file receives LeftStream, or its merge with an equally
    // long RightStream, and is completed. Raises EFCreateError, EReadError or
    // EWriteError.
    void WriteWaveFile(const std::string& FileName, TStream* LeftStream = nullptr,
                       TStream* RightStream = nullptr);
    // Writes the sizes of what the file holds (and the pad byte after odd
    // data), puts it on the disk, in its name's place, and detaches it.
    // False, with LastError and FileFailure, when it failed or when a block
    // could not be appended. Inside a start that fails it discards the file
    // instead.
    bool CompleteWaveFile();

    void InitHeaders();
    bool CheckTrigger(const char* LP, std::uint16_t Count);
    void SplitBuffer(char* LP, char* RP, std::uint16_t& Count);
    // The device's notifications: its instance value is the recorder.
    static void WaveInCallback(HWAVEIN hwi, UINT uMsg, DWORD_PTR dwInstance, DWORD_PTR dwParam1,
                               DWORD_PTR dwParam2);
    // What WIM_OPEN, WIM_CLOSE and WIM_DATA do, whether they come through
    // WaveInCallback or the component's window route; Header is the block
    // given back, if any, and Sender what OnRecord receives.
    void DeviceNotification(UINT Msg, const WAVEHDR* Header, TObject* Sender);
    void RecorderWndProc(TMessage& Msg);

protected:
    // Only stereo splits: a recorder set to mono splits no more.
    void FormatChanged() override;

private:
    // The work for one returned block while capture is active.
    void DataNotification(TObject* Sender);
    // Starts the open device and hands it the other three blocks.
    bool StartInput();
    // Puts the attached file in its name's place; false, with LastError,
    // when it cannot take it.
    bool CommitWaveFile();
    // What FWaveSync does to File: the syncs through a handle of their own,
    // everything else through the stream under the file lock.
    TWaveSync::TSteps SyncSteps(TFileStream& File);
    // Detaches the file and removes it: its name stays as it was.
    void DiscardWaveFile();
    // Reports block i (to the file and OnRecord) once the trigger passed;
    // answers its byte count.
    std::uint16_t DeliverBlock(int i, TObject* Sender);
    // After a reset: waits until the device has given back every block
    // handed to it, which Windows may do after the reset returned. False,
    // with LastError, when some are still out at the deadline.
    bool WaitForBlocks();
    // A block came back from the device through WaveInCallback.
    void BlockReturned();
    // Ends the input at the moment of the stop and keeps the blocks
    // circulating until everything that reached the device before it is in
    // the take.
    void FinishInput();
    // Every block the reset of a stop returns holds input captured before
    // the stop: it belongs to the take, the partly filled one too.
    void KeepCapturedBlock(const WAVEHDR* Header);
    std::string LossText() const;
    void AppendToFile(const char* Data, std::uint16_t Count);
    // The attached file's latest failure, as its stream tells it.
    TFileFailure StreamFailure() const;
    // LastError = Operation and the failure's reason; FileFailure = Failure.
    void SetFileError(const std::string& Operation, TFileFailure Failure);

    std::atomic<bool> FSplitChannels{false};
    std::atomic<std::uint16_t> FTrigLevel{0};
    // Notifications under way on the device's thread; StopRecording waits
    // for them to finish.
    std::atomic<int> FNotifying{0};
    // Orders the device thread's appends against attaching and completing
    // the file on the main thread.
    std::mutex FFileLock;
    // Set when an append failed: no further block is appended.
    TFileFailure FAppendFailure;
    // Makes the attached file durable, with FileStream (under the file lock).
    std::unique_ptr<TWaveSync> FWaveSync;
    // Main thread only.
    TFileFailure FFileFailure;
    // Blocks handed to the device and not yet back through WaveInCallback.
    int FWithDevice = 0;
    std::mutex FReturnLock;
    std::condition_variable FReturned;
    // Main thread only: set while StartRecording runs; while a stop lets
    // the input drain; once a stop ran inside that drain.
    bool FStarting = false;
    bool FDraining = false;
    bool FStoppedInDrain = false;
    std::uint64_t FLostSamples = 0;
    DWORD FLossCauses = 0;
};
