#include "services/SuspendHold.h"

#include <windows.h>

// The execution state is the calling thread's: the thread that owns the take
// holds it, and lets it go.
struct SuspendHold::Desktop {
    Desktop() { SetThreadExecutionState(ES_CONTINUOUS | ES_SYSTEM_REQUIRED); }
    ~Desktop() { SetThreadExecutionState(ES_CONTINUOUS); }
};

SuspendHold::SuspendHold(const std::string&, const std::string&, std::function<void()> answered)
    : m_answered(std::move(answered)), m_desktop(std::make_unique<Desktop>())
{
    // Not ES_DISPLAY_REQUIRED: the screen may blank and lock as ever.
    answer(Holder::System, {});
}

SuspendHold::~SuspendHold() = default;
