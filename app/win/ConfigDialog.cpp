#include "win/ConfigDialog.h"

#include "Settings.h"
#include "win/Accessible.h"
#include "win/Text.h"

#include <commctrl.h>
#include <commdlg.h>

#include <vector>

namespace
{

enum ControlId : int {
    edit1Id = 1001,
    button1Id,
    comboBox1Id,
    spinEdit1Id,
    upDownId,
    tabControl1Id,
};

// An empty dialog template: the controls are made at WM_INITDIALOG, in
// pixels, where the layout puts them.
std::vector<WORD> dialogTemplate()
{
    std::vector<WORD> words(sizeof(DLGTEMPLATE) / sizeof(WORD), 0);
    auto* header = reinterpret_cast<DLGTEMPLATE*>(words.data());
    header->style = DS_MODALFRAME | WS_POPUP | WS_CAPTION | WS_SYSMENU;
    header->dwExtendedStyle = WS_EX_CONTROLPARENT;
    words.push_back(0); // no menu
    words.push_back(0); // the dialog class
    for (const wchar_t c : std::wstring(L"Configuraciones"))
        words.push_back(static_cast<WORD>(c));
    words.push_back(0);
    return words;
}

wchar_t decimalPoint()
{
    wchar_t point[8] = L".";
    GetLocaleInfoEx(LOCALE_NAME_USER_DEFAULT, LOCALE_SDECIMAL, point, 8);
    return point[0];
}

} // namespace

ConfigDialog::ConfigDialog()
    : m_font(m_scale, Form2Layout::FontHeight), m_form(std::make_unique<TForm2>(*this))
{
}

ConfigDialog::~ConfigDialog() = default;

void ConfigDialog::ShowModal(HWND owner)
{
    const std::vector<WORD> words = dialogTemplate();
    DialogBoxIndirectParamW(GetModuleHandleW(nullptr),
                            reinterpret_cast<const DLGTEMPLATE*>(words.data()), owner,
                            &ConfigDialog::DialogProc, reinterpret_cast<LPARAM>(this));
}

INT_PTR CALLBACK ConfigDialog::DialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_INITDIALOG) {
        SetWindowLongPtrW(dialog, DWLP_USER, lParam);
        reinterpret_cast<ConfigDialog*>(lParam)->m_dialog = dialog;
    }
    auto* self = reinterpret_cast<ConfigDialog*>(GetWindowLongPtrW(dialog, DWLP_USER));
    return self ? self->Handle(message, wParam, lParam) : FALSE;
}

LRESULT CALLBACK ConfigDialog::DelayProc(HWND edit, UINT message, WPARAM wParam, LPARAM lParam,
                                         UINT_PTR, DWORD_PTR)
{
    // Only what a number can hold is typed; editing keys and shortcuts
    // (control characters) pass.
    if (message == WM_CHAR && wParam >= 0x20 &&
        !TSpinEditRules::Accepts(static_cast<char32_t>(wParam), decimalPoint())) {
        MessageBeep(MB_OK);
        return 0;
    }
    return DefSubclassProc(edit, message, wParam, lParam);
}

LRESULT CALLBACK ConfigDialog::FrameProc(HWND frame, UINT message, WPARAM wParam, LPARAM lParam,
                                         UINT_PTR, DWORD_PTR)
{
    // The labels lie on the frame, which has painted beneath them: its
    // colour shows through.
    if (message == WM_CTLCOLORSTATIC) {
        SetBkMode(reinterpret_cast<HDC>(wParam), TRANSPARENT);
        return reinterpret_cast<LRESULT>(GetStockObject(HOLLOW_BRUSH));
    }
    return DefSubclassProc(frame, message, wParam, lParam);
}

