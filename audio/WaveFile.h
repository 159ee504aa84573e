#pragma once
// The PCM WAV layout: a 44-byte header (RIFF, a 16-byte format chunk, the
// data chunk) whose two sizes describe the data that follows it.

#include "AudioSettings.h"
#include "Stream.h"

#include <cstdint>

constexpr std::int64_t WaveHeaderSize = 44;
// The most data whose RIFF size (data + 36) still fits the header's 32 bits.
constexpr std::int64_t MaxWaveDataSize = 0xFFFFFFFFll - 36;

// Writes the header with both sizes 0, field by field; raises EWriteError
// when a field does not reach the stream.
void WriteWaveHeader(TStream& Stream, const WAVEFORMATEX& Format);
// Writes the two sizes for DataSize bytes of data and leaves the position at
// the end of the stream; false when a write falls short.
bool WriteWaveSizes(TStream& Stream, std::uint32_t DataSize);
// Writes the interleaved stereo frames of two mono streams of equal size,
// read from their starts, through a staging buffer of 1000 bytes.
void MergeWaveChannels(TStream& Dest, TStream& Left, TStream& Right, TBPS BitsPerSample);
