#pragma once
// The main window's face in user32, over its logic (TForm1): a menu, a
// button, two group boxes, three radio buttons, two labels, the lamp (a
// window that paints it) and the announcements, a live region that shows
// nothing.

#include "Main.h"
#include "win/Controls.h"

#include <memory>

class ConfigDialog;

class MainWindow : public TForm1View
{
public:
    // The dialog is shown from the menu and at a first start, and holds the
    // settings store the window reads.
    explicit MainWindow(ConfigDialog& dialog);
    ~MainWindow() override;
    MainWindow(const MainWindow&) = delete;
    MainWindow& operator=(const MainWindow&) = delete;

    TForm1& form() { return *m_form; }
    HWND handle() const { return m_window; }

    // The controls, made with the window. The lamp (Shape1) is named for
    // assistive technology by its colour (LampName); Announcer holds the last
    // announcement, at no size.
    HWND Button1 = nullptr, GroupBox1 = nullptr, Label1 = nullptr, RadioGroup1 = nullptr,
         Label2 = nullptr, Shape1 = nullptr, Announcer = nullptr;
    HWND RadioButtons[3] = {};
    HMENU MainMenu1 = nullptr;
    // The first showing, as the program was started (`command`, WinMain's
    // show parameter): FormShow runs first, then the window comes up,
    // centred; the component is made once it has painted. Started minimised
    // (a shortcut set to "Minimised"), only its taskbar button comes up, and
    // FormShow waits for the first restore.
    void Show(int command);
    // The window's keyboard handling (Tab, the arrows among the radio
    // buttons, Enter for the button wherever the focus is), for the loop.
    bool PreTranslate(MSG& message);

    // TForm1View
    void ShowErrorBox(const std::string& Message, const std::string& Detail) override;
    void SetButtonCaption(const std::string& Caption) override;
    void EnableChoices(bool Enabled) override;
    void ShowRadioGroupIndex(int Index) override;
    void SetLamp(TLamp Colour) override;
    void SetStatus(const std::string& Text) override;
    void Announce(const std::string& Text) override;
    void StartTimer(int Interval) override;
    void StopTimer() override;
    void ShowMessageBox(const std::string& Text, TBoxIcon Icon, const std::string& Detail) override;
    void ShowSettingsDialog() override;
    void Close() override;
    // The portal is Linux's: none here.
    std::string WindowIdentifier() const override { return {}; }

private:
    static LRESULT CALLBACK WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK LampProc(HWND lamp, UINT message, WPARAM wParam, LPARAM lParam);
    LRESULT Handle(UINT message, WPARAM wParam, LPARAM lParam);
    void CreateControls();
    void PlaceRadioButtons();
    void PaintLamp();
    // The system gives a window that comes back to the front (after a box,
    // the dialog, another program) the focus itself, where no key reaches a
    // control: it goes back to the control that had it. Kept as the window is
    // left, and before a box comes too: its owner is disabled first, which
    // may take the focus from a control.
    void KeepFocus();
    void RestoreFocus();
    void Run(void (TForm1::*Handler)());
    // The close query; true when the window may close.
    bool CloseQuery();
    void EndSession();

    ConfigDialog& m_dialog;
    TScale m_scale;
    TFont m_font, m_label1Font, m_label2Font;
    HWND m_window = nullptr;
    HWND m_focus = nullptr;
    TLamp m_lamp = TLamp::Red;
    bool m_painted = false;
    bool m_showPending = false;
    bool m_closing = false;
    bool m_sessionEnding = false;
    std::unique_ptr<TForm1> m_form;
};
