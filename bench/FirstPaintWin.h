#pragma once
// Start-up probe for the Windows benchmarks: when the window first paints,
// prints the wall-clock time in nanoseconds since 1970 ("first_paint_ns=")
// and the process's peak working set so far ("peak_working_set_kb="), then
// closes the window. The caller takes the same clock before starting the
// process (under Wine, the system's time is the host's).

#include <windows.h>

#include <commctrl.h>
#include <psapi.h>

#include <cstdio>

inline LRESULT CALLBACK firstPaintProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam,
                                       UINT_PTR id, DWORD_PTR)
{
    if (message != WM_PAINT) return DefSubclassProc(window, message, wParam, lParam);
    const LRESULT result = DefSubclassProc(window, message, wParam, lParam);
    FILETIME now{};
    GetSystemTimePreciseAsFileTime(&now);
    // 100 ns ticks since 1601.
    const unsigned long long ticks =
        (static_cast<unsigned long long>(now.dwHighDateTime) << 32) | now.dwLowDateTime;
    PROCESS_MEMORY_COUNTERS memory{};
    memory.cb = sizeof memory;
    GetProcessMemoryInfo(GetCurrentProcess(), &memory, sizeof memory);
    std::printf("first_paint_ns=%llu\npeak_working_set_kb=%llu\n",
                (ticks - 116444736000000000ULL) * 100,
                static_cast<unsigned long long>(memory.PeakWorkingSetSize / 1024));
    std::fflush(stdout);
    RemoveWindowSubclass(window, &firstPaintProc, id);
    PostMessageW(window, WM_CLOSE, 0, 0);
    return result;
}

inline void watchFirstPaint(HWND window)
{
    SetWindowSubclass(window, &firstPaintProc, 1, 0);
}
