#pragma once
// The base of the errors that the WAV writer, the settings store and the
// conversions raise; the application shows Message in its error box, and
// Detail, when there is one, beneath it.

#include <exception>
#include <string>

class Exception : public std::exception
{
public:
    explicit Exception(std::string Message, std::string Detail = {})
        : Message(std::move(Message)), Detail(std::move(Detail))
    {
    }
    const char* what() const noexcept override { return Message.c_str(); }
    std::string Message;
    // Why it happened, for the user.
    std::string Detail;
};
