#include "win/Startup.h"

#include "services/SoundSystem.h"
#include "win/ConfigDialog.h"
#include "win/MainWindow.h"

#include "win/Accessible.h"

#include <commctrl.h>

#include <memory>

int RunOravel(int show, const std::function<void(MainWindow&)>& beforeLoop)
{
    const INITCOMMONCONTROLSEX controls{sizeof(INITCOMMONCONTROLSEX),
                                        ICC_STANDARD_CLASSES | ICC_TAB_CLASSES | ICC_UPDOWN_CLASS};
    InitCommonControlsEx(&controls);
    // For as long as the windows live: they hand their accessible objects to
    // assistive technology through COM.
    const ComApartment apartment;
    startSoundSystem();

    // The dialog, which opens the settings store, comes first: the main
    // window reads the settings through it.
    auto dialog = std::make_unique<ConfigDialog>();
    auto mainWindow = std::make_unique<MainWindow>(*dialog);
    if (beforeLoop) beforeLoop(*mainWindow);

    // The loop's first act is showing the main window.
    PostMessageW(nullptr, WM_NULL, 0, 0);
    MSG message;
    bool shown = false;
    int status = 0;
    while (true) {
        const BOOL got = GetMessageW(&message, nullptr, 0, 0);
        if (got <= 0) {
            status = got == 0 ? static_cast<int>(message.wParam) : 1;
            break;
        }
        if (!shown) {
            shown = true;
            mainWindow->Show(show);
        }
        if (mainWindow->PreTranslate(message)) continue;
        TranslateMessage(&message);
        DispatchMessageW(&message);
    }
    const bool failed = mainWindow->form().TakeFailed();
    mainWindow.reset();
    dialog.reset();
    return status != 0 ? status : failed ? 1 : 0;
}
