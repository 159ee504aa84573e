#pragma once
// The settings dialog's face in user32, over its logic (TForm2): a modal
// dialog box whose controls lie where the layout puts them.

#include "Config.h"
#include "SpinEditRules.h"
#include "win/Controls.h"

#include <memory>

class ConfigDialog : public TForm2View
{
public:
    ConfigDialog();
    ~ConfigDialog() override;
    ConfigDialog(const ConfigDialog&) = delete;
    ConfigDialog& operator=(const ConfigDialog&) = delete;

    TForm2& form() { return *m_form; }

    // The controls, made at every showing; the labels lie in the frame.
    HWND TabControl1 = nullptr, Label1 = nullptr, Label2 = nullptr, Label3 = nullptr,
         Edit1 = nullptr, Button1 = nullptr, ComboBox1 = nullptr, SpinEdit1 = nullptr,
         BitBtn1 = nullptr, BitBtn2 = nullptr;
    // The dialog while it is shown.
    HWND handle() const { return m_dialog; }
    // Runs the dialog modally over `owner`; returns once it has closed.
    void ShowModal(HWND owner);

    // TForm2View
    void ShowErrorBox(const std::string& Message, const std::string& Detail) override;
    std::string FileNameText() const override;
    void SetFileNameText(const std::string& Text) override;
    int RateIndex() const override;
    void SetRateIndex(int Index) override;
    std::string DelayText() const override;
    void SetDelayText(const std::string& Text) override;
    void EnableFields(int Count) override;
    void FocusFileName() override;
    std::optional<std::string> ChooseFile(const std::string& Folder,
                                          const std::string& Name) override;

private:
    static INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam);
    static LRESULT CALLBACK FrameProc(HWND frame, UINT message, WPARAM wParam, LPARAM lParam,
                                      UINT_PTR id, DWORD_PTR self);
    static LRESULT CALLBACK DelayProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam,
                                      UINT_PTR id, DWORD_PTR self);
    INT_PTR Handle(UINT message, WPARAM wParam, LPARAM lParam);
    void CreateControls();

    TScale m_scale;
    TFont m_font;
    TSpinEditRules m_delayRules;
    HWND m_dialog = nullptr;
    HWND m_upDown = nullptr;
    // Where the user left the dialog; none before its first showing.
    std::optional<POINT> m_place;
    std::unique_ptr<TForm2> m_form;
};
