// The two windows' user32 face, through its real controls under Wine: where
// they lie at the display's resolution, their texts, and the dialog's own
// keyboard rules (the delay field's typing, arrows and leaving).

#include "FormFixture.h"
#include "LayoutCases.h"
#include "Settings.h"
#include "win/ConfigDialog.h"
#include "win/MainWindow.h"
#include "win/Text.h"

#include <commctrl.h>

#include <gtest/gtest.h>

#include <functional>
#include <map>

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

// Runs `inDialog` on the shown dialog from inside its modal loop, then
// cancels it; answers whether it ran. A dialog that never comes up fails
// the test instead of blocking it.
bool whileShown(ConfigDialog& dialog, HWND owner, std::function<void()> inDialog)
{
    // Static because the timer's callback is a plain function pointer, so its lambda can capture
    // nothing. The values outlive a call, hence the resets below, and two calls must not overlap.
    static std::function<void()> action;
    static ConfigDialog* shown = nullptr;
    static int ticks = 0;
    static bool ran = false;
    action = std::move(inDialog);
    shown = &dialog;
    ticks = 0;
    ran = false;
    // The quit a main window posts as it goes would end the dialog's loop.
    MSG quit;
    while (PeekMessageW(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) {
    }
    // Set before ShowModal, which comes back only once the dialog has ended. A timer without a
    // window is dispatched by whichever message loop the thread is running, here the dialog's own.
    const UINT_PTR timer = SetTimer(nullptr, 0, 20, [](HWND, UINT, UINT_PTR id, DWORD) {
        // Ticks count only while there is no handle: 500 of them at 20 ms give the dialog about 10
        // s to appear.
        if (!shown->handle() && ++ticks < 500) return;
        // Ended before the action runs: an action that handles messages would otherwise let the
        // next tick start it a second time.
        KillTimer(nullptr, id);
        // Time is up with no dialog: `ran` stays false, which the callers report as a failure.
        if (!shown->handle()) return;
        ran = true;
        action();
        // Posted, not sent, so that this callback has returned before the dialog starts to close.
        PostMessageW(shown->handle(), WM_COMMAND, IDCANCEL, 0);
    });
    dialog.ShowModal(owner);
    // Matters when ShowModal returned before the callback had ended the timer itself; a late tick
    // would then use `shown` after this call.
    KillTimer(nullptr, timer);
    return ran;
}

using Win32Faces = FormPlatform;

TEST_F(Win32Faces, TheMainWindowsControlsLieWhereTheLayoutPutsThem)
{
    ConfigDialog dialog;
    // The window is built on the dialog, so the dialog is declared first and destroyed last.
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

    // Shape1 goes in as it is: it is a rectangle and not a window, so there is nothing to convert
    // from the screen.
    const std::map<std::string, RECT> controls{
        {"Button1", inClient(window.Button1, window.handle())},
        {"GroupBox1", inClient(window.GroupBox1, window.handle())},
        {"Label1", inClient(window.Label1, window.handle())},
        {"RadioGroup1", inClient(window.RadioGroup1, window.handle())},
        {"Shape1", window.Shape1},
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
    // Menu items are read by position from 0, first in the bar, then in each submenu. The buffer
    // starts empty, so a failed first read compares as an empty text and not as garbage.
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

} // namespace
