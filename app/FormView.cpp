/*
 * Stops exceptions at the edge of a window's handler and hands their text to the view, and
 * completes the punctuation of such messages.
 */
#include "FormView.h"

#include "runtime/Exception.h"

#include <exception>

void RunHandler(TFormView& View, const std::function<void()>& Handler)
{
    // The first matching clause wins, so Exception stands before the general ones: only its branch
    // passes a Detail on.
    try {
        Handler();
    } catch (const Exception& E) {
        View.ShowErrorBox(E.Message, E.Detail);
    } catch (const std::exception& E) {
        View.ShowErrorBox(E.what(), {});
    } catch (...) {
        View.ShowErrorBox("Unknown failure", {});
    }
}

std::string ErrorBoxText(const std::string& Message)
{
    // The bytes of a UTF-8 character beyond ASCII all sort above ".".
    if (!Message.empty() && static_cast<unsigned char>(Message.back()) > '.') return Message + '.';
    return Message;
}
