#pragma once
// What many tests need: a file's bytes and their little-endian fields, the
// wave services' error texts, and the environment for the length of a test.

#include "services/WaveAudio.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <optional>
#include <span>
#include <stdexcept>
#include <string>

// A file's bytes, as a std::string or a std::vector<char>; none when it
// cannot be read.
template <typename Bytes = std::string> Bytes readFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    return Bytes(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// The little-endian field of `size` bytes at `at`. Past the end it throws,
// which fails the test instead of reading beyond the bytes.
inline std::uint32_t leField(std::span<const char> bytes, std::size_t at, std::size_t size)
{
    if (at > bytes.size() || size > bytes.size() - at)
        throw std::out_of_range("a field beyond the end of the bytes");
    std::uint32_t value = 0;
    for (std::size_t i = 0; i < size; ++i)
        value |= std::uint32_t(static_cast<unsigned char>(bytes[at + i])) << (8 * i);
    return value;
}

inline std::uint32_t le32(std::span<const char> bytes, std::size_t at)
{
    return leField(bytes, at, 4);
}

inline std::uint16_t le16(std::span<const char> bytes, std::size_t at)
{
    return static_cast<std::uint16_t>(leField(bytes, at, 2));
}

// The `size` low bytes of `value`, little-endian: a field as a WAV header or
// REG_DWORD data holds it.
inline std::string le(std::uint32_t value, std::size_t size)
{
    std::string bytes;
    for (std::size_t i = 0; i < size; ++i)
        bytes += static_cast<char>(value >> (8 * i));
    return bytes;
}

// The wave services' text for a result code; empty for a code they do not know.
inline std::string errorText(MMRESULT code)
{
    char text[MAXERRORLENGTH];
    if (waveInGetErrorText(code, text, sizeof text) != MMSYSERR_NOERROR) return {};
    return text;
}

// An environment variable set, or unset, until the end of the scope.
class ScopedEnv
{
public:
    ScopedEnv(const char* name, const std::optional<std::string>& value) : m_name(name)
    {
        if (const char* old = std::getenv(name)) m_old = old;
        set(value);
    }
    ~ScopedEnv() { set(m_old); }
    ScopedEnv(const ScopedEnv&) = delete;
    ScopedEnv& operator=(const ScopedEnv&) = delete;

    void set(const std::optional<std::string>& value)
    {
        if (value)
            ::setenv(m_name, value->c_str(), 1);
        else
            ::unsetenv(m_name);
    }

private:
    const char* m_name;
    std::optional<std::string> m_old;
};
