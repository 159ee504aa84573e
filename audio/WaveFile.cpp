#include "WaveFile.h"

#include <algorithm>
#include <array>
#include <vector>

namespace
{

// Little-endian whatever the host.
template <typename T> void writeField(TStream& stream, T value)
{
    std::array<unsigned char, sizeof(T)> bytes;
    for (std::size_t i = 0; i < sizeof(T); ++i)
        bytes[i] = static_cast<unsigned char>(value >> (8 * i));
    stream.WriteBuffer(bytes.data(), sizeof(T));
}

void writeTag(TStream& stream, const char (&tag)[5])
{
    stream.WriteBuffer(tag, 4);
}

bool writeAt(TStream& stream, std::int64_t offset, std::uint32_t value)
{
    if (stream.Seek(offset, TSeekOrigin::soBeginning) != offset) return false;
    try {
        writeField(stream, value);
    } catch (const EWriteError&) {
        return false;
    }
    return true;
}

// Reads a stream in large pieces; what a short read leaves out reads as
// zeros rather than stale bytes.
class ChunkReader
{
public:
    explicit ChunkReader(TStream& stream)
        : m_stream(stream), m_chunk(1 << 16), m_next(m_chunk.size())
    {
    }
    const char* take(std::size_t bytes)
    {
        if (m_next + bytes > m_chunk.size()) {
            std::fill(m_chunk.begin(), m_chunk.end(), 0);
            m_stream.Read(m_chunk.data(), static_cast<std::int64_t>(m_chunk.size()));
            m_next = 0;
        }
        const char* sample = m_chunk.data() + m_next;
        m_next += bytes;
        return sample;
    }

private:
    TStream& m_stream;
    std::vector<char> m_chunk;
    std::size_t m_next;
};

} // namespace

void WriteWaveHeader(TStream& Stream, const WAVEFORMATEX& Format)
{
    writeTag(Stream, "RIFF");
    writeField<std::uint32_t>(Stream, 0);
    writeTag(Stream, "WAVE");
    writeTag(Stream, "fmt ");
    writeField<std::uint32_t>(Stream, 16);
    writeField<std::uint16_t>(Stream, WAVE_FORMAT_PCM);
    writeField<std::uint16_t>(Stream, Format.nChannels);
    writeField<std::uint16_t>(Stream, static_cast<std::uint16_t>(Format.nSamplesPerSec));
    writeField<std::uint16_t>(Stream, 0);
    writeField<std::uint32_t>(Stream, Format.nAvgBytesPerSec);
    writeField<std::uint16_t>(Stream, Format.nBlockAlign);
    writeField<std::uint16_t>(Stream, Format.wBitsPerSample);
    writeTag(Stream, "data");
    writeField<std::uint32_t>(Stream, 0);
}

bool WriteWaveSizes(TStream& Stream, std::uint32_t DataSize)
{
    const bool written = writeAt(Stream, 4, DataSize + 36) && writeAt(Stream, 40, DataSize);
    return Stream.Seek(0, TSeekOrigin::soEnd) >= 0 && written;
}

void MergeWaveChannels(TStream& Dest, TStream& Left, TStream& Right, TBPS BitsPerSample)
{
    const std::size_t sampleSize = BitsPerSample == TBPS::_16 ? 2 : 1;
    const std::size_t framesPerBuffer = 1000 / (2 * sampleSize);
    const std::int64_t frames = Left.Size() / static_cast<std::int64_t>(sampleSize);
    Left.SetPosition(0);
    Right.SetPosition(0);
    ChunkReader left(Left), right(Right);
    std::array<char, 1000> staging;
    std::size_t staged = 0;
    for (std::int64_t k = 1; k <= frames; ++k) {
        std::copy_n(left.take(sampleSize), sampleSize, staging.data() + staged);
        std::copy_n(right.take(sampleSize), sampleSize, staging.data() + staged + sampleSize);
        staged += 2 * sampleSize;
        if (k % static_cast<std::int64_t>(framesPerBuffer) == 0) {
            Dest.WriteBuffer(staging.data(), static_cast<std::int64_t>(staging.size()));
            staged = 0;
        }
    }
    Dest.WriteBuffer(staging.data(), static_cast<std::int64_t>(staged));
}
