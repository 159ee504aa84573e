/*
 * Reads, writes and completes the headers of PCM WAV files, and interleaves two mono streams into
 * stereo. Reading walks the chunks in turn, takes the format on the way and stops at the data,
 * leaving the stream there. Writing puts down a fixed header with zero sizes first; once data
 * follows, the sizes are patched in at fixed offsets, so patching relies on exactly the layout
 * that was written. The small helpers underneath turn numbers into little-endian bytes and back.
 * The functions share no state but the stream and its position.
 */
#include "WaveFile.h"

#include <algorithm>
#include <array>
#include <cstdio>
#include <string>
#include <vector>

namespace
{

// Little-endian whatever the host.
template <typename T> void writeField(TStream& stream, T value)
{
    std::array<unsigned char, sizeof(T)> bytes;
    // Shifting by value, not copying memory, fixes the byte order: the 16-bit value 0x1234 goes
    // out as 34 12 on any host.
    for (std::size_t i = 0; i < sizeof(T); ++i)
        bytes[i] = static_cast<unsigned char>(value >> (8 * i));
    stream.WriteBuffer(bytes.data(), sizeof(T));
}

// The array bound of 5 admits only literals of four characters and their terminator, which is not
// written.
void writeTag(TStream& stream, const char (&tag)[5])
{
    stream.WriteBuffer(tag, 4);
}

// Turns the exception of a short write into false, so that the size writers report failure by
// their result alone.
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

// Reads Count bytes; what a short read leaves out reads as zeros rather than
// stale bytes.
void readOrZeros(TStream& stream, char* buffer, std::size_t count)
{
    // A negative result counts as nothing read, so the fill below never starts before the buffer.
    const std::int64_t read =
        std::max<std::int64_t>(stream.Read(buffer, static_cast<std::int64_t>(count)), 0);
    std::fill(buffer + read, buffer + count, 0);
}

// Little-endian fields of a header read whole.
std::uint32_t field(const unsigned char* bytes, std::size_t size)
{
    std::uint32_t value = 0;
    // Takes at most 4 bytes, the width of the result. The bytes 10 00 give 0x10 + (0x00 << 8) =
    // 16.
    for (std::size_t i = 0; i < size; ++i)
        value |= std::uint32_t(bytes[i]) << (8 * i);
    return value;
}

template <std::size_t N> void readHeaderPart(TStream& stream, std::array<unsigned char, N>& part)
{
    if (stream.Read(part.data(), N) != static_cast<std::int64_t>(N))
        throw EWaveFormatError("truncated WAV file: its header ends early");
}

// WAVE_FORMAT_EXTENSIBLE names its data by a GUID: a format tag in its first
// two bytes, then the rest of KSDATAFORMAT_SUBTYPE_PCM's
// (00000001-0000-0010-8000-00aa00389b71).
constexpr std::uint32_t formatExtensible = 0xFFFE;
constexpr std::array<unsigned char, 14> subFormatTail = {0x00, 0x00, 0x00, 0x00, 0x10, 0x00, 0x80,
                                                         0x00, 0x00, 0xaa, 0x00, 0x38, 0x9b, 0x71};
// The format chunk's size: plain PCM, and extensible with its sub-format.
constexpr std::uint32_t pcmFormatSize = 16;
constexpr std::uint32_t extensibleFormatSize = 40;
// Where the header's two sizes are.
constexpr std::int64_t riffSizeOffset = 4;
// 12 bytes of RIFF header, 8 + 16 of format chunk and the 4 of the data tag come before it: 40. It
// holds only for headers laid out as WriteWaveHeader does.
constexpr std::int64_t dataSizeOffset = 40;

// As GUIDs are written: {00000001-0000-0010-8000-00aa00389b71}.
std::string guidText(const unsigned char* guid)
{
    // The first three fields are little-endian, the rest bytes in order.
    static constexpr int order[16] = {3, 2, 1, 0, 5, 4, 7, 6, 8, 9, 10, 11, 12, 13, 14, 15};
    std::string text = "{";
    for (int i = 0; i < 16; ++i) {
        if (i == 4 || i == 6 || i == 8 || i == 10) text += '-';
        char digits[3];
        std::snprintf(digits, sizeof digits, "%02x", guid[order[i]]);
        text += digits;
    }
    return text + "}";
}

// A chunk's id: four characters of printable ASCII.
bool isChunkId(const unsigned char* id)
{
    // The space, 0x20, has to pass, since the id "fmt " ends in one.
    return std::all_of(id, id + 4, [](unsigned char c) { return c >= 0x20 && c < 0x7f; });
}

bool writeSizes(TStream& stream, std::uint32_t dataSize, bool padded)
{
    // For 5 bytes of data with a pad byte this is 5 + 36 + 1 = 42, which is the 50-byte file less
    // its first 8 bytes.
    const auto riffSize = static_cast<std::uint32_t>(dataSize + RiffSizeOverData + padded);
    const bool written =
        writeAt(stream, riffSizeOffset, riffSize) && writeAt(stream, dataSizeOffset, dataSize);
    // The seek to the end runs even after a failed write, so that appending can go on from there.
    return stream.Seek(0, TSeekOrigin::soEnd) >= 0 && written;
}

} // namespace

