#include "win/MainWindow.h"

#include "Audio.h"
#include "Settings.h"
#include "services/MessageWindow.h"
#include "win/Accessible.h"
#include "win/ConfigDialog.h"
#include "win/Text.h"

#include <algorithm>

namespace
{

constexpr wchar_t windowClass[] = L"OravelForm1";
constexpr wchar_t lampClass[] = L"OravelLamp";
// Button1 is the window's default button: Enter sends its command wherever
// the focus is.
constexpr int button1Id = IDOK;
constexpr int salir1Id = 101;
constexpr int configuraciones1Id = 102;
constexpr int firstRadioId = 201;
constexpr UINT_PTR timer1Id = 1;
// Posted after the first paint: the component is made then.
constexpr UINT makeAudioMessage = WM_APP + 1;

// Label1's place is given relative to its group box, yet its parent is the main window, so the
// box's corner is added.
RECT offset(RECT inner, const RECT& outer)
{
    OffsetRect(&inner, outer.left, outer.top);
    return inner;
}

} // namespace

MainWindow::MainWindow(ConfigDialog& dialog)
    : m_dialog(dialog), m_font(m_scale, Form1Layout::FontHeight),
      m_label1Font(m_scale, Form1Layout::Label1FontHeight, true),
      m_label2Font(m_scale, Form1Layout::Label2FontHeight, true),
      m_form(std::make_unique<TForm1>(*this, dialog.form()))
{
    static const ATOM registered = [] {
        WNDCLASSEXW info{};
        info.cbSize = sizeof info;
        info.lpfnWndProc = &MainWindow::LampProc;
        info.hInstance = GetModuleHandleW(nullptr);
        info.hCursor = LoadCursorA(nullptr, IDC_ARROW);
        info.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
        info.lpszClassName = lampClass;
        RegisterClassExW(&info);
        info.lpfnWndProc = &MainWindow::WindowProc;
        info.hIcon = LoadIconW(info.hInstance, L"OravelIcon");
        info.hIconSm = info.hIcon;
        info.lpszClassName = windowClass;
        return RegisterClassExW(&info);
    }();
    (void)registered;
    MainMenu1 = CreateMenu();
    HMENU archivo = CreatePopupMenu();
    AppendMenuW(archivo, MF_STRING, salir1Id, L"&Salir");
    AppendMenuW(MainMenu1, MF_POPUP, reinterpret_cast<UINT_PTR>(archivo), L"&Archivo");
    HMENU opciones = CreatePopupMenu();
    AppendMenuW(opciones, MF_STRING, configuraciones1Id, L"&Configuraciones");
    AppendMenuW(MainMenu1, MF_POPUP, reinterpret_cast<UINT_PTR>(opciones), L"&Opciones");
    // A single, fixed border; the system menu and minimising, no maximising.
    CreateWindowExW(WS_EX_CONTROLPARENT, windowClass, L"Oravel",
                    WS_OVERLAPPED | WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, CW_USEDEFAULT,
                    CW_USEDEFAULT, 0, 0, nullptr, MainMenu1, GetModuleHandleW(nullptr), this);
}

MainWindow::~MainWindow()
{
    // Freed while the window is whole: stopping capture pumps messages,
    // which may reach this window.
    m_form.reset();
    // Null when the window has already been destroyed by a close or the session's end, so it is
    // not destroyed twice.
    if (m_window) DestroyWindow(m_window);
}

LRESULT CALLBACK MainWindow::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    // WM_NCCREATE brings the `this` given to CreateWindowExW. The handle is stored here because
    // WM_CREATE runs before CreateWindowExW returns, and CreateControls needs m_window by then.
    // Messages that come even earlier find no object and get the default handling.
    if (message == WM_NCCREATE) {
        auto* self =
            static_cast<MainWindow*>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams);
        self->m_window = window;
        SetWindowLongPtrW(window, GWLP_USERDATA, reinterpret_cast<LONG_PTR>(self));
    }
    auto* self = reinterpret_cast<MainWindow*>(GetWindowLongPtrW(window, GWLP_USERDATA));
    if (!self) return DefWindowProcW(window, message, wParam, lParam);
    // From here on the handle is dead. The null m_window is what Show, PreTranslate and the
    // destructor test.
    if (message == WM_NCDESTROY) {
        SetWindowLongPtrW(window, GWLP_USERDATA, 0);
        self->m_window = nullptr;
    }
    return self->Handle(message, wParam, lParam);
}

