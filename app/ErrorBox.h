#pragma once
// The application's standard error box: the message with a closing full stop,
// the application's title as caption, the error icon and one OK button.
// Modal: returns once the user has closed it.

#include <exception>

class QString;

void ShowErrorMessage(const QString& Message);
// Shows E.what(), taken as UTF-8.
void ShowException(const std::exception& E);
