#include "services/SoundSystem.h"

// winmm reaches the devices by itself.
void startSoundSystem() {}

std::string withSoundSystemMessage(const std::string& text)
{
    return text;
}
