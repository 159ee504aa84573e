#pragma once
// The inventory of the mixer's lines.

#include "Component.h"

class TMixerSettings : public TPersistent
{
public:
    bool MixerAvailable = false;
};
