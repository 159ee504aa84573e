/*
 * Sets up a capture-only owner, whose hidden window passes device messages to the recorder, and
 * takes it down again.
 */
#include "Recording.h"

TRecording::TRecording(TComponent* AOwner) : TAudioOwner(AOwner)
{
    FAudioDeviceID = -1;
    Recorder = MakeRecorder();
    DeviceWindow = std::make_unique<MessageWindow>(
        [this](TMessage& Msg) { DeviceMessage(Msg, nullptr, Recorder.get()); });
    FormatSize = sizeof(WAVEFORMATEX);
    // A missing input device is told when the take opens it.
    Recorder->AllocateBuffers();
}

TRecording::~TRecording()
{
    FDestroying = true;
    // The device must let go of the blocks before FreeBuffers, or it could still write into
    // released memory.
    Recorder->StopRecording();
    Recorder->ReleaseDevice();
    Recorder->FreeBuffers();
    Recorder->RecorderWindow.reset();
    Recorder.reset();
    DeviceWindow.reset();
}

std::array<TAudioSettings*, 2> TRecording::Sides()
{
    // The playback slot stays null, so code walking the sides must check.
    return {nullptr, Recorder.get()};
}

HWND TRecording::DeviceWindowHandle() const
{
    return DeviceWindow->handle();
}
