// What a power cut may leave of a take by the real oravel-rec: its calls on
// the disk traced on the paced rig, every crash state the trace allows built
// and judged against the promise (CrashExplorer.h): at the take's path the
// previous take whole, or nothing where there was none, or a readable WAV
// file holding the take's exact prefix, with at most 2 s missing before the
// cut.

#include "CrashExplorer.h"
#include "RigFixture.h"
#include "TakeSupport.h"
#include "TempDir.h"
#include "WaveFile.h"
#include "runtime/MemoryStream.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>

namespace
{

const WAVEFORMATEX u8Mono11k{WAVE_FORMAT_PCM, 1, 11025, 11025, 1, 8, 0};
const WAVEFORMATEX u8Mono16k{WAVE_FORMAT_PCM, 1, 16000, 16000, 1, 8, 0};
const WAVEFORMATEX s16Stereo22k{WAVE_FORMAT_PCM, 2, 22050, 88200, 4, 16, 0};

// A complete take of `seconds` of a falling ramp, unlike the rig's input.
std::string previousTake(const WAVEFORMATEX& format, double seconds)
{
    TMemoryStream file;
    WriteWaveHeader(file, format);
    const auto bytes = static_cast<std::size_t>(seconds * format.nAvgBytesPerSec);
    std::vector<char> data(bytes);
    for (std::size_t i = 0; i < bytes; ++i)
        data[i] = static_cast<char>(255 - i % 251);
    file.WriteBuffer(data.data(), static_cast<std::int64_t>(bytes));
    WriteWaveSizes(file, static_cast<std::uint32_t>(bytes));
    return {file.Bytes().begin(), file.Bytes().end()};
}

// A trace as strace writes it, of a writer of our own making.
class FakeTrace
{
public:
    explicit FakeTrace(std::string folder) : m_folder(std::move(folder)) {}

