#pragma once
// The capture side: keeps the four blocks circulating between the driver and
// the program, tests each returned block against the trigger and hands it on.
// OnRecord receives BlockSize bytes a block, and once, at the stop, the
// partly filled last block with fewer.

#include "AudioSettings.h"
#include "TakeFile.h"
#include "services/MessageWindow.h"
#include "services/SuspendHold.h"

#include <chrono>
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
    // A WAV file is attached: capture appends to it.
    std::atomic<bool> ToFile{false};
    // The attached file's stream, none while ToFile is clear. Main thread.
    TFileStream* FileStream() const { return FTake ? &FTake->Stream() : nullptr; }
    // The data appended whole to the attached file so far. Main thread.
    std::uint32_t FileDataSize() const { return FTake ? FTake->DataSize() : 0; }

    // The input's level, measured on every block the device returns, before
    // the trigger too: the latest block's peak, where 32768 is full scale
    // whatever the sample size; and the samples at either end of the scale
    // (clipped) since the capture started. Any thread.
    std::uint16_t LastPeak() const { return FLastPeak; }
    std::uint64_t ClippedSamples() const { return FClippedSamples; }

    bool SplitChannels() const { return FSplitChannels; }
    void SetSplitChannels(bool Value);
    std::uint16_t TrigLevel() const { return FTrigLevel; }
    void SetTrigLevel(std::uint16_t Value) { FTrigLevel = Value; }
    // Acts on both sides.
    void SetNoSamples(std::uint16_t Value);

    // Sample frames of input lost on the way from the device in the last
    // capture, and why (inputLoss* flags); known once it has stopped,
    // until the next start.
    std::uint64_t LostSamples() const { return FLostSamples; }
    DWORD LossCauses() const { return FLossCauses; }
    // LostSamples as a person reads it: "1.2 s", "30 ms" below a tenth of a
    // second (never "0 ms" for a loss), "12 min 5 s" from a minute;
    // DecimalSeparator ',' gives "1,2 s".
    std::string LostDuration(char DecimalSeparator = '.') const;
    // How long the machine slept during the last capture, whose input of
    // that time is missing from the take without a seam: known once it has
    // stopped, until the next start; 0 below a second.
    std::chrono::milliseconds TimeAsleep() const { return FTimeAsleep; }
    // TimeAsleep as LostDuration gives its figure.
    std::string AsleepDuration(char DecimalSeparator = '.') const;
    // Who holds off the machine's idle suspend while a capture runs, from
    // its start until its take is complete, as last answered
    // (OnSuspendHold): Asking until then; None, and why, when nothing could.
    SuspendHold::Holder SuspendHolder() const { return FSuspendHolder; }
    const std::string& SuspendHoldProblem() const { return FSuspendHoldProblem; }

    // Where the latest take's file holds it once completed, and how many
    // sample frames its header counts there: its own name; another name
    // beside it when it could not stay there (it was deleted, moved or
    // replaced, or another file took the name first); empty when it is
    // nowhere, as when the take ended before any data reached it (the file
    // at its name then stays as it was) or nothing could be saved.
    const std::string& KeptFileName() const { return FKeptFileName; }
    std::uint64_t KeptSamples() const { return FKeptSamples; }
    // KeptSamples as LostDuration gives its figure.
    std::string KeptDuration(char DecimalSeparator = '.') const;

    bool OpenRecorder();
    // A file attached by WriteWaveFile takes the place of any file at its
    // name once its first data is on the disk; a start that fails leaves
    // that name as it was. A start while capturing fails as any refused
    // hand-over does, and completes the take.
    bool StartRecording();
    // Hands the next block to the device; a block it refuses stops the
    // recording, and the refusal is told.
    bool AddNextBuffer();
    bool CloseRecorder();
    // Answers whether the stop succeeded. When input was lost on the way
    // from the device, or the machine slept, the stop that ends the capture
    // says in LastError how much and why (LostSamples, TimeAsleep). A hand-over refused while the
    // stop lets the input drain ends the drain there: the stop completes the take and answers
    // false, with that failure in LastError. A take that ended before any data reached its file
    // leaves the file at its name as it was, and says so. Called again while it drains, it
    // answers false and leaves the take to the stop under way.
    bool StopRecording();
    // The file's failure in the latest start, stop or break that failed for
    // it: the file could not be put in its name's place, written, kept
    // there or completed. Not Failed() when none has failed for the file
    // since the latest start began: a failure then was the device's.
    // LastError tells the same failure in full.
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
    // could not be appended. Inside a start that fails, and for a capture
    // that brought no data, it discards the file instead.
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
    // Hands back the blocks; and when the device was lost or the file
    // failed mid-take, stops the recording there and then, completing the
    // file with what reached it, and raises OnRecordFailed.
    void RecorderWndProc(TMessage& Msg);

