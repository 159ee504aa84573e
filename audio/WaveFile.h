#pragma once
// The PCM WAV layout: a 44-byte header (RIFF, a 16-byte format chunk, the
// data chunk) whose two sizes describe the data that follows it. RIFF pads
// a chunk of odd size with one byte, which the data size leaves out and the
// RIFF size counts.

#include "AudioSettings.h"
#include "runtime/Stream.h"

#include <cstddef>
#include <cstdint>

constexpr std::int64_t WaveHeaderSize = 44;
// The RIFF size counts what follows its own field: the rest of the header,
// then the data.
constexpr std::int64_t RiffSizeOverData = WaveHeaderSize - 8;
// The most data whose RIFF size, with the pad byte after odd data, still
// fits the header's 32 bits.
constexpr std::int64_t MaxWaveDataSize = 0xFFFFFFFFll - RiffSizeOverData - 1;
// The merge writes its frames in pieces of this many bytes: few enough
// writes that the disk, not the calls, sets the pace.
constexpr std::size_t MergeStagingSize = 1 << 18;

// A stream that is not a PCM WAV file the engine can read, or not all of one.
class EWaveFormatError : public EStreamError
{
public:
    using EStreamError::EStreamError;
};

// A WAV file whose data ends before the size its header gives.
class EWaveTruncatedError : public EWaveFormatError
{
public:
    EWaveTruncatedError(const std::string& Message, std::uint32_t Held)
        : EWaveFormatError(Message), Held(Held)
    {
    }
    // The data's bytes the stream does hold.
    std::uint32_t Held;
};

// Reads a WAV file's header from the stream's position: its format into
// Format. Answers the size of its data, with the stream at the data's first
// byte. Raises EWaveFormatError when the stream is no RIFF WAVE file, its
// data is not PCM, or it holds less than its header describes: for data cut
// short, EWaveTruncatedError, with the stream at the data's first byte.
std::uint32_t ReadWaveHeader(TStream& Stream, WAVEFORMATEX& Format);
// Writes the header with both sizes 0, field by field; raises EWriteError
// when a field does not reach the stream.
void WriteWaveHeader(TStream& Stream, const WAVEFORMATEX& Format);
// Writes the two sizes for DataSize bytes of data, unpadded (as a take is
// while it grows), and leaves the position at the end of the stream; false
// when a write falls short.
bool WriteWaveSizes(TStream& Stream, std::uint32_t DataSize);
// Completes a file that holds a header and DataSize bytes of data: the pad
// byte after odd data, then the two sizes. False when a write falls short;
// without its pad byte the file is still described as it stands.
bool WriteWaveEnd(TStream& Stream, std::uint32_t DataSize);
// Writes the interleaved stereo frames of two mono streams of equal size,
// read from their starts, through a staging buffer of MergeStagingSize bytes.
void MergeWaveChannels(TStream& Dest, TStream& Left, TStream& Right, TBPS BitsPerSample);