void ConfigDialog::CreateControls()
{
    namespace at = Form2Layout;
    SetClientSize(m_dialog, m_scale(at::ClientWidth), m_scale(at::ClientHeight), !m_place);
    if (m_place)
        SetWindowPos(m_dialog, nullptr, m_place->x, m_place->y, 0, 0,
                     SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    SendMessageW(m_dialog, WM_SETFONT, reinterpret_cast<WPARAM>(m_font.handle()), FALSE);
    // Tab order is creation order; the frame comes last, beneath the
    // controls that lie over it.
    Edit1 = MakeControl(m_dialog, L"EDIT", "", WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL,
                        m_scale(at::Edit1), edit1Id, m_font);
    Button1 = MakeControl(m_dialog, L"BUTTON", "...", WS_TABSTOP | BS_PUSHBUTTON,
                          m_scale(at::Button1), button1Id, m_font);
    // The list drops down below its field; its items keep the rate index's
    // order, which sorting leaves as it is.
    RECT list = m_scale(at::ComboBox1);
    list.bottom += m_scale(13) * 4;
    ComboBox1 = MakeControl(m_dialog, WC_COMBOBOXW, "",
                            WS_TABSTOP | WS_VSCROLL | CBS_DROPDOWNLIST | CBS_SORT, list,
                            comboBox1Id, m_font);
    for (const TSampleRate& rate : SampleRates)
        SendMessageW(ComboBox1, CB_ADDSTRING, 0,
                     reinterpret_cast<LPARAM>(Widen(rate.Text).c_str()));
    SendMessageW(ComboBox1, CB_SETITEMHEIGHT, 0, m_scale(13));
    // The closed list is as high as the layout says: its selection field
    // takes what its frame leaves, which the system works out anew at each
    // change (Wine's answers the field's height with its frame's two pixels).
    LRESULT selection = SendMessageW(ComboBox1, CB_GETITEMHEIGHT, static_cast<WPARAM>(-1), 0);
    for (int tries = 0; tries < 3; ++tries) {
        RECT closed{};
        GetWindowRect(ComboBox1, &closed);
        const int missing = m_scale(at::ComboBox1.Height) - (closed.bottom - closed.top);
        if (missing == 0) break;
        selection += missing;
        SendMessageW(ComboBox1, CB_SETITEMHEIGHT, static_cast<WPARAM>(-1), selection);
    }
    // The number field and its arrows share the field's place; the arrows
    // take the width they keep (Wine's keep their own).
    const RECT place = m_scale(at::SpinEdit1);
    SpinEdit1 = MakeControl(m_dialog, L"EDIT", "", WS_TABSTOP | WS_BORDER | ES_AUTOHSCROLL, place,
                            spinEdit1Id, m_font);
    SetWindowSubclass(SpinEdit1, &ConfigDialog::DelayProc, 0, 0);
    // The arrows step the field by our rules (UDN_DELTAPOS), not by theirs.
    RECT arrows = place;
    arrows.left = place.right - GetSystemMetrics(SM_CXVSCROLL);
    m_upDown = MakeControl(m_dialog, UPDOWN_CLASSW, "", UDS_ARROWKEYS | UDS_NOTHOUSANDS, arrows,
                           upDownId, m_font);
    GetWindowRect(m_upDown, &arrows);
    const int arrowsWidth = arrows.right - arrows.left;
    SetWindowPos(m_upDown, nullptr, place.right - arrowsWidth, place.top, arrowsWidth,
                 place.bottom - place.top, SWP_NOZORDER | SWP_NOACTIVATE);
    SetWindowPos(SpinEdit1, nullptr, 0, 0, place.right - place.left - arrowsWidth,
                 place.bottom - place.top, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
    SendMessageW(m_upDown, UDM_SETBUDDY, reinterpret_cast<WPARAM>(SpinEdit1), 0);
    SendMessageW(m_upDown, UDM_SETRANGE32, m_delayRules.MinValue, m_delayRules.MaxValue);
    SetDelayText("1");
    BitBtn1 = MakeControl(m_dialog, L"BUTTON", "OK", WS_TABSTOP | BS_DEFPUSHBUTTON,
                          m_scale(at::BitBtn1), IDOK, m_font);
    BitBtn2 = MakeControl(m_dialog, L"BUTTON", "Cancelar", WS_TABSTOP | BS_PUSHBUTTON,
                          m_scale(at::BitBtn2), IDCANCEL, m_font);
    // A tab control without tabs, as a frame; it keeps its tab stop. The
    // labels lie in it.
    TabControl1 = MakeControl(m_dialog, WC_TABCONTROLW, "", WS_TABSTOP, m_scale(at::TabControl1),
                              tabControl1Id, m_font);
    SetWindowSubclass(TabControl1, &ConfigDialog::FrameProc, 0, 0);
    HWND* labels[] = {&Label1, &Label2, &Label3};
    const std::pair<const char*, TPlace> texts[] = {{"Archivo de salida:", at::Label1},
                                                    {"Freq. de muestreo:", at::Label2},
                                                    {"Tiempo de Retardo (ms):", at::Label3}};
    for (int i = 0; i < 3; ++i) {
        *labels[i] = MakeControl(TabControl1, L"STATIC", texts[i].first, SS_LEFT | SS_NOPREFIX,
                                 m_scale(texts[i].second), 0, m_font);
        FitText(*labels[i], m_font);
    }
    SendMessageW(m_dialog, DM_SETDEFID, IDOK, 0);

    // Each control's role, and its name where its text is none: a field takes
    // its label's, which lies in the frame, out of the system's sight. The
    // frame is a tab stop with nothing to do: named for what it holds, so that
    // the focus on it is not silent.
    const std::pair<HWND, AccessibleTraits> traits[] = {
        {Edit1, {ROLE_SYSTEM_TEXT, texts[0].first}},
        {Button1, {ROLE_SYSTEM_PUSHBUTTON, "Examinar"}},
        {ComboBox1, {ROLE_SYSTEM_COMBOBOX, texts[1].first}},
        {SpinEdit1, {ROLE_SYSTEM_TEXT, texts[2].first}},
        {m_upDown, {ROLE_SYSTEM_SPINBUTTON, texts[2].first}},
        {BitBtn1, {ROLE_SYSTEM_PUSHBUTTON}},
        {BitBtn2, {ROLE_SYSTEM_PUSHBUTTON}},
        {TabControl1, {ROLE_SYSTEM_GROUPING, "Configuraciones"}},
        {Label1, {ROLE_SYSTEM_STATICTEXT}},
        {Label2, {ROLE_SYSTEM_STATICTEXT}},
        {Label3, {ROLE_SYSTEM_STATICTEXT}},
    };
    for (const auto& [control, what] : traits)
        makeAccessible(control, what);
}

INT_PTR ConfigDialog::Handle(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        CreateControls();
        // Every showing reloads the fields, before the dialog is drawn.
        RunHandler(*this, [this] { m_form->FormShow(); });
        // The focus is where FormShow put it.
        return FALSE;
    case WM_COMMAND:
        switch (LOWORD(wParam)) {
        case IDOK:
            // The OK button, or Enter: the dialog closes with OK even when a
            // value could not be stored.
            RunHandler(*this, [this] { m_form->BitBtn1Click(); });
            EndDialog(m_dialog, IDOK);
            return TRUE;
        case IDCANCEL:
            // The Cancel button, Esc or the title bar's close button.
            EndDialog(m_dialog, IDCANCEL);
            return TRUE;
        case button1Id:
            if (HIWORD(wParam) == BN_CLICKED) RunHandler(*this, [this] { m_form->Button1Click(); });
            return TRUE;
        case spinEdit1Id:
            // Leaving the field for another of the dialog's controls corrects
            // it; another window taking the focus does not.
            if (HIWORD(wParam) == EN_KILLFOCUS && GetFocus() && IsChild(m_dialog, GetFocus())) {
                const std::string corrected = m_delayRules.Corrected(DelayText());
                if (corrected != DelayText()) SetDelayText(corrected);
            }
            return TRUE;
        default:
            return FALSE;
        }
    case WM_NOTIFY: {
        const auto* header = reinterpret_cast<const NMHDR*>(lParam);
        if (header->idFrom != upDownId || header->code != UDN_DELTAPOS) return FALSE;
        const auto* step = reinterpret_cast<const NMUPDOWN*>(lParam);
        SetDelayText(m_delayRules.Stepped(DelayText(), step->iDelta));
        SendMessageW(SpinEdit1, EM_SETSEL, 0, -1);
        // The up-down control keeps no value of its own.
        SetWindowLongPtrW(m_dialog, DWLP_MSGRESULT, TRUE);
        return TRUE;
    }
    case WM_DESTROY: {
        RECT frame{};
        GetWindowRect(m_dialog, &frame);
        m_place = POINT{frame.left, frame.top};
        m_dialog = nullptr;
        return FALSE;
    }
    default:
        return FALSE;
    }
}

void ConfigDialog::ShowErrorBox(const std::string& Message, const std::string& Detail)
{
    ::ShowErrorBox(m_dialog, Message, Detail);
}

std::string ConfigDialog::FileNameText() const
{
    return WindowText(Edit1);
}

void ConfigDialog::SetFileNameText(const std::string& Text)
{
    SetWindowTextUtf8(Edit1, Text);
}

int ConfigDialog::RateIndex() const
{
    const LRESULT index = SendMessageW(ComboBox1, CB_GETCURSEL, 0, 0);
    return index == CB_ERR ? -1 : static_cast<int>(index);
}

void ConfigDialog::SetRateIndex(int Index)
{
    SendMessageW(ComboBox1, CB_SETCURSEL, static_cast<WPARAM>(Index), 0);
}

std::string ConfigDialog::DelayText() const
{
    return WindowText(SpinEdit1);
}

void ConfigDialog::SetDelayText(const std::string& Text)
{
    SetWindowTextUtf8(SpinEdit1, Text);
}

void ConfigDialog::EnableFields(int Count)
{
    EnableWindow(Edit1, Count > 0);
    EnableWindow(Button1, Count > 0);
    EnableWindow(ComboBox1, Count > 1);
    EnableWindow(SpinEdit1, Count > 2);
    EnableWindow(m_upDown, Count > 2);
}

void ConfigDialog::FocusFileName()
{
    SendMessageW(m_dialog, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(Edit1), TRUE);
}

std::optional<std::string> ConfigDialog::ChooseFile(const std::string& Folder,
                                                    const std::string& Name)
{
    std::wstring file = Widen(Name);
    file.resize(32768, L'\0');
    const std::wstring folder = Widen(Folder);
    OPENFILENAMEW dialog{};
    dialog.lStructSize = sizeof dialog;
    dialog.hwndOwner = m_dialog;
    dialog.lpstrFilter = L"Archivos de sonido (*.wav)\0*.wav\0";
    dialog.lpstrFile = file.data();
    dialog.nMaxFile = static_cast<DWORD>(file.size());
    dialog.lpstrInitialDir = folder.empty() ? nullptr : folder.c_str();
    dialog.lpstrTitle = L"Examinar";
    dialog.lpstrDefExt = L"wav";
    // Any name will do, existing or not: the recording creates the file.
    dialog.Flags = OFN_HIDEREADONLY | OFN_EXPLORER | OFN_NOCHANGEDIR;
    // The file dialog's library, with what it brings, is loaded at the first
    // "...": linked, it took a fifth of the program's memory at start-up.
    using Chooser = BOOL(WINAPI*)(OPENFILENAMEW*);
    static const auto getOpenFileName = reinterpret_cast<Chooser>(
        reinterpret_cast<void*>(GetProcAddress(LoadLibraryW(L"comdlg32.dll"), "GetOpenFileNameW")));
    if (!getOpenFileName || !getOpenFileName(&dialog)) return std::nullopt;
    return Narrow(file.c_str());
}
