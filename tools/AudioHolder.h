#pragma once
// Holds a tool's audio component (TAudio, or the narrow TRecording or
// TPlayback) and hears when it destroys itself, as it does when the session
// ends (on Windows every top-level window is asked, its hidden ones
// included).

#include "runtime/Component.h"

#include <functional>

template <class TComponentKind> class AudioHolder : public TComponent
{
public:
    AudioHolder() : TComponent(nullptr), Audio(new TComponentKind(this)) {}
    // Null once the component has gone.
    TComponentKind* Audio;
    // Runs when the component went by itself, never at the holder's end.
    std::function<void()> OnGone;

protected:
    void Notification(TComponent* AComponent, TOperation Operation) override
    {
        if (Operation != TOperation::opRemove || AComponent != Audio) return;
        Audio = nullptr;
        if (OnGone) OnGone();
    }
};
