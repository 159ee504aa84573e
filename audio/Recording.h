#pragma once
// TRecording: the component for a program that only records (oravel-rec).
// It holds the capture side and a hidden window that hears the session's
// end, and nothing a take never uses: no playback side, whose buffers and
// output-device probe it would build, and no mixer inventory, whose scan
// opens connections to the sound server and a thread of its own.

#include "AudioOwner.h"
#include "Recorder.h"
#include "services/MessageWindow.h"

#include <memory>

class TRecording : public TAudioOwner
{
public:
    explicit TRecording(TComponent* AOwner);
    ~TRecording() override;

    std::unique_ptr<TRecorder> Recorder;
    std::unique_ptr<MessageWindow> DeviceWindow;

private:
    std::array<TAudioSettings*, 2> Sides() override;
    HWND DeviceWindowHandle() const override;
};
