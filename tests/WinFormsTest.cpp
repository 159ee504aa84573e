// The two windows' user32 face, through its real controls under Wine: where
// they lie at the display's resolution, their texts, the dialog's own
// keyboard rules (the delay field's typing, arrows and leaving), what
// assistive technology reads of them through oleacc, and where the focus
// goes after a box.

#include "FormFixture.h"
#include "LayoutCases.h"
#include "Settings.h"
#include "win/Accessible.h"
#include "win/ConfigDialog.h"
#include "win/MainWindow.h"
#include "win/Text.h"

#include <commctrl.h>
#include <servprov.h>
#include <uiautomationcore.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <utility>
#include <vector>

namespace
{

// The control's rectangle in `window`'s client area.
RECT inClient(HWND control, HWND window)
{
    // A RECT is laid out as two POINTs, top left and bottom right, so a count of 2 converts both
    // corners in one call. The null source window stands for screen coordinates, which is what
    // GetWindowRect answers in.
    RECT at{};
    GetWindowRect(control, &at);
    MapWindowPoints(nullptr, window, reinterpret_cast<POINT*>(&at), 2);
    return at;
}

// A client rectangle starts at 0,0, so its right and bottom are the width and height the tests
// compare.
RECT clientOf(HWND window)
{
    RECT client{};
    GetClientRect(window, &client);
    return client;
}

// Checks each control of `cases` against the table, at the display's
// resolution.
void expectLaidOut(const ControlCase* first, const ControlCase* last,
                   const std::map<std::string, RECT>& controls)
{
    const TScale scale;
    for (const ControlCase* c = first; c != last; ++c) {
        SCOPED_TRACE(c->name);
        const auto found = controls.find(c->name);
        // Fatal, as the next line dereferences `found`. It leaves only this helper: the controls
        // after a missing name go unchecked, but the calling test carries on.
        ASSERT_NE(found, controls.end());
        const RECT& at = found->second;
        EXPECT_EQ(at.left, scale(c->left));
        EXPECT_EQ(at.top, scale(c->top));
        EXPECT_EQ(at.bottom - at.top, scale(c->height));
        // A label may be wider than its place in the table but not narrower; any other control
        // must match the width exactly.
        if (c->label)
            EXPECT_GE(at.right - at.left, scale(c->width));
        else
            EXPECT_EQ(at.right - at.left, scale(c->width));
    }
}

// A box or dialog that `modal` brings up over `owner`, from inside its own
// loop: `whileUp` runs once it is up, then the box is cancelled.
struct Awaited {
    HWND owner;
    std::function<void()> whileUp;
    int ticks = 0;
    bool ran = false;
};

// Each awaited box by its timer: a box may come up over another.
std::map<UINT_PTR, Awaited*>& awaited()
{
    static std::map<UINT_PTR, Awaited*> all;
    return all;
}

// Runs `modal`, which returns once its box has closed; answers whether the
// box came up within 10 s.
bool whileUp(HWND owner, const std::function<void()>& modal, std::function<void()> whileUp = {})
{
    Awaited box{owner, std::move(whileUp)};
    // The quit a main window posts as it goes would end the box's loop.
    MSG quit;
    while (PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
    const UINT_PTR timer = SetTimer(nullptr, 0, 20, [](HWND, UINT, UINT_PTR id, DWORD) {
        Awaited& box = *awaited().at(id);
        const HWND shown = GetLastActivePopup(box.owner);
        const bool up = shown != box.owner && IsWindowVisible(shown);
        if (!up && ++box.ticks < 500) return;
        KillTimer(nullptr, id);
        if (!up) return;
        box.ran = true;
        if (box.whileUp) box.whileUp();
        PostMessageW(shown, WM_COMMAND, IDCANCEL, 0);
    });
    awaited()[timer] = &box;
    modal();
    KillTimer(nullptr, timer);
    awaited().erase(timer);
    return box.ran;
}

// Runs `inDialog` on the shown dialog from inside its modal loop, then
// cancels it; answers whether it ran.
bool whileShown(ConfigDialog& dialog, HWND owner, std::function<void()> inDialog)
{
    return whileUp(
        owner, [&] { dialog.ShowModal(owner); }, std::move(inDialog));
}

// IAccessible's own identifier: mingw-w64's IID_IAccessible was found wrong,
// and the windows' answers must hold for the one assistive technology asks
// with.
constexpr IID accessibleIid{
    0x618736e0, 0x3c3d, 0x11cf, {0x81, 0x0c, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71}};

// What a screen reader reads of a window's client area through oleacc: its
// name ("" for none) and its MSAA role.
using Seen = std::pair<std::string, LONG>;

ComRef<IAccessible> clientObject(HWND window)
{
    ComRef<IAccessible> object;
    AccessibleObjectFromWindow(window, OBJID_CLIENT, accessibleIid, object.putVoid());
    return object;
}

VARIANT self()
{
    VARIANT child{};
    child.vt = VT_I4;
    child.lVal = CHILDID_SELF;
    return child;
}

Seen seen(HWND window)
{
    const ComRef<IAccessible> object = clientObject(window);
    if (!object) return {"<no accessible object>", 0};
    BSTR name = nullptr;
    const HRESULT named = object->get_accName(self(), &name);
    const std::unique_ptr<OLECHAR, decltype(&SysFreeString)> owned(name, &SysFreeString);
    VARIANT role{};
    object->get_accRole(self(), &role);
    return {named == S_OK && name ? Narrow(name) : "", role.vt == VT_I4 ? role.lVal : 0};
}

// The windows among the children of `window`'s client area, in oleacc's
// order.
std::vector<HWND> accessibleChildren(HWND window)
{
    std::vector<HWND> windows;
    const ComRef<IAccessible> object = clientObject(window);
    LONG count = 0;
    if (!object || FAILED(object->get_accChildCount(&count)) || count <= 0) return windows;
    std::vector<VARIANT> children(static_cast<std::size_t>(count));
    LONG got = 0;
    AccessibleChildren(object.get(), 0, count, children.data(), &got);
    for (LONG i = 0; i < got; ++i) {
        if (children[i].vt != VT_DISPATCH) continue;
        const ComRef<IDispatch> child(children[i].pdispVal);
        ComRef<IAccessible> accessible;
        child->QueryInterface(accessibleIid, accessible.putVoid());
        HWND found = nullptr;
        if (accessible) WindowFromAccessibleObject(accessible.get(), &found);
        windows.push_back(found);
    }
    return windows;
}

std::vector<Seen> childrenSeen(HWND window)
{
    std::vector<Seen> children;
    for (HWND child : accessibleChildren(window))
        children.push_back(seen(child));
    return children;
}

// The live setting UI Automation reads of a window's client area, through
// the MSAA object's IAccessibleEx; -1 for none.
int liveSettingOf(HWND window)
{
    const ComRef<IAccessible> object = clientObject(window);
    ComRef<IServiceProvider> services;
    if (!object || FAILED(object->QueryInterface(__uuidof(IServiceProvider), services.putVoid())))
        return -1;
    ComRef<IAccessibleEx> element;
    ComRef<IRawElementProviderSimple> provider;
    VARIANT live{};
    if (FAILED(services->QueryService(__uuidof(IAccessibleEx), __uuidof(IAccessibleEx),
                                      element.putVoid())) ||
        FAILED(element->QueryInterface(__uuidof(IRawElementProviderSimple), provider.putVoid())) ||
        FAILED(provider->GetPropertyValue(30135 /* UIA_LiveSettingPropertyId */, &live)) ||
        live.vt != VT_I4)
        return -1;
    return live.lVal;
}

// A WinEvent as a hook sees it.
struct WinEvent {
    DWORD event;
    HWND window;
    LONG object, child;
};

// Gathers the object events of this process that assistive technology hears
// through a hook out of context.
class EventHook
{
public:
    EventHook()
        : m_hook(SetWinEventHook(EVENT_OBJECT_NAMECHANGE, liveRegionChangedEvent, nullptr,
                                 &EventHook::heard, GetCurrentProcessId(), 0,
                                 WINEVENT_OUTOFCONTEXT))
    {
        events().clear();
    }
    ~EventHook()
    {
        if (m_hook) UnhookWinEvent(m_hook);
    }
    EventHook(const EventHook&) = delete;
    EventHook& operator=(const EventHook&) = delete;
    explicit operator bool() const { return m_hook != nullptr; }

    // Pumps messages, which bring the events, until `event` came for
    // `window`'s `object`, for 10 s at most.
    bool awaitEvent(DWORD event, HWND window, LONG object) const
    {
        return pumpUntil([&] {
            return std::any_of(events().begin(), events().end(), [&](const WinEvent& heard) {
                return heard.event == event && heard.window == window && heard.object == object &&
                       heard.child == CHILDID_SELF;
            });
        });
    }
    static std::vector<WinEvent>& events()
    {
        static std::vector<WinEvent> all;
        return all;
    }

private:
    static void CALLBACK heard(HWINEVENTHOOK, DWORD event, HWND window, LONG object, LONG child,
                               DWORD, DWORD)
    {
        events().push_back({event, window, object, child});
    }

    HWINEVENTHOOK m_hook;
};

// COM's apartment, as assistive technology's client holds one.
class Win32Accessibility : public FormPlatform
{
    const ComApartment m_apartment;
};

// The main window on the screen, with the focus on `focus`.
void showWithFocusOn(MainWindow& window, HWND focus)
{
    ShowWindow(window.handle(), SW_SHOW);
    SetForegroundWindow(window.handle());
    SetFocus(focus);
}

using Win32Faces = FormPlatform;

TEST_F(Win32Faces, TheMainWindowsControlsLieWhereTheLayoutPutsThem)
{
    ConfigDialog dialog;
    MainWindow window(dialog);
    const TScale scale;
    const RECT client = clientOf(window.handle());
    EXPECT_EQ(client.right, scale(form1ClientWidth));
    EXPECT_EQ(client.bottom, scale(form1ClientHeight));
    EXPECT_EQ(WindowText(window.handle()), "Oravel");
    const LONG_PTR style = GetWindowLongPtrW(window.handle(), GWL_STYLE);
    EXPECT_FALSE(style & WS_THICKFRAME) << "the window can be resized";
    EXPECT_FALSE(style & WS_MAXIMIZEBOX);
    EXPECT_TRUE(style & WS_MINIMIZEBOX);

    const std::map<std::string, RECT> controls{
        {"Button1", inClient(window.Button1, window.handle())},
        {"GroupBox1", inClient(window.GroupBox1, window.handle())},
        {"Label1", inClient(window.Label1, window.handle())},
        {"RadioGroup1", inClient(window.RadioGroup1, window.handle())},
        {"Shape1", inClient(window.Shape1, window.handle())},
        {"Label2", inClient(window.Label2, window.handle())},
    };
    expectLaidOut(std::begin(form1Controls), std::end(form1Controls), controls);

    EXPECT_EQ(WindowText(window.Button1), "&Iniciar");
    EXPECT_EQ(WindowText(window.GroupBox1), "Estado");
    EXPECT_EQ(WindowText(window.Label1), "Inactivo...");
    EXPECT_EQ(WindowText(window.RadioGroup1), "Freq. de muestreo:");
    EXPECT_EQ(WindowText(window.Label2), "Hablar");
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(WindowText(window.RadioButtons[i]),
                  SampleRates[static_cast<std::size_t>(i)].Text);
        // Inside their group.
        const RECT item = inClient(window.RadioButtons[i], window.handle());
        const RECT group = controls.at("RadioGroup1");
        EXPECT_TRUE(item.left >= group.left && item.right <= group.right && item.top >= group.top &&
                    item.bottom <= group.bottom);
    }
    wchar_t menu[32] = {};
    GetMenuStringW(window.MainMenu1, 0, menu, 32, MF_BYPOSITION);
    EXPECT_EQ(Narrow(menu), "&Archivo");
    GetMenuStringW(window.MainMenu1, 1, menu, 32, MF_BYPOSITION);
    EXPECT_EQ(Narrow(menu), "&Opciones");
    GetMenuStringW(GetSubMenu(window.MainMenu1, 0), 0, menu, 32, MF_BYPOSITION);
    EXPECT_EQ(Narrow(menu), "&Salir");
    GetMenuStringW(GetSubMenu(window.MainMenu1, 1), 0, menu, 32, MF_BYPOSITION);
    EXPECT_EQ(Narrow(menu), "&Configuraciones");
}

TEST_F(Win32Faces, TheDialogsControlsLieWhereTheLayoutPutsThem)
{
    ConfigDialog dialog;
    MainWindow window(dialog);
    // Capturing by reference works because whileShown returns only after the dialog has ended. The
    // checks must run in here, while the dialog's controls exist.
    const bool shown = whileShown(dialog, window.handle(), [&] {
        const HWND shown = dialog.handle();
        const TScale scale;
        const RECT client = clientOf(shown);
        EXPECT_EQ(client.right, scale(form2ClientWidth));
        EXPECT_EQ(client.bottom, scale(form2ClientHeight));
        EXPECT_EQ(WindowText(shown), "Configuraciones");
        std::map<std::string, RECT> controls;
        const std::pair<const char*, HWND> named[] = {
            {"TabControl1", dialog.TabControl1},
            {"Label1", dialog.Label1},
            {"Label2", dialog.Label2},
            {"Label3", dialog.Label3},
            {"Edit1", dialog.Edit1},
            {"Button1", dialog.Button1},
            {"ComboBox1", dialog.ComboBox1},
            {"SpinEdit1", dialog.SpinEdit1},
            {"BitBtn1", dialog.BitBtn1},
            {"BitBtn2", dialog.BitBtn2},
        };
        for (const auto& [name, control] : named)
            controls[name] = inClient(control, shown);
        // The up-down arrows are part of the delay field.
        RECT spin = controls["SpinEdit1"];
        // The arrows are found as the next sibling in z-order, so the dialog must keep them
        // directly behind the field; a control put between the two would be measured instead.
        const HWND arrows = GetWindow(dialog.SpinEdit1, GW_HWNDNEXT);
        const RECT arrowsAt = inClient(arrows, shown);
        // The field's right edge is stretched to the arrows' one: with the field ending at 90 and
        // the arrows at 106, the table's width is checked against 106.
        spin.right = std::max(spin.right, arrowsAt.right);
        controls["SpinEdit1"] = spin;
        expectLaidOut(std::begin(form2Controls), std::end(form2Controls), controls);
        // The labels are children of the tab control, not of the dialog. Their places still
        // compare with the others' because inClient goes through screen coordinates.
        for (HWND label : {dialog.Label1, dialog.Label2, dialog.Label3})
            EXPECT_EQ(GetParent(label), dialog.TabControl1);

        EXPECT_EQ(WindowText(dialog.Label1), "Archivo de salida:");
        EXPECT_EQ(WindowText(dialog.Label2), "Freq. de muestreo:");
        EXPECT_EQ(WindowText(dialog.Label3), "Tiempo de Retardo (ms):");
        EXPECT_EQ(WindowText(dialog.Button1), "...");
        EXPECT_EQ(WindowText(dialog.BitBtn1), "OK");
        EXPECT_EQ(WindowText(dialog.BitBtn2), "Cancelar");
        EXPECT_EQ(SendMessageW(dialog.ComboBox1, CB_GETCOUNT, 0, 0), 3);
        // The dialog opens with the keyboard in the output file's field.
        EXPECT_EQ(GetFocus(), dialog.Edit1);
    });
    EXPECT_TRUE(shown) << "the dialog did not come up";
}

TEST_F(Win32Faces, TheDelayFieldFollowsItsRules)
{
    ConfigDialog dialog;
    MainWindow window(dialog);
    const bool shown = whileShown(dialog, window.handle(), [&] {
        const HWND field = dialog.SpinEdit1;
        // Typing: what cannot be in a number is dropped.
        SetWindowTextW(field, L"");
        // SendMessage returns after the field has handled the character, so the text can be read
        // at once. Letters and the space are dropped, while signs pass: "1a2 3x+-" leaves "123+-".
        for (const wchar_t c : std::wstring(L"1a2 3x+-"))
            SendMessageW(field, WM_CHAR, c, 0);
        EXPECT_EQ(WindowText(field), "123+-");
        // The arrows step within the bounds.
        const struct {
            const char* before;
            UINT key;
            const char* after;
        } steps[] = {{"400", VK_UP, "401"},   {"400", VK_DOWN, "399"}, {"5000", VK_UP, "5000"},
                     {"9999", VK_UP, "5000"}, {"abc", VK_UP, "2"},     {"0", VK_DOWN, "1"}};
        // The bounds are 1 and 5000. 400 steps to 401 or 399, 5000 stays, and 9999 comes down to
        // 5000. "abc" gives 2, as if it had been 1 before the step, and 0 stepped down ends at 1.
        for (const auto& s : steps) {
            SCOPED_TRACE(s.before);
            // Focus comes before the text, so that no change of focus falls between setting the
            // text and pressing the key.
            SetFocus(field);
            SetWindowTextUtf8(field, s.before);
            SendMessageW(field, WM_KEYDOWN, s.key, 0);
            SendMessageW(field, WM_KEYUP, s.key, 0);
            EXPECT_EQ(WindowText(field), s.after);
        }
        // Leaving it for another control corrects it.
        SetFocus(field);
        SetWindowTextW(field, L"9999");
        // SetFocus tells the field it is losing the keyboard before it returns, so the correction
        // is already in the text. The field must have had the focus, or it would hear nothing.
        SetFocus(dialog.BitBtn1);
        EXPECT_EQ(WindowText(field), "5000");
    });
    EXPECT_TRUE(shown) << "the dialog did not come up";
}

TEST_F(Win32Accessibility, EveryControlOfTheMainWindowHasItsNameAndRoleAndTheLampItsColours)
{
    ConfigDialog dialog;
    MainWindow window(dialog);
    const std::vector<Seen> expected{
        {"Iniciar", ROLE_SYSTEM_PUSHBUTTON},
        {SampleRates[0].Text, ROLE_SYSTEM_RADIOBUTTON},
        {SampleRates[1].Text, ROLE_SYSTEM_RADIOBUTTON},
        {SampleRates[2].Text, ROLE_SYSTEM_RADIOBUTTON},
        {"Inactivo...", ROLE_SYSTEM_STATICTEXT},
        {"Espere", ROLE_SYSTEM_GRAPHIC},
        {"Hablar", ROLE_SYSTEM_STATICTEXT},
        // The announcements, none yet.
        {"", ROLE_SYSTEM_STATICTEXT},
        {"Estado", ROLE_SYSTEM_GROUPING},
        {"Freq. de muestreo:", ROLE_SYSTEM_GROUPING},
    };
    EXPECT_EQ(childrenSeen(window.handle()), expected);
    // The lamp turns green when it is time to speak, red when a take breaks
    // off.
    window.form().Timer1Timer();
    EXPECT_EQ(seen(window.Shape1), Seen("Hable", ROLE_SYSTEM_GRAPHIC));
    window.SetLamp(TLamp::Red);
    EXPECT_EQ(seen(window.Shape1), Seen("Espere", ROLE_SYSTEM_GRAPHIC));
}

TEST_F(Win32Accessibility, EveryFieldOfTheDialogIsNamedByItsLabelAndTheFrameIsNamed)
{
    ConfigDialog dialog;
    MainWindow window(dialog);
    const bool shown = whileShown(dialog, window.handle(), [&] {
        const std::vector<Seen> expected{
            {"Archivo de salida:", ROLE_SYSTEM_TEXT},
            // "...", whose text says nothing.
            {"Examinar", ROLE_SYSTEM_PUSHBUTTON},
            {"Freq. de muestreo:", ROLE_SYSTEM_COMBOBOX},
            {"Tiempo de Retardo (ms):", ROLE_SYSTEM_TEXT},
            // Its arrows.
            {"Tiempo de Retardo (ms):", ROLE_SYSTEM_SPINBUTTON},
            {"OK", ROLE_SYSTEM_PUSHBUTTON},
            {"Cancelar", ROLE_SYSTEM_PUSHBUTTON},
            {"Configuraciones", ROLE_SYSTEM_GROUPING},
        };
        EXPECT_EQ(childrenSeen(dialog.handle()), expected);
        const std::vector<Seen> labels{
            {"Archivo de salida:", ROLE_SYSTEM_STATICTEXT},
            {"Freq. de muestreo:", ROLE_SYSTEM_STATICTEXT},
            {"Tiempo de Retardo (ms):", ROLE_SYSTEM_STATICTEXT},
        };
        EXPECT_EQ(childrenSeen(dialog.TabControl1), labels);
        // The frame keeps its place in the tab order, last.
        std::vector<HWND> order{dialog.Edit1};
        while (order.size() < 8)
            order.push_back(GetNextDlgTabItem(dialog.handle(), order.back(), FALSE));
        EXPECT_EQ(order, (std::vector<HWND>{dialog.Edit1, dialog.Button1, dialog.ComboBox1,
                                            dialog.SpinEdit1, dialog.BitBtn1, dialog.BitBtn2,
                                            dialog.TabControl1, dialog.Edit1}));
    });
    EXPECT_TRUE(shown) << "the dialog did not come up";
}

// A screen reader speaks the moment to speak as it comes, wherever the focus
// is, and the focus stays where it was.
TEST_F(Win32Accessibility, TheLampTurningGreenIsAnnouncedByALiveRegion)
{
    ConfigDialog dialog;
    MainWindow window(dialog);
    showWithFocusOn(window, window.Button1);
    ASSERT_EQ(GetFocus(), window.Button1);
    const EventHook hook;
    ASSERT_TRUE(hook);
    window.form().Timer1Timer();
    EXPECT_TRUE(hook.awaitEvent(liveRegionChangedEvent, window.Announcer, OBJID_CLIENT))
        << "no live region changed";
    EXPECT_EQ(seen(window.Announcer), Seen("Luz verde: hable.", ROLE_SYSTEM_STATICTEXT));
    EXPECT_EQ(liveSettingOf(window.Announcer), 2 /* Assertive */);
    // Its text shows nowhere.
    const RECT announcer = inClient(window.Announcer, window.handle());
    EXPECT_TRUE(IsRectEmpty(&announcer));
    // The lamp's new name is told too.
    EXPECT_TRUE(hook.awaitEvent(EVENT_OBJECT_NAMECHANGE, window.Shape1, OBJID_CLIENT));
    EXPECT_EQ(GetFocus(), window.Button1);
    // The other controls are no live regions.
    EXPECT_EQ(liveSettingOf(window.Shape1), -1);
}

TEST_F(Win32Accessibility, TheFocusComesBackWhereItWasAfterEveryBox)
{
    ConfigDialog dialog;
    MainWindow window(dialog);
    const HWND radio = window.RadioButtons[1];
    const struct {
        const char* box;
        std::function<void()> modal;
    } boxes[] = {
        {"a message box", [&] { window.ShowMessageBox("Aviso", TBoxIcon::Information, {}); }},
        {"the error box", [&] { window.ShowErrorBox("Fallo", {}); }},
        {"the settings dialog", [&] { window.ShowSettingsDialog(); }},
    };
    for (const auto& b : boxes) {
        SCOPED_TRACE(b.box);
        showWithFocusOn(window, radio);
        ASSERT_EQ(GetFocus(), radio);
        EXPECT_TRUE(whileUp(window.handle(), b.modal)) << "the box did not come up";
        EXPECT_EQ(GetFocus(), radio);
    }

    // A control disabled while the box was up gives its place to the first
    // tab stop.
    showWithFocusOn(window, radio);
    EXPECT_TRUE(whileUp(window.handle(), boxes[0].modal, [&] { window.EnableChoices(false); }));
    EXPECT_EQ(GetFocus(), window.Button1);
    window.EnableChoices(true);

    // Another window to the front and back again.
    showWithFocusOn(window, radio);
    const std::unique_ptr<std::remove_pointer_t<HWND>, decltype(&DestroyWindow)> other(
        CreateWindowExW(0, L"STATIC", L"", WS_POPUP | WS_VISIBLE, 0, 0, 10, 10, nullptr, nullptr,
                        nullptr, nullptr),
        &DestroyWindow);
    SetForegroundWindow(other.get());
    ASSERT_NE(GetFocus(), radio);
    SetForegroundWindow(window.handle());
    EXPECT_EQ(GetFocus(), radio);

    // The dialog's own boxes: the system's dialog keeps its focus itself.
    const bool shown = whileShown(dialog, window.handle(), [&] {
        const struct {
            const char* box;
            std::function<void()> modal;
        } boxes[] = {
            {"the dialog's error box", [&] { dialog.ShowErrorBox("Fallo", {}); }},
            {"the file chooser", [&] { dialog.ChooseFile(folder(), "toma.wav"); }},
        };
        for (const auto& b : boxes) {
            SCOPED_TRACE(b.box);
            SetFocus(dialog.Button1);
            EXPECT_TRUE(whileUp(dialog.handle(), b.modal)) << "the box did not come up";
            EXPECT_EQ(GetFocus(), dialog.Button1);
        }
    });
    EXPECT_TRUE(shown) << "the dialog did not come up";
}

// Started minimised, as a shortcut set to "Minimised" starts it, the window
// reads its first showing's settings at its first restore, not before.
TEST_F(Win32Faces, AWindowStartedMinimisedShowsItselfAtItsFirstRestore)
{
    storeSettings(file("toma.wav"), 2, 700);
    ConfigDialog dialog;
    MainWindow window(dialog);
    window.Show(SW_SHOWMINNOACTIVE);
    EXPECT_TRUE(IsIconic(window.handle()));
    EXPECT_EQ(window.form().GetWaveFileName(), "") << "shown before its restore";
    SendMessageW(window.handle(), WM_SYSCOMMAND, SC_RESTORE, 0);
    EXPECT_FALSE(IsIconic(window.handle()));
    EXPECT_EQ(window.form().GetWaveFileName(), file("toma.wav"));
    EXPECT_EQ(window.form().RadioGroupIndex(), 2);
    EXPECT_EQ(window.form().TimerInterval(), 700);
}

} // namespace
