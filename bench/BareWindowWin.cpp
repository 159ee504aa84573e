// The smallest Win32 window with the recorder's frame, client size and font,
// built as oravel.exe is: the yardstick for its start-up. It writes its
// title in that font, so that the system's fonts are set up as for any
// window with text. Shown by the loop.

#include "FirstPaintWin.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
    WNDCLASSEXW info{};
    info.cbSize = sizeof info;
    info.lpfnWndProc = [](HWND window, UINT message, WPARAM wParam, LPARAM lParam) -> LRESULT {
        static const HFONT font = CreateFontW(
            -11, 0, 0, 0, FW_NORMAL, FALSE, FALSE, FALSE, DEFAULT_CHARSET, OUT_DEFAULT_PRECIS,
            CLIP_DEFAULT_PRECIS, CLEARTYPE_QUALITY, DEFAULT_PITCH | FF_SWISS, L"MS Sans Serif");
        if (message == WM_PAINT) {
            PAINTSTRUCT paint;
            const HDC dc = BeginPaint(window, &paint);
            SelectObject(dc, font);
            SetBkMode(dc, TRANSPARENT);
            TextOutW(dc, 8, 8, L"Oravel", 6);
            EndPaint(window, &paint);
            return 0;
        }
        if (message == WM_DESTROY) PostQuitMessage(0);
        return DefWindowProcW(window, message, wParam, lParam);
    };
    info.hInstance = instance;
    info.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    info.lpszClassName = L"BareWindow";
    RegisterClassExW(&info);
    const DWORD style = WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX;
    RECT frame{0, 0, 265, 111};
    AdjustWindowRect(&frame, style, FALSE);
    const HWND window = CreateWindowExW(
        0, L"BareWindow", L"Oravel", style, CW_USEDEFAULT, CW_USEDEFAULT, frame.right - frame.left,
        frame.bottom - frame.top, nullptr, nullptr, instance, nullptr);
    watchFirstPaint(window);
    PostMessageW(nullptr, WM_NULL, 0, 0);
    MSG message;
    bool shown = false;
    while (GetMessageW(&message, nullptr, 0, 0) > 0) {
        if (!shown) {
            shown = true;
            ShowWindow(window, SW_SHOW);
        }
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    return 0;
}
