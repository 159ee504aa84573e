#pragma once
// The capture side: keeps the four blocks circulating between the driver and
// the program, tests each returned block against the trigger and hands it on.

#include "AudioSettings.h"
#include "MessageWindow.h"

#include <memory>
#include <string>

class TRecorder : public TAudioSettings
{
public:
    HWAVEIN WaveIn = nullptr;
    // Written by the trigger test on the device thread, set by callers.
    std::atomic<bool> Triggered{false};
    std::unique_ptr<MessageWindow> RecorderWindow;

    bool SplitChannels() const { return FSplitChannels; }
    void SetSplitChannels(bool Value);
    std::uint16_t TrigLevel() const { return FTrigLevel; }
    void SetTrigLevel(std::uint16_t Value) { FTrigLevel = Value; }
    // Acts on both sides.
    void SetNoSamples(std::uint16_t Value);

    bool OpenRecorder();
    bool StartRecording();
    bool AddNextBuffer();
    bool CloseRecorder();
    bool StopRecording();

    void InitHeaders();
    bool CheckTrigger(const char* LP, std::uint16_t Count);
    void SplitBuffer(char* LP, char* RP, std::uint16_t& Count);
    void SetDeviceError(MMRESULT Code, const std::string& Message);
    static void WaveInCallback(HWAVEIN hwi, UINT uMsg, DWORD_PTR dwInstance, DWORD_PTR dwParam1,
                               DWORD_PTR dwParam2);
    void RecorderWndProc(TMessage& Msg);
    // The work for one returned block, shared by the callback and the
    // component's window route; Sender is what OnRecord receives.
    void DataNotification(TObject* Sender);

private:
    std::atomic<bool> FSplitChannels{false};
    std::atomic<std::uint16_t> FTrigLevel{0};
    // Data notifications under way; StopRecording waits for them to finish.
    std::atomic<int> FNotifying{0};
};