std::uint32_t ReadWaveHeader(TStream& Stream, WAVEFORMATEX& Format)
{
    std::array<unsigned char, 12> riff;
    // The RIFF size in bytes 4 to 7 is read but not checked; the walk relies on chunk sizes and
    // the stream's own size.
    if (Stream.Read(riff.data(), 12) != 12 ||
        std::string(riff.begin(), riff.begin() + 4) != "RIFF" ||
        std::string(riff.begin() + 8, riff.end()) != "WAVE")
        throw EWaveFormatError("not a WAV file");
    bool haveFormat = false;
    for (;;) {
        std::array<unsigned char, 8> chunk;
        if (Stream.Read(chunk.data(), 8) != 8)
            throw EWaveFormatError(haveFormat ? "truncated WAV file: it has no data"
                                              : "truncated WAV file: it has no format");
        const std::string id(chunk.begin(), chunk.begin() + 4);
        const std::uint32_t size = field(chunk.data() + 4, 4);
        if (id == "data") {
            if (!haveFormat) throw EWaveFormatError("not a WAV file: its data precedes its format");
            const std::int64_t start = Stream.Position();
            // Computed in 64 bits. When it is less than the 32-bit size it also fits in 32 bits,
            // so the cast for the exception loses nothing.
            const std::int64_t held = Stream.Size() - start;
            Stream.SetPosition(start);
            if (held < size)
                throw EWaveTruncatedError("truncated WAV file: its header describes " +
                                              std::to_string(size) + " bytes of data, it holds " +
                                              std::to_string(held),
                                          static_cast<std::uint32_t>(held));
            return size;
        }
        // What is left of the chunk, without the pad byte that follows an
        // odd one.
        std::int64_t skip = size;
        if (id == "fmt ") {
            std::array<unsigned char, pcmFormatSize> fmt;
            if (size < pcmFormatSize)
                throw EWaveFormatError("not a WAV file: its format is too short");
            readHeaderPart(Stream, fmt);
            // The skip shrinks with each part read, so the seek below covers just the rest: a
            // format chunk of 18 bytes leaves 2.
            skip -= pcmFormatSize;
            std::uint32_t tag = field(fmt.data(), 2);
            if (tag == formatExtensible && size >= extensibleFormatSize) {
                std::array<unsigned char, extensibleFormatSize - pcmFormatSize> extension;
                readHeaderPart(Stream, extension);
                skip -= extensibleFormatSize - pcmFormatSize;
                // The extension starts at byte 16 of the chunk and the GUID at byte 24, hence 8
                // bytes in.
                const unsigned char* guid = extension.data() + 8;
                if (!std::equal(subFormatTail.begin(), subFormatTail.end(), guid + 2))
                    throw EWaveFormatError("not PCM: the WAV file's sub-format is " +
                                           guidText(guid));
                // From here the sub-format's tag stands in for the extensible one, so both kinds
                // of header pass the same PCM check.
                tag = field(guid, 2);
            }
            if (tag != WAVE_FORMAT_PCM)
                throw EWaveFormatError("not PCM: the WAV file's format tag is " +
                                       std::to_string(tag));
            Format = {WAVE_FORMAT_PCM,
                      static_cast<WORD>(field(fmt.data() + 2, 2)),
                      field(fmt.data() + 4, 4),
                      field(fmt.data() + 8, 4),
                      static_cast<WORD>(field(fmt.data() + 12, 2)),
                      static_cast<WORD>(field(fmt.data() + 14, 2)),
                      0};
            // Bits are rounded up to whole bytes: 12 bits take (12 + 7) / 8 = 2, so two channels
            // need a block of 4. The zero checks come first because zeros would otherwise agree
            // with a zero block size.
            if (Format.nChannels == 0 || Format.wBitsPerSample == 0 ||
                Format.nBlockAlign != Format.nChannels * ((Format.wBitsPerSample + 7) / 8))
                throw EWaveFormatError("not a WAV file: its format does not add up");
            haveFormat = true;
        }
        // The position is compared with the size as well, as a seek may succeed beyond the end.
        if (Stream.Seek(skip, TSeekOrigin::soCurrent) < 0 || Stream.Position() > Stream.Size())
            throw EWaveFormatError("truncated WAV file: a chunk ends beyond the file");
        if (size & 1) {
            // A writer that leaves the pad byte out puts the next chunk, or
            // the file's end, a byte early.
            const std::int64_t pad = Stream.Position();
            // Five bytes allow both readings to be compared: an id starting right here, or one
            // starting a byte later, after the pad. With fewer left, only a stream ending exactly
            // here counts as lacking the pad.
            std::array<unsigned char, 5> next;
            const bool early = Stream.Read(next.data(), 5) == 5
                                   ? isChunkId(next.data()) && !isChunkId(next.data() + 1)
                                   : pad == Stream.Size();
            if (early)
                throw EWaveFormatError("malformed WAV file: its '" + id +
                                       "' chunk, of odd size, lacks the pad byte after it");
            Stream.SetPosition(pad + 1);
        }
    }
}

