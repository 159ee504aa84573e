#pragma once
// The sound system a program's engine works through. Defined for Linux in
// linux/services/SoundSystem.cpp (part of the ALSA backend's library, which
// every program that reaches real devices links), for Windows in
// win/services/SoundSystem.cpp.

#include <string>

// Makes the platform's sound devices reachable through the wave and mixer
// services: the ALSA driver on Linux; Windows' own need nothing.
void startSoundSystem();
// `text`, followed by what the sound system itself said of the latest
// failure where it said anything (ALSA's own messages).
std::string withSoundSystemMessage(const std::string& text);
