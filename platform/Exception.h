#pragma once
// The base of the errors that the WAV writer, the settings store and the
// conversions raise; the application shows Message in its error box.

#include <exception>
#include <string>

class Exception : public std::exception
{
public:
    explicit Exception(std::string Message) : Message(std::move(Message)) {}
    const char* what() const noexcept override { return Message.c_str(); }
    std::string Message;
};