void WriteWaveHeader(TStream& Stream, const WAVEFORMATEX& Format)
{
    writeTag(Stream, "RIFF");
    writeField<std::uint32_t>(Stream, 0);
    writeTag(Stream, "WAVE");
    writeTag(Stream, "fmt ");
    writeField<std::uint32_t>(Stream, pcmFormatSize);
    // The tag is fixed; the one in Format is not consulted.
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
    return writeSizes(Stream, DataSize, false);
}

bool WriteWaveEnd(TStream& Stream, std::uint32_t DataSize)
{
    // The pad byte goes first: until the sizes count it, a reader takes the
    // file for one without it.
    const bool odd = DataSize % 2 == 1;
    // The sum is 64-bit, so data near the 32-bit limit does not wrap. For 5 bytes of data the pad
    // goes at 49.
    const std::int64_t padAt = WaveHeaderSize + DataSize;
    const char pad = 0;
    const bool padded =
        odd && Stream.Seek(padAt, TSeekOrigin::soBeginning) == padAt && Stream.Write(&pad, 1) == 1;
    // The sizes are written even if the pad byte failed, and then count none; the comparison still
    // makes the result false.
    return writeSizes(Stream, DataSize, padded) && padded == odd;
}

void MergeWaveChannels(TStream& Dest, TStream& Left, TStream& Right, TBPS BitsPerSample)
{
    const std::size_t sampleSize = BitsPerSample == TBPS::_16 ? 2 : 1;
    // Each frame takes one sample from either side: with 2-byte samples, 262144 / 4 = 65536 frames
    // fill the staging buffer exactly.
    const std::size_t pieceFrames = MergeStagingSize / (2 * sampleSize);
    // Left alone sets the length, and a trailing partial sample is dropped by the division. A
    // shorter Right is made up with zeros.
    std::int64_t frames = Left.Size() / static_cast<std::int64_t>(sampleSize);
    Left.SetPosition(0);
    Right.SetPosition(0);
    std::vector<char> left(pieceFrames * sampleSize), right(left.size()), staging(MergeStagingSize);
    while (frames > 0) {
        const auto count = static_cast<std::size_t>(
            std::min<std::int64_t>(frames, static_cast<std::int64_t>(pieceFrames)));
        readOrZeros(Left, left.data(), count * sampleSize);
        readOrZeros(Right, right.data(), count * sampleSize);
        char* out = staging.data();
        for (std::size_t i = 0; i < count * sampleSize; i += sampleSize) {
            out = std::copy_n(left.data() + i, sampleSize, out);
            out = std::copy_n(right.data() + i, sampleSize, out);
        }
        // Only the filled part is written, as the last piece is usually shorter than the buffer.
        Dest.WriteBuffer(staging.data(), out - staging.data());
        frames -= static_cast<std::int64_t>(count);
    }
}
