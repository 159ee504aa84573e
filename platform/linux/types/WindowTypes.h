#pragma once
// The types of hidden windows and their messages, shared by the services
// and the drivers that post to them. Windows' twin: win/types/WindowTypes.h.

#include "types/BasicTypes.h"
#include "types/Message.h"

#include <functional>

struct HWND__;
using HWND = HWND__*;

constexpr UINT WM_QUERYENDSESSION = 17;
// The first message a program may give a meaning of its own to, for its own
// windows.
constexpr UINT WM_APP = 0x8000;

// Posts a message to the window a device reports to. Any thread.
using WindowPoster = std::function<void(UINT Msg, WPARAM wParam, LPARAM lParam)>;