LRESULT CALLBACK MainWindow::LampProc(HWND lamp, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == WM_NCCREATE)
        SetWindowLongPtrW(
            lamp, GWLP_USERDATA,
            reinterpret_cast<LONG_PTR>(reinterpret_cast<CREATESTRUCTW*>(lParam)->lpCreateParams));
    auto* self = reinterpret_cast<MainWindow*>(GetWindowLongPtrW(lamp, GWLP_USERDATA));
    if (message == WM_PAINT && self) {
        self->PaintLamp();
        return 0;
    }
    return DefWindowProcW(lamp, message, wParam, lParam);
}

void MainWindow::CreateControls()
{
    namespace at = Form1Layout;
    SetClientSize(m_window, m_scale(at::ClientWidth), m_scale(at::ClientHeight), true);
    // Tab order is creation order: the button first, then the radio items.
    // The group boxes come last, beneath what lies on them.
    Button1 = MakeControl(m_window, L"BUTTON", m_form->ButtonCaption(),
                          WS_TABSTOP | BS_DEFPUSHBUTTON, m_scale(at::Button1), button1Id, m_font);
    for (int i = 0; i < 3; ++i)
        RadioButtons[i] =
            MakeControl(m_window, L"BUTTON", SampleRates[static_cast<std::size_t>(i)].Text,
                        BS_AUTORADIOBUTTON | (i == 0 ? WS_GROUP | WS_TABSTOP : 0),
                        m_scale(at::RadioGroup1), firstRadioId + i, m_font);
    Label1 = MakeControl(m_window, L"STATIC", "Inactivo...", SS_LEFT | SS_NOPREFIX,
                         offset(m_scale(at::Label1), m_scale(at::GroupBox1)), 0, m_label1Font);
    // The lamp beside its legend, Label2; the announcements, which no one
    // sees, after them.
    const RECT lamp = m_scale(at::Shape1);
    Shape1 = CreateWindowExW(0, lampClass, Widen(LampName(m_lamp)).c_str(), WS_CHILD | WS_VISIBLE,
                             lamp.left, lamp.top, lamp.right - lamp.left, lamp.bottom - lamp.top,
                             m_window, nullptr, GetModuleHandleW(nullptr), this);
    Label2 = MakeControl(m_window, L"STATIC", "Hablar", SS_LEFT | SS_NOPREFIX, m_scale(at::Label2),
                         0, m_label2Font);
    Announcer = MakeControl(m_window, L"STATIC", "", SS_LEFT | SS_NOPREFIX,
                            {lamp.left, lamp.top, lamp.left, lamp.top}, 0, m_font);
    FitText(Label1, m_label1Font);
    FitText(Label2, m_label2Font);
    GroupBox1 = MakeControl(m_window, L"BUTTON", "Estado", BS_GROUPBOX | WS_GROUP,
                            m_scale(at::GroupBox1), 0, m_font);
    RadioGroup1 = MakeControl(m_window, L"BUTTON", "Freq. de muestreo:", BS_GROUPBOX,
                              m_scale(at::RadioGroup1), 0, m_font);
    for (HWND box : {GroupBox1, RadioGroup1})
        SetWindowPos(box, HWND_BOTTOM, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
    PlaceRadioButtons();

    // Each control's role, and the names that are not its text.
    const std::pair<HWND, AccessibleTraits> traits[] = {
        {Button1, {ROLE_SYSTEM_PUSHBUTTON}},
        {RadioButtons[0], {ROLE_SYSTEM_RADIOBUTTON}},
        {RadioButtons[1], {ROLE_SYSTEM_RADIOBUTTON}},
        {RadioButtons[2], {ROLE_SYSTEM_RADIOBUTTON}},
        {Label1, {ROLE_SYSTEM_STATICTEXT}},
        {Shape1, {ROLE_SYSTEM_GRAPHIC}},
        {Label2, {ROLE_SYSTEM_STATICTEXT}},
        // Assertive: the moment to speak must not wait behind other speech.
        {Announcer, {ROLE_SYSTEM_STATICTEXT, {}, Liveness::Assertive}},
        {GroupBox1, {ROLE_SYSTEM_GROUPING}},
        {RadioGroup1, {ROLE_SYSTEM_GROUPING}},
    };
    for (const auto& [control, what] : traits)
        makeAccessible(control, what);
}

void MainWindow::PlaceRadioButtons()
{
    // The rows share the space below the title evenly; the rest of the
    // division is split above and below them.
    const RECT group = m_scale(Form1Layout::RadioGroup1);
    // The title's height is measured in the font really selected, since the system may substitute
    // another face. The old object goes back before the DC is released.
    const HDC dc = GetDC(m_window);
    const HGDIOBJ old = SelectObject(dc, m_font.handle());
    TEXTMETRICW metrics{};
    GetTextMetricsW(dc, &metrics);
    SelectObject(dc, old);
    ReleaseDC(m_window, dc);
    const int titleHeight = metrics.tmHeight;
    // With a group 101 high, a title of 13 and a scale of 1, 83 pixels are free: rows of 27 and a
    // rest of 2, of which one pixel goes above, so the first row starts 15 below the group's top.
    const int free = (group.bottom - group.top) - titleHeight - m_scale(5);
    const int rowHeight = free / 3;
    const int top = group.top + titleHeight + m_scale(1) + (free % 3) / 2;
    for (int i = 0; i < 3; ++i)
        SetWindowPos(RadioButtons[i], nullptr, group.left + m_scale(4), top + i * rowHeight,
                     group.right - group.left - m_scale(10), rowHeight,
                     SWP_NOZORDER | SWP_NOACTIVATE);
}

void MainWindow::Show(int command)
{
    if (command == SW_SHOWMINIMIZED || command == SW_MINIMIZE || command == SW_SHOWMINNOACTIVE) {
        m_showPending = true;
        ShowWindow(m_window, SW_SHOWMINNOACTIVE);
        return;
    }
    // FormShow runs before the window is on the screen: at a first start the
    // settings dialog comes up before it.
    Run(&TForm1::FormShow);
    if (!m_window) return;
    ShowWindow(m_window, SW_SHOW);
    UpdateWindow(m_window);
    SetFocus(Button1);
}

// True means the message has been dealt with and the loop must not dispatch it again. Messages for
// other windows, and thread messages without a window, answer false. Escape arrives as a command
// with IDCANCEL, which Handle matches to nothing and ignores.
bool MainWindow::PreTranslate(MSG& message)
{
    return m_window && (message.hwnd == m_window || IsChild(m_window, message.hwnd)) &&
           IsDialogMessageW(m_window, &message);
}

void MainWindow::Run(void (TForm1::*Handler)())
{
    // While the destructor frees the form, m_form is already null, so messages pumped by that
    // release start no handler.
    if (m_form) RunHandler(*this, [this, Handler] { (m_form.get()->*Handler)(); });
}

bool MainWindow::CloseQuery()
{
    // Starts as true, so a window without a form may close; only FormCloseQuery can refuse.
    bool canClose = true;
    if (m_form) RunHandler(*this, [&] { m_form->FormCloseQuery(canClose); });
    return canClose;
}

void MainWindow::EndSession()
{
    // The flag stays set, so a repeated question is answered without completing the take again.
    if (m_sessionEnding) return;
    m_sessionEnding = true;
    // As on Linux: the component's own windows hear the question first and
    // complete the take; the close query then finds the component gone, so
    // the take is completed once and no box stops the session's end.
    QueryEndSession();
    // The answer is dropped on purpose: the session ends whatever the form says.
    CloseQuery();
}

LRESULT MainWindow::Handle(UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
    case WM_CREATE:
        CreateControls();
        return 0;
    case WM_COMMAND: {
        const int id = LOWORD(wParam);
        if (id == button1Id) {
            Run(&TForm1::Button1Click);
        } else if (id == salir1Id) {
            Run(&TForm1::Salir1Click);
        } else if (id == configuraciones1Id) {
            Run(&TForm1::Configuraciones1Click);
        } else if (id >= firstRadioId && id < firstRadioId + 3 && HIWORD(wParam) == BN_CLICKED) {
            const int index = id - firstRadioId;
            if (m_form) RunHandler(*this, [this, index] { m_form->RadioGroupChosen(index); });
        }
        return 0;
    }
    case WM_TIMER:
        if (wParam == timer1Id) Run(&TForm1::Timer1Timer);
        return 0;
    case WM_PAINT: {
        PAINTSTRUCT paint;
        BeginPaint(m_window, &paint);
        EndPaint(m_window, &paint);
        if (!m_painted) {
            m_painted = true;
            PostMessageW(m_window, makeAudioMessage, 0, 0);
        }
        return 0;
    }
    case WM_ACTIVATE:
        if (LOWORD(wParam) == WA_INACTIVE) {
            KeepFocus();
        } else if (!HIWORD(wParam)) {
            RestoreFocus();
            return 0;
        }
        return DefWindowProcW(m_window, message, wParam, lParam);
    case makeAudioMessage:
        Run(&TForm1::MakeAudio);
        return 0;
    case WM_SYSCOMMAND:
        // The first restore of a window started minimised is its showing.
        if ((wParam & 0xFFF0) == SC_RESTORE && m_showPending) {
            m_showPending = false;
            Run(&TForm1::FormShow);
            if (!m_window) return 0;
        }
        return DefWindowProcW(m_window, message, wParam, lParam);
    case WM_CTLCOLORSTATIC:
    case WM_CTLCOLORBTN:
        SetBkMode(reinterpret_cast<HDC>(wParam), TRANSPARENT);
        return reinterpret_cast<LRESULT>(GetSysColorBrush(COLOR_BTNFACE));
    case WM_CLOSE:
        // A close under way goes on: its stop pumps messages, and a second
        // press of the button may come meanwhile.
        if (m_closing) return 0;
        m_closing = true;
        if (CloseQuery()) {
            DestroyWindow(m_window);
            return 0;
        }
        m_closing = false;
        return 0;
    case WM_QUERYENDSESSION:
        EndSession();
        return TRUE;
    case WM_ENDSESSION:
        if (wParam) DestroyWindow(m_window);
        return 0;
    case WM_DESTROY:
        KillTimer(m_window, timer1Id);
        PostQuitMessage(0);
        return 0;
    default:
        return DefWindowProcW(m_window, message, wParam, lParam);
    }
}

