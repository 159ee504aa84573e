#include "alsa/AlsaError.h"

#include <alsa/asoundlib.h>

#include <cerrno>
#include <cstdarg>
#include <cstdio>
#include <mutex>
#include <utility>

namespace
{

std::mutex messageMutex;
std::string firstMessage;

// Keeps the message without its source location, which tells a user nothing.
void keepMessage(const char*, int, const char*, int error, const char* format, ...)
{
    char text[512];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    std::string message = text;
    // Some plugins end their messages with a newline of their own.
    message.erase(message.find_last_not_of(" \n") + 1);
    if (error != 0) message += std::string(": ") + snd_strerror(error);
    std::lock_guard lock(messageMutex);
    if (firstMessage.empty()) firstMessage = std::move(message);
}

} // namespace

MMRESULT openError(int error)
{
    // PipeWire's plugin says nothing itself: the error's own text is then
    // the reason.
    {
        std::lock_guard lock(messageMutex);
        if (firstMessage.empty()) firstMessage = snd_strerror(error);
    }
    switch (error) {
    case -EBUSY:
        return MMSYSERR_ALLOCATED;
    case -ENOENT:
    case -ENODEV:
    case -ENXIO:
        return MMSYSERR_BADDEVICEID;
    case -ENOMEM:
        return MMSYSERR_NOMEM;
    case -ECONNREFUSED: // through the pulse plugin
    case -EHOSTDOWN:    // through PipeWire's
        // The sound server behind the device is not running.
        return MMSYSERR_NODRIVER;
    default:
        return MMSYSERR_ERROR;
    }
}

void routeAlsaMessages()
{
    static std::once_flag routed;
    std::call_once(routed, [] { snd_lib_error_set_handler(keepMessage); });
}

std::string takeAlsaMessage()
{
    std::lock_guard lock(messageMutex);
    return std::exchange(firstMessage, std::string());
}

std::string withAlsaMessage(const std::string& text)
{
    const std::string message = takeAlsaMessage();
    return message.empty() ? text : text + " (ALSA: " + message + ")";
}
