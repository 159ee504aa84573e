#pragma once
// What a take holds, judged against the rig's input.

#include "TestSupport.h"
#include "WaveFile.h"
#include "runtime/MemoryStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

// The data of the WAV file at `path` as its header describes it; fails the
// test when the header does not describe a file of `format`.
inline std::vector<char> takeData(const std::string& path, const WAVEFORMATEX& format)
{
    TMemoryStream file(readFile<std::vector<char>>(path));
    WAVEFORMATEX read{};
    std::uint32_t size = 0;
    try {
        size = ReadWaveHeader(file, read);
    } catch (const EWaveFormatError& error) {
        ADD_FAILURE() << path << ": " << error.Message;
        return {};
    }
    EXPECT_EQ(read.nChannels, format.nChannels);
    EXPECT_EQ(read.nSamplesPerSec, format.nSamplesPerSec);
    EXPECT_EQ(read.wBitsPerSample, format.wBitsPerSample);
    const auto start = file.Bytes().begin() + file.Position();
    return {start, start + size};
}

inline bool isPrefix(const std::vector<char>& data, const std::vector<char>& input)
{
    return data.size() <= input.size() && std::equal(data.begin(), data.end(), input.begin());
}