protected:
    // Only stereo splits: a recorder set to mono splits no more.
    void FormatChanged() override;

private:
    // The work for one returned block while capture is active.
    void DataNotification(TObject* Sender);
    // Starts the open device and hands it the other three blocks.
    bool StartInput();
    // A capture that failed on its own: stopped, and told.
    void Break();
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
    // the take; answers the device's refusal of a block meanwhile, which
    // ends it there.
    MMRESULT FinishInput();
    // Hands the next block to the device: its refusal, if it refused it.
    MMRESULT HandOver();
    // Ends the capture on the device, the file aside: no data notification
    // runs any more, and the device is closed once its blocks are back.
    bool Halt();
    // Every block the reset of a stop returns holds input captured before
    // the stop: it belongs to the take, the partly filled one too.
    void KeepCapturedBlock(const WAVEHDR* Header);
    // What is missing from the take: the input lost, the machine's sleep.
    std::string GapText() const;
    void AppendToFile(const char* Data, std::uint16_t Count);
    // Sets LastPeak and adds to ClippedSamples. Device thread.
    void MeasureLevel(const char* Data, std::uint16_t Count);
    // LastError = Operation and the failure's reason; FileFailure = Failure.
    void SetFileError(const std::string& Operation, TFileFailure Failure);

    std::atomic<bool> FSplitChannels{false};
    std::atomic<std::uint16_t> FTrigLevel{0};
    std::atomic<std::uint16_t> FLastPeak{0};
    std::atomic<std::uint64_t> FClippedSamples{0};
    // Notifications under way on the device's thread; StopRecording waits
    // for them to finish.
    std::atomic<int> FNotifying{0};
    // The attached file, which the device thread appends to under the file
    // lock; attached and detached on the main thread under it too.
    std::unique_ptr<TTakeFile> FTake;
    std::mutex FFileLock;
    // Main thread only: which attached file a failure posted by its threads
    // is of; whether a capture ran into it.
    WPARAM FFileSerial = 0;
    bool FCaptured = false;
    TFileFailure FFileFailure;
    std::string FKeptFileName;
    std::uint64_t FKeptSamples = 0;
    // Blocks handed to the device and not yet back through WaveInCallback.
    int FWithDevice = 0;
    std::mutex FReturnLock;
    std::condition_variable FReturned;
    // Main thread only: where the take is. A block refused while starting
    // fails the start, which discards the file; while capturing, it breaks
    // the take off; while a stop drains the input, it ends the drain, and the
    // stop answers for it (FDrainRefusal).
    enum class TPhase { Idle, Starting, Capturing, Draining };
    TPhase FPhase = TPhase::Idle;
    MMRESULT FDrainRefusal = MMSYSERR_NOERROR;
    std::uint64_t FLostSamples = 0;
    DWORD FLossCauses = 0;
    // Main thread only: the machine's time asleep when the capture started,
    // and how long it slept during it.
    std::chrono::nanoseconds FAsleepAtStart{0};
    std::chrono::milliseconds FTimeAsleep{0};
    // Main thread only: the hold of the capture under way, which answer of
    // it a message posted by its thread is, and the latest answer.
    std::unique_ptr<SuspendHold> FSuspendHold;
    WPARAM FHoldSerial = 0;
    SuspendHold::Holder FSuspendHolder = SuspendHold::Holder::Asking;
    std::string FSuspendHoldProblem;
};
