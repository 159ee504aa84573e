#pragma once
// The application's standard error box: the message with a closing full stop,
// the application's title as caption, the error icon and one OK button; a
// detail, when given, beneath the message. Modal: returns once the user has
// closed it.

#include <QString>

#include <exception>

void ShowErrorMessage(const QString& Message, const QString& Detail = {});
// Shows E.what(), taken as UTF-8, and the Detail of our own exceptions.
void ShowException(const std::exception& E);
