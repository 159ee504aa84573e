/*
 * Makes the ALSA driver the installed wave driver and hands message texts to ALSA's error helper.
 */
#include "services/SoundSystem.h"

#include "alsa/AlsaDriver.h"
#include "alsa/AlsaError.h"

#include <memory>

void startSoundSystem()
{
    installWaveDriver(std::make_shared<AlsaDriver>());
}

std::string withSoundSystemMessage(const std::string& text)
{
    return withAlsaMessage(text);
}
