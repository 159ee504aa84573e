#pragma once
// Posting and sending a hidden window's messages under user32's names, over
// the engine's event loop. Defined in linux/services/MessageWindow.cpp.
// Windows' twin: win/services/WindowMessages.h, user32's own.

#include "types/WindowTypes.h"

// Queues the message for the window's handler on the engine's event loop;
// FALSE when the window does not exist.
BOOL PostMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
// Runs the window's handler at once (main thread only); 0 when it does not exist.
LRESULT SendMessageA(HWND hWnd, UINT Msg, WPARAM wParam, LPARAM lParam);
// Not a Windows service: posts to `window` for a device that reports to it;
// empty for no window.
WindowPoster posterTo(HWND window);
