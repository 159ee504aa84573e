/*
 * Wraps the user32 and GDI chores the windows share. TScale reads the screen's resolution once,
 * and its factor then sizes fonts and rectangles, so it must exist before a TFont is made or a
 * place is scaled. Controls only borrow a TFont's handle, so the font has to outlive the controls
 * that show it. Texts cross between UTF-8 and UTF-16 here, at the edge of user32.
 */
#include "win/Controls.h"

#include "FormView.h"
#include "win/Text.h"

TScale::TScale()
{
    const HDC screen = GetDC(nullptr);
    m_dpi = screen ? GetDeviceCaps(screen, LOGPIXELSY) : 96;
    if (screen) ReleaseDC(nullptr, screen);
    // Falls back to 96, at which scaling changes nothing, so a failed query cannot collapse the
    // layout to zero.
    if (m_dpi <= 0) m_dpi = 96;
}

RECT TScale::operator()(const TPlace& at) const
{
    // Width and height are scaled on their own, not as edges, so equal sizes stay equal wherever
    // they lie. At 120 dpi, Left 3 and Width 10 give 4 and 13, hence a right edge of 17.
    const int left = (*this)(at.Left), top = (*this)(at.Top);
    return {left, top, left + (*this)(at.Width), top + (*this)(at.Height)};
}

// The minus sign asks for the character height; a positive value would mean the cell height,
// internal leading included, and give smaller letters.
TFont::TFont(const TScale& scale, int height, bool bold)
    : m_font(CreateFontW(-scale(height), 0, 0, 0, bold ? FW_BOLD : FW_NORMAL, FALSE, FALSE, FALSE,
                         DEFAULT_CHARSET, OUT_DEFAULT_PRECIS, CLIP_DEFAULT_PRECIS,
                         CLEARTYPE_QUALITY, DEFAULT_PITCH | FF_SWISS, L"MS Sans Serif"))
{
}

TFont::~TFont()
{
    if (m_font) DeleteObject(m_font);
}

HWND MakeControl(HWND parent, const wchar_t* windowClass, const std::string& text, DWORD style,
                 const RECT& at, int id, const TFont& font)
{
    const HWND control = CreateWindowExW(
        0, windowClass, Widen(text).c_str(), WS_CHILD | WS_VISIBLE | style, at.left, at.top,
        at.right - at.left, at.bottom - at.top, parent,
        reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), GetModuleHandleW(nullptr), nullptr);
    if (control) SendMessageW(control, WM_SETFONT, reinterpret_cast<WPARAM>(font.handle()), FALSE);
    return control;
}

void FitText(HWND label, const TFont& font)
{
    const std::wstring text = Widen(WindowText(label));
    const HDC dc = GetDC(label);
    const HGDIOBJ old = SelectObject(dc, font.handle());
    SIZE size{};
    GetTextExtentPoint32W(dc, text.c_str(), static_cast<int>(text.size()), &size);
    SelectObject(dc, old);
    ReleaseDC(label, dc);
    RECT at{};
    GetWindowRect(label, &at);
    if (size.cx > at.right - at.left)
        SetWindowPos(label, nullptr, 0, 0, size.cx, at.bottom - at.top,
                     SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

std::string WindowText(HWND window)
{
    // One more character for the terminator GetWindowTextW writes; the resize then cuts the string
    // to the count really copied, zero for an empty text.
    std::wstring text(static_cast<std::size_t>(GetWindowTextLengthW(window)) + 1, L'\0');
    text.resize(static_cast<std::size_t>(
        GetWindowTextW(window, text.data(), static_cast<int>(text.size()))));
    return Narrow(text);
}

void SetWindowTextUtf8(HWND window, const std::string& text)
{
    SetWindowTextW(window, Widen(text).c_str());
}

void SetClientSize(HWND window, int clientWidth, int clientHeight, bool centre)
{
    RECT frame{0, 0, clientWidth, clientHeight};
    // The frame is computed from the window's present styles and menu, so both must be set before
    // this call.
    AdjustWindowRectEx(&frame, static_cast<DWORD>(GetWindowLongPtrW(window, GWL_STYLE)),
                       GetMenu(window) != nullptr,
                       static_cast<DWORD>(GetWindowLongPtrW(window, GWL_EXSTYLE)));
    const int width = frame.right - frame.left, height = frame.bottom - frame.top;
    UINT flags = SWP_NOZORDER | SWP_NOACTIVATE;
    int left = 0, top = 0;
    if (centre) {
        RECT work{};
        SystemParametersInfoW(SPI_GETWORKAREA, 0, &work, 0);
        // Centred in the work area, which leaves out the taskbar: a width of 320 in an area from 0
        // to 1920 gives a left edge of 800.
        left = work.left + (work.right - work.left - width) / 2;
        top = work.top + (work.bottom - work.top - height) / 2;
    } else {
        flags |= SWP_NOMOVE;
    }
    SetWindowPos(window, nullptr, left, top, width, height, flags);
}

void ShowErrorBox(HWND owner, const std::string& message, const std::string& detail)
{
    std::string text = ErrorBoxText(message);
    if (!detail.empty()) text += "\n\n" + detail;
    MessageBoxW(owner, Widen(text).c_str(), L"Oravel", MB_OK | MB_ICONERROR);
}