void MainWindow::PaintLamp()
{
    PAINTSTRUCT paint;
    const HDC dc = BeginPaint(Shape1, &paint);
    RECT round{};
    GetClientRect(Shape1, &round);
    // The lamp: a filled circle with a black outline inside its square.
    const HPEN pen = CreatePen(PS_INSIDEFRAME, m_scale(Form1Layout::ShapePenWidth), RGB(0, 0, 0));
    const HBRUSH brush = CreateSolidBrush(m_lamp == TLamp::Green ? RGB(0, 128, 0) : RGB(255, 0, 0));
    const HGDIOBJ oldPen = SelectObject(dc, pen);
    const HGDIOBJ oldBrush = SelectObject(dc, brush);
    Ellipse(dc, round.left, round.top, round.right, round.bottom);
    SelectObject(dc, oldBrush);
    SelectObject(dc, oldPen);
    DeleteObject(brush);
    DeleteObject(pen);
    EndPaint(Shape1, &paint);
}

void MainWindow::KeepFocus()
{
    const HWND focus = GetFocus();
    if (focus && IsChild(m_window, focus)) m_focus = focus;
}

void MainWindow::RestoreFocus()
{
    // A control disabled meanwhile (the rates, during a take) cannot take
    // keys: the first tab stop takes them instead.
    const bool usable = m_focus && IsChild(m_window, m_focus) && IsWindowEnabled(m_focus) &&
                        IsWindowVisible(m_focus);
    if (const HWND target = usable ? m_focus : GetNextDlgTabItem(m_window, nullptr, FALSE))
        SetFocus(target);
}

