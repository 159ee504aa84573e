// The WAV header reader on any bytes, as oravel-play hands it a file from
// anywhere: it answers a format and a data size that lie within the bytes,
// or raises EWaveFormatError with a message. Anything else (another
// exception, a crash, a sanitizer report) is a fault.

#include "WaveFile.h"
#include "runtime/MemoryStream.h"

#include <cstddef>
#include <cstdint>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    TMemoryStream stream(std::vector<char>(data, data + size));
    WAVEFORMATEX format{};
    try {
        const std::uint32_t dataSize = ReadWaveHeader(stream, format);
        const std::int64_t start = stream.Position();
        if (start < 12 || start + std::int64_t{dataSize} > static_cast<std::int64_t>(size))
            __builtin_trap();
        if (format.wFormatTag != WAVE_FORMAT_PCM || format.nChannels == 0 ||
            format.wBitsPerSample == 0 ||
            format.nBlockAlign != format.nChannels * ((format.wBitsPerSample + 7) / 8))
            __builtin_trap();
    } catch (const EWaveFormatError& error) {
        if (error.Message.empty()) __builtin_trap();
    }
    return 0;
}