    void call(double at, const std::string& call, long long result = 0)
    {
        char stamp[32];
        std::snprintf(stamp, sizeof stamp, "%.6f ", 1000 + at);
        m_lines += stamp + call + " = " + std::to_string(result) + " <0.001000>\n";
    }
    std::string path(const std::string& name) const { return quoted(m_folder + "/" + name); }
    static std::string quoted(const std::string& bytes)
    {
        std::string out = "\"";
        char hex[8];
        for (const unsigned char c : bytes) {
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            out += hex;
        }
        return out + "\"";
    }
    void save(const std::string& prefix) const { std::ofstream(prefix + ".1") << m_lines; }

private:
    std::string m_folder;
    std::string m_lines;
};

// 8-bit mono at 1000 Hz: a block of 250 bytes lasts 0.25 s.
const WAVEFORMATEX u8Mono1k{WAVE_FORMAT_PCM, 1, 1000, 1000, 1, 8, 0};

std::string header(std::uint32_t dataSize)
{
    TMemoryStream file;
    WriteWaveHeader(file, u8Mono1k);
    WriteWaveSizes(file, dataSize);
    return {file.Bytes().begin(), file.Bytes().end()};
}

TEST(CrashExplorer, FindsWhatAWriterRisksThatSyncsNothingAndNothingInOneThatSyncsInTurn)
{
    for (const bool syncs : {false, true}) {
        SCOPED_TRACE(syncs ? "syncs in turn" : "syncs nothing");
        TempDir folder, traces;
        FakeTrace trace(folder.path());
        const std::string first = syncs ? ".take.wav.1" : "take.wav";
        trace.call(0.00, "openat(AT_FDCWD, " + trace.path(first) + ", O_RDWR|O_CREAT|O_EXCL, 0666)",
                   3);
        trace.call(0.01, "write(3, " + FakeTrace::quoted(header(0)) + ", 44)", 44);
        if (syncs) {
            trace.call(0.02, "fdatasync(3)");
            trace.call(0.03, "rename(" + trace.path(first) + ", " + trace.path("take.wav") + ")");
            trace.call(0.04, "openat(AT_FDCWD, " + FakeTrace::quoted(folder.path()) +
                                 ", O_RDONLY|O_DIRECTORY)",
                       4);
            trace.call(0.05, "fsync(4)");
        }
        const std::vector<char> sound = Rig::pattern(20 * 250);
        for (int k = 1; k <= 20; ++k) {
            const double at = 0.05 + 0.25 * k;
            const std::string block(sound.begin() + (k - 1) * 250, sound.begin() + k * 250);
            trace.call(at, "write(3, " + FakeTrace::quoted(block) + ", 250)", 250);
            if (syncs) trace.call(at + 0.01, "fdatasync(3)");
            const std::string sizes = header(250 * k);
            trace.call(at + 0.02, "pwrite64(3, " + FakeTrace::quoted(sizes.substr(4, 4)) + ", 4, 4)",
                       4);
            trace.call(at + 0.03,
                       "pwrite64(3, " + FakeTrace::quoted(sizes.substr(40, 4)) + ", 4, 40)", 4);
            if (syncs) trace.call(at + 0.04, "fdatasync(3)");
        }
        trace.save(traces.file("trace"));
        const CrashReport report =
            exploreCrashes(readStrace(traces.file("trace"), folder.path(), {}), "take.wav");
        ASSERT_EQ(report.problem, "");
        EXPECT_EQ(report.takeBytes, 5000u);
        EXPECT_DOUBLE_EQ(report.takeSeconds, 5.0);
        if (syncs) {
            EXPECT_EQ(report.violations, 0u) << report.examples.front();
            // A block, and the two syncs that count it.
            EXPECT_NEAR(report.worstMissing, 0.29, 0.011);
        } else {
            // Nothing reaches the disk for certain: an empty file, a header
            // cut short, all of the take missing.
            EXPECT_GT(report.violations, 3u);
            EXPECT_DOUBLE_EQ(report.worstMissing, 5.0);
            EXPECT_DOUBLE_EQ(report.worstUnsynced, 5.0);
        }
    }
}

TEST(Crash, APowerCutLeavesThePreviousTakeOrTheTakesPrefixLessAtMostTwoSeconds)
{
    const struct Case {
        const char* name;
        WAVEFORMATEX format;
        bool previous;      // a take is at the path before
        const char* signal; // ends the take once 3 s are in the file; none: -d 4
    } cases[] = {
        {"a fresh path, 8-bit", u8Mono11k, false, ""},
        {"over a previous take, 8-bit", u8Mono11k, true, ""},
        {"a fresh path, 16-bit", s16Stereo22k, false, ""},
        {"over a previous take, 16-bit", s16Stereo22k, true, ""},
        {"ended by SIGTERM", u8Mono16k, true, "TERM"},
        {"killed by SIGKILL", u8Mono16k, true, "KILL"},
    };
    if (Rig::run({"/bin/sh", "-c", "command -v strace"}, 10).status != 0) {
        if (Rig::inCi()) FAIL() << "CI=true, so this is no skip: strace is missing";
        GTEST_SKIP() << "the crash test needs the Debian package strace";
    }
    std::printf("%-30s %7s %10s %11s %13s\n", "case", "states", "violations", "worst loss",
                "synced only");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<char> input = Rig::pattern(c.format.nAvgBytesPerSec * 60);
        Rig rig(Rig::Paced, c.format, input);
        ORAVEL_REQUIRE_RIG(rig);
        TempDir folder, traces;
        const std::string take = folder.file("take.wav");
        if (c.previous) std::ofstream(take, std::ios::binary) << previousTake(c.format, 1);
        std::vector<std::string> command{ORAVEL_REC,
                                         "-r",
                                         std::to_string(c.format.nSamplesPerSec),
                                         "-b",
                                         std::to_string(c.format.wBitsPerSample),
                                         "-c",
                                         std::to_string(c.format.nChannels)};
        if (!*c.signal) command.insert(command.end(), {"-d", "4"});
        command.push_back(take);
        std::string output;
        const CrashReport report =
            traceAndExplore(command, take, traces.path(), c.signal,
                            WaveHeaderSize + 3 * c.format.nAvgBytesPerSec, output);
        ASSERT_EQ(report.problem, "") << output;
        std::printf("%-30s %7zu %10zu %9.2f s %11.2f s\n", c.name, report.states, report.violations,
                    report.worstMissing, report.worstUnsynced);
        std::fflush(stdout);
        EXPECT_EQ(report.violations, 0u) << [&] {
            std::string examples;
            for (const std::string& example : report.examples)
                examples += example + "\n";
            return examples;
        }();
        EXPECT_LE(report.worstMissing, MaxMissingSeconds);
        // A take of some seconds has a crash state for each of its syncs.
        EXPECT_GE(report.states, 10u);
        EXPECT_GE(report.takeSeconds, 2.5) << output;
        EXPECT_TRUE(isPrefix(takeData(take, c.format), input))
            << "the take is not the input's prefix";
    }
}

} // namespace