void MainWindow::ShowErrorBox(const std::string& Message, const std::string& Detail)
{
    // Over the dialog, when the failure was its; it keeps its own focus.
    const HWND active = GetActiveWindow();
    if (active && active != m_window) {
        ::ShowErrorBox(active, Message, Detail);
        return;
    }
    KeepFocus();
    ::ShowErrorBox(m_window, Message, Detail);
}

void MainWindow::SetButtonCaption(const std::string& Caption)
{
    SetWindowTextUtf8(Button1, Caption);
}

void MainWindow::EnableChoices(bool Enabled)
{
    // Popups carry no command id, hence the positions. The bar does not redraw itself after a
    // change, so DrawMenuBar follows.
    for (UINT position : {0u, 1u})
        EnableMenuItem(MainMenu1, position, MF_BYPOSITION | (Enabled ? MF_ENABLED : MF_GRAYED));
    DrawMenuBar(m_window);
    EnableWindow(RadioGroup1, Enabled);
    for (HWND radio : RadioButtons)
        EnableWindow(radio, Enabled);
}

void MainWindow::ShowRadioGroupIndex(int Index)
{
    // BM_SETCHECK sends no BN_CLICKED, so showing a choice does not come back as radioGroupChosen.
    // An index outside 0 to 2 clears all three.
    for (int i = 0; i < 3; ++i)
        SendMessageW(RadioButtons[i], BM_SETCHECK, i == Index ? BST_CHECKED : BST_UNCHECKED, 0);
}

