#pragma once
// What both Win32 windows share: the layout in pixels of the screen's
// resolution, the classic font, controls made at their place, the texts of
// controls, and the boxes.

#include "Layout.h"

#include <windows.h>

#include <string>

// The layout is drawn at 96 dots per inch; the process is aware of the
// system's resolution (its manifest says so), so the windows scale it
// themselves and stay sharp.
class TScale
{
public:
    TScale();
    int operator()(int pixels) const { return MulDiv(pixels, m_dpi, 96); }
    RECT operator()(const TPlace& at) const;
    int dpi() const { return m_dpi; }

private:
    int m_dpi;
};

// "MS Sans Serif" at a character height given in pixels at 96 dpi. Owns
// the font.
class TFont
{
public:
    TFont(const TScale& scale, int height, bool bold = false);
    ~TFont();
    TFont(const TFont&) = delete;
    TFont& operator=(const TFont&) = delete;
    HFONT handle() const { return m_font; }

private:
    HFONT m_font;
};

// A child control at its place (in the parent's client area), with its
// text and font.
HWND MakeControl(HWND parent, const wchar_t* windowClass, const std::string& text, DWORD style,
                 const RECT& at, int id, const TFont& font);

// Widens a label to its whole text in `font`: the font drawn may run wider
// than the one the layout was drawn with, and a label must not clip.
void FitText(HWND label, const TFont& font);

std::string WindowText(HWND window);
void SetWindowTextUtf8(HWND window, const std::string& text);

// Sizes and places a top-level window so that its client area is
// `clientWidth` x `clientHeight`, centred on the screen when `centre`.
void SetClientSize(HWND window, int clientWidth, int clientHeight, bool centre);

// The application's standard error box: its title "Oravel" as caption, the
// error icon, one OK button, the detail beneath the message.
void ShowErrorBox(HWND owner, const std::string& message, const std::string& detail);
