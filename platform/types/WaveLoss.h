#pragma once
// The record of input lost on its way to the blocks (see waveInGetLoss), on
// every platform.

#include "types/BasicTypes.h"

#include <cstdint>

// Input lost on its way to the blocks (see waveInGetLoss).
constexpr DWORD WAVEIN_LOSS_OVERRUN = 0x1;  // the device's buffer overflowed
constexpr DWORD WAVEIN_LOSS_DROPPED = 0x2;  // missing against the stream's clock
constexpr DWORD WAVEIN_LOSS_NO_INPUT = 0x4; // the device was lost before delivering anything
struct WAVEINLOSS {
    std::uint64_t frames;
    DWORD causes;
};