void MainWindow::SetLamp(TLamp Colour)
{
    m_lamp = Colour;
    // Its text is its accessible name.
    SetWindowTextUtf8(Shape1, LampName(Colour));
    raiseClientEvent(Shape1, EVENT_OBJECT_NAMECHANGE);
    InvalidateRect(Shape1, nullptr, TRUE);
}

void MainWindow::SetStatus(const std::string& Text)
{
    // The text must be set first, as FitText measures what the label holds. It only widens, so
    // after a long status the label keeps its width.
    SetWindowTextUtf8(Label1, Text);
    // The label grows with its text rather than cutting it off.
    FitText(Label1, m_label1Font);
    InvalidateRect(m_window, nullptr, TRUE);
}

void MainWindow::Announce(const std::string& Text)
{
    SetWindowTextUtf8(Announcer, Text);
    raiseClientEvent(Announcer, liveRegionChangedEvent);
}

void MainWindow::StartTimer(int Interval)
{
    // Starting again under the same id replaces the running timer, so there is never a second one.
    SetTimer(m_window, timer1Id, static_cast<UINT>(Interval), nullptr);
}

void MainWindow::StopTimer()
{
    KillTimer(m_window, timer1Id);
}

void MainWindow::ShowMessageBox(const std::string& Text, TBoxIcon Icon, const std::string& Detail)
{
    const std::string text = Detail.empty() ? Text : Text + "\n\n" + Detail;
    KeepFocus();
    MessageBoxW(m_window, Widen(text).c_str(), L"\u00A1Error!",
                MB_OK | (Icon == TBoxIcon::Warning ? MB_ICONWARNING : MB_ICONINFORMATION));
}

void MainWindow::ShowSettingsDialog()
{
    KeepFocus();
    m_dialog.ShowModal(m_window);
}

void MainWindow::Close()
{
    // Sent, not posted: the query and, on consent, the destruction are over when this returns, and
    // m_window may then be null.
    SendMessageW(m_window, WM_CLOSE, 0, 0);
}
