// Checks a take against the rig's input and writes that input:
//
//   check_take pattern FILE BYTES    writes BYTES of the rig's pattern
//   check_take FILE.wav [BLOCK]      checks the WAV's data against the pattern
//
// The pattern is the xorshift32 stream of tests/RigFixture.cpp, which repeats
// only after 2^32-1 bytes, so a take that lost input cannot pass for a prefix.
// On a mismatch the input is searched for where the data resumes: the bytes
// skipped there are what was lost (with BLOCK, the block size in bytes, they
// are also given in blocks). Prints key=value lines; exit 0 for an exact
// prefix, 1 for data that is not one, 2 for a file that is not a valid WAV.

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace
{

std::vector<unsigned char> pattern(std::size_t bytes)
{
    std::vector<unsigned char> out(bytes);
    std::uint32_t state = 0x2545F491u;
    for (unsigned char& byte : out) {
        state ^= state << 13;
        state ^= state >> 17;
        state ^= state << 5;
        byte = static_cast<unsigned char>(state >> 24);
    }
    return out;
}

std::uint32_t le32(const unsigned char* p)
{
    return p[0] | p[1] << 8 | p[2] << 16 | std::uint32_t(p[3]) << 24;
}
std::uint16_t le16(const unsigned char* p)
{
    return static_cast<std::uint16_t>(p[0] | p[1] << 8);
}

int invalid(const char* why)
{
    std::printf("valid_wav=false reason=%s\n", why);
    return 2;
}

int writePattern(const char* path, const char* count)
{
    const auto bytes = std::strtoull(count, nullptr, 10);
    const std::vector<unsigned char> data = pattern(bytes);
    std::ofstream file(path, std::ios::binary);
    file.write(reinterpret_cast<const char*>(data.data()), static_cast<std::streamsize>(bytes));
    file.close();
    if (!file) {
        std::fprintf(stderr, "check_take: cannot write %s\n", path);
        return 1;
    }
    return 0;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && std::strcmp(argv[1], "pattern") == 0) return writePattern(argv[2], argv[3]);
    if (argc < 2 || argc > 3) {
        std::fprintf(stderr,
                     "usage: check_take pattern FILE BYTES | check_take FILE.wav [BLOCK]\n");
        return 2;
    }
    const std::size_t block = argc == 3 ? std::strtoull(argv[2], nullptr, 10) : 0;
    std::ifstream file(argv[1], std::ios::binary);
    if (!file) return invalid("unreadable");
    const std::vector<unsigned char> wav{std::istreambuf_iterator<char>(file), {}};
    if (wav.size() < 12 || std::memcmp(wav.data(), "RIFF", 4) != 0 ||
        std::memcmp(wav.data() + 8, "WAVE", 4) != 0)
        return invalid("no-RIFF-WAVE-header");

    // Walks the chunks; sizes are checked against what the file holds.
    std::size_t pos = 12, dataAt = 0, dataSize = 0;
    bool haveFmt = false, haveData = false;
    unsigned channels = 0, rate = 0, bits = 0;
    while (pos + 8 <= wav.size() && !haveData) {
        const std::uint32_t size = le32(wav.data() + pos + 4);
        if (std::memcmp(wav.data() + pos, "fmt ", 4) == 0 && size >= 16 &&
            pos + 8 + 16 <= wav.size()) {
            const unsigned char* f = wav.data() + pos + 8;
            channels = le16(f + 2);
            rate = le32(f + 4);
            bits = le16(f + 14);
            haveFmt = true;
        } else if (std::memcmp(wav.data() + pos, "data", 4) == 0) {
            dataAt = pos + 8;
            dataSize = size;
            haveData = true;
        }
        pos += 8 + size + (size & 1);
    }
    if (!haveFmt) return invalid("no-fmt-chunk");
    if (!haveData) return invalid("no-data-chunk");
    const std::size_t present = wav.size() - dataAt;
    const bool riffSizeOk = le32(wav.data() + 4) == wav.size() - 8;
    std::printf("valid_wav=%s format=%uHz/%ubit/%uch data_bytes=%zu file_data_bytes=%zu "
                "riff_size_ok=%s\n",
                dataSize <= present && riffSizeOk ? "true" : "false", rate, bits, channels,
                dataSize, present, riffSizeOk ? "true" : "false");
    if (dataSize > present) return invalid("data-chunk-longer-than-file");

    const unsigned char* data = wav.data() + dataAt;
    // Room to find the resumption after losses of up to a minute of input.
    const std::size_t slack = std::max<std::size_t>(std::size_t(rate) * 4 * 60, 1 << 20);
    const std::vector<unsigned char> input = pattern(dataSize + slack);
    std::size_t at = 0, inputAt = 0, losses = 0, lostBytes = 0;
    bool resynced = true;
    while (at < dataSize) {
        const auto mismatch = std::mismatch(data + at, data + dataSize, input.begin() + inputAt);
        const std::size_t off = static_cast<std::size_t>(mismatch.first - data);
        if (off == dataSize) break;
        if (losses == 0) std::printf("exact_prefix=false first_mismatch=%zu\n", off);
        // Where the input picks up again: 64 matching bytes (or the rest) name it.
        const std::size_t want = std::min<std::size_t>(64, dataSize - off);
        const std::size_t from = inputAt + (off - at);
        std::size_t skip = 0;
        for (std::size_t k = from + 1; k + want <= input.size(); ++k) {
            if (input[k] == data[off] && std::memcmp(&input[k], data + off, want) == 0) {
                skip = k - from;
                break;
            }
        }
        ++losses;
        if (skip == 0) {
            std::printf("loss=%zu data_offset=%zu resumes=never-within-%zu-bytes\n", losses, off,
                        slack);
            resynced = false;
            break;
        }
        lostBytes += skip;
        std::printf("loss=%zu data_offset=%zu lost_bytes=%zu", losses, off, skip);
        if (block)
            std::printf(" at_block_boundary=%s lost_blocks=%.3f", off % block ? "no" : "yes",
                        double(skip) / double(block));
        std::printf("\n");
        at = off;
        inputAt = from + skip;
    }
    if (losses == 0) {
        std::printf("exact_prefix=true\n");
        return 0;
    }
    std::printf("losses=%zu lost_bytes_total=%zu%s\n", losses, lostBytes,
                resynced ? "" : " (after the last, the data matches no nearby input)");
    return 1;
}
