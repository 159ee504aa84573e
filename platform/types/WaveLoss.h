#pragma once
// The record of input lost on its way to the blocks (see waveInputLoss), on
// every platform: ours, not Windows'.

#include "types/BasicTypes.h"

#include <cstdint>

// Input lost on its way to the blocks (see waveInputLoss).
constexpr DWORD inputLossOverrun = 0x1; // the device's buffer overflowed
constexpr DWORD inputLossDropped = 0x2; // missing against the stream's clock
constexpr DWORD inputLossNoInput = 0x4; // the device was lost before delivering anything
struct InputLoss {
    std::uint64_t frames;
    DWORD causes;
};
