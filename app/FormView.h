#pragma once
// What both windows' logic asks of the face that shows it (Qt's windows on
// Linux, user32's on Windows), and the net every handler runs in: a failure
// that leaves a handler ends it and is shown in the application's standard
// error box, after which the program goes on.

#include <functional>
#include <string>

class TFormView
{
public:
    virtual ~TFormView() = default;
    // The standard error box: ErrorBoxText(Message), the application's title
    // as caption, the error icon, one OK button, and Detail (why it
    // happened, for the user) beneath the message when there is one. Modal:
    // returns once the user has closed it.
    virtual void ShowErrorBox(const std::string& Message, const std::string& Detail) = 0;
};

// Runs one handler of a window: a failure that leaves it goes to the view's
// error box. Texts are UTF-8.
void RunHandler(TFormView& View, const std::function<void()>& Handler);

// The error box's text: the message with "." appended when its last
// character sorts above ".".
std::string ErrorBoxText(const std::string& Message);
