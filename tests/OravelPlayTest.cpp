// oravel-play as a user runs it: a real process on the ALSA rig, judged by
// its output, its exit status and what reaches the rig's output file.

#include "RigFixture.h"
#include "TestSupport.h"
#include "ToolCases.h"
#include "WaveFile.h"
#include "runtime/FileStream.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sys/stat.h>

namespace
{

// Builds WAV files, whole or damaged, in the rig's home, runs the player on them and compares its
// status, messages and output bytes with what each file should give. writeWav makes the files and
// play starts the tool under a time limit; two tests go through /bin/sh instead, to send a signal
// or to time the output. Unpaced rigs serve the tests of bytes and messages, paced ones those
// where time counts. The rig must exist and pass ORAVEL_REQUIRE_RIG before a file is written into
// its home. In mono16k a byte is a sample, so 16000 bytes last one second.
const WAVEFORMATEX mono16k{WAVE_FORMAT_PCM, 1, 16000, 16000, 1, 8, 0};

// A WAV file of `data`; `patch` then changes its bytes as they stand.
std::string writeWav(const std::string& path, const std::vector<char>& data,
                     const std::function<void(TFileStream&)>& patch = {},
                     const WAVEFORMATEX& format = mono16k)
{
    TFileStream file(path);
    WriteWaveHeader(file, format);
    file.WriteBuffer(data.data(), static_cast<std::int64_t>(data.size()));
    // The sizes go in before the patch runs, so a patch that cuts the file leaves a header that
    // still promises the full data.
    WriteWaveSizes(file, static_cast<std::uint32_t>(data.size()));
    if (patch) patch(file);
    EXPECT_TRUE(file.Commit());
    return path;
}

// Puts the program's path in front of `args` and runs it without a shell, so paths need no
// quoting. A run that outlasts `seconds` is reported through timedOut.
Rig::Outcome play(const std::vector<std::string>& args, int seconds = 60)
{
    std::vector<std::string> command{ORAVEL_PLAY};
    command.insert(command.end(), args.begin(), args.end());
    return Rig::run(command, seconds);
}

TEST(OravelPlay, PlaysAWavFileWithItsReplaysIntoTheOutput)
{
    Rig rig(Rig::Unpaced, mono16k, Rig::pattern(16));
    ORAVEL_REQUIRE_RIG(rig);
    // 16123 bytes make one full block of 8192 and a short one of 7931.
    const std::vector<char> data = Rig::pattern(16000 + 123);
    const std::string wav = writeWav(rig.home() + "/take.wav", data);

    // "-n 1" asks for one replay after the first pass, so two passes and four blocks in all.
    const Rig::Outcome run = play({"-n", "1", wav});
    ASSERT_FALSE(run.timedOut);
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_NE(run.output.find("block 1 played\n"), std::string::npos) << run.output;
    // 8192-byte blocks: 2 per pass.
    EXPECT_NE(run.output.find("block 4 played\n"), std::string::npos) << run.output;
    // A fifth block would mean a third pass.
    EXPECT_EQ(run.output.find("block 5"), std::string::npos) << run.output;
    // The passes must follow each other with no padding after the short block: 2 * 16123 = 32246
    // bytes.
    std::vector<char> twice = data;
    twice.insert(twice.end(), data.begin(), data.end());
    EXPECT_TRUE(readFile<std::vector<char>>(rig.outputPath()) == twice);
}

TEST(OravelPlay, SigtermStopsItCleanly)
{
    Rig rig(Rig::Paced, mono16k, Rig::pattern(16));
    ORAVEL_REQUIRE_RIG(rig);
    // The file lasts 30 s and the run may take 20, so a player that ignored the signal until its
    // end would time out.
    const std::string wav = writeWav(rig.home() + "/long.wav", Rig::pattern(16000 * 30));
    // Stops it once it has played a block, as a session end would; the
    // outer timeout bounds the wait, well short of the file's 30 s.
    const char* const script = R"(
        out=$HOME/play.out
        : >"$out" # before grep looks: it would complain into the output
        "$1" "$2" >"$out" 2>&1 &
        pid=$!
        until grep -q 'block 1 played' "$out"; do
            kill -0 $pid 2>/dev/null || { cat "$out"; exit 3; }
            sleep 0.05
        done
        kill -TERM $pid
        wait $pid
        echo "status=$?"
        cat "$out"
    )";
    // The word "sh" becomes $0, which leaves the player as $1 and the file as $2.
    const Rig::Outcome run = Rig::run({"/bin/sh", "-c", script, "sh", ORAVEL_PLAY, wav}, 20);
    ASSERT_FALSE(run.timedOut) << "the stop does not wait for the end";
    // This is the script's own status: 0 from its last cat, or 3 if the player ended before it had
    // played a block.
    ASSERT_EQ(run.status, 0) << run.output;
    // 143 is 128 + 15, the shell's way to report a death by SIGTERM. The script prints it ahead of
    // the player's output, so it must come first.
    EXPECT_EQ(run.output.rfind("status=143\n", 0), 0u) << run.output;
}

TEST(OravelPlay, EndsWithinASecondOfTheSoundsEnd)
{
    Rig rig(Rig::Paced, mono16k, Rig::pattern(16));
    ORAVEL_REQUIRE_RIG(rig);
    // Ten blocks, the last one short.
    const std::size_t bytes = 9 * 8192 + 5000;
    const std::string wav = writeWav(rig.home() + "/take.wav", Rig::pattern(bytes));
    // The shell stamps each line of output as it comes, and the end.
    const char* const script = R"(
        "$1" "$2" 2>&1 | while read -r line; do echo "$(date +%s%N) $line"; done
        echo "$(date +%s%N) end"
    )";
    // The "end" line is stamped once the pipeline is over, which takes the player's exit. The
    // status is that of this last echo, not the player's.
    const Rig::Outcome run = Rig::run({"/bin/sh", "-c", script, "sh", ORAVEL_PLAY, wav}, 40);
    ASSERT_FALSE(run.timedOut);
    ASSERT_EQ(run.status, 0) << run.output;
    // Finds the line that ends in `what`, goes back to its start and reads the nanoseconds there
    // as seconds; stod stops at the space after the number. Gives -1 if there is no such line,
    // which the check of `first` below catches.
    const auto stamp = [&](const std::string& what) {
        const std::size_t at = run.output.find(" " + what + "\n");
        if (at == std::string::npos) return -1.0;
        const std::size_t line = run.output.rfind('\n', at);
        return std::stod(run.output.substr(line == std::string::npos ? 0 : line + 1)) / 1e9;
    };
    const double first = stamp("block 1 played");
    const double end = stamp("end");
    ASSERT_GT(first, 0) << run.output;
    ASSERT_NE(run.output.find(" block 10 played\n"), std::string::npos) << run.output;
    // The first block is heard by then; the other 9 * 8192 - 8192 + 5000
    // bytes take their time at 16000 a second.
    const double soundEnds = first + double(bytes - 8192) / 16000;
    EXPECT_LT(end - soundEnds, 1.0) << run.output;
    EXPECT_GT(end - soundEnds, -0.3) << "ended before its sound: " << run.output;
}

TEST(OravelPlay, SaysWhatItCannotPlayAndWhy)
{
    Rig rig(Rig::Unpaced, mono16k, Rig::pattern(16));
    ORAVEL_REQUIRE_RIG(rig);
    const std::string dir = rig.home();
    // The temporary stream closes at the end of this statement, so the text is on the disk before
    // the player looks.
    std::ofstream(dir + "/notes.wav") << "this is no sound\n";
    const std::vector<char> data(1000, 5);
    // The derived fields agree with the sample size, 3 bytes a frame here and 8 in stereo32, so
    // the bit depth is the only thing to refuse.
    const WAVEFORMATEX mono24{WAVE_FORMAT_PCM, 1, 16000, 48000, 3, 24, 0};
    const WAVEFORMATEX stereo32{WAVE_FORMAT_PCM, 2, 16000, 128000, 8, 32, 0};
    struct Case {
        std::vector<std::string> args;
        int status;
        // The message's line, from its start.
        std::string message;
    } cases[] = {
        {{dir + "/missing.wav"}, 1, "cannot open " + dir + "/missing.wav: No such file"},
        {{dir}, 1, "cannot open " + dir + ": Is a directory"},
        {{dir + "/notes.wav"}, 1, dir + "/notes.wav: not a WAV file"},
        {{writeWav(dir + "/float.wav", data,
                   [](TFileStream& f) {
                       // The format tag sits at byte 20, after the 12-byte RIFF header and the
                       // 8-byte head of the "fmt " chunk. It is little-endian, so {3, 0} reads as
                       // 3.
                       f.SetPosition(20);
                       const char tag[2] = {3, 0};
                       f.WriteBuffer(tag, 2);
                   })},
         1,
         dir + "/float.wav: not PCM: the WAV file's format tag is 3"},
        {{writeWav(dir + "/24.wav", data, {}, mono24)},
         1,
         dir + "/24.wav: 24-bit samples; only 8- and 16-bit PCM plays"},
        {{writeWav(dir + "/32.wav", data, {}, stereo32)},
         1,
         dir + "/32.wav: 32-bit samples; only 8- and 16-bit PCM plays"},
        {{writeWav(dir + "/header.wav", data, [](TFileStream& f) { f.SetSize(30); })},
         1,
         dir + "/header.wav: truncated WAV file: its header ends early"},
        // The header's rate is 32 bits wide, the writer's 16.
        {{writeWav(dir + "/96k.wav", data,
                   [](TFileStream& f) {
                       // The sample rate is the four bytes from 24 on, low byte first: 0x00017700
                       // is 96000.
                       f.SetPosition(24);
                       const char rate[4] = {0x00, 0x77, 0x01, 0x00};
                       f.WriteBuffer(rate, 4);
                   })},
         1,
         dir + "/96k.wav: 96000 samples per second; only 1 to 65535 play"},
        {{writeWav(dir + "/empty.wav", {})}, 0, dir + "/empty.wav holds no sound"},
    };
    // The files were written while the table was built. An empty sound is the one case that ends
    // with status 0, yet it gets a message too.
    for (const Case& c : cases) {
        const Rig::Outcome run = play(c.args, 20);
        EXPECT_EQ(run.status, c.status) << c.message << "\n" << run.output;
        EXPECT_EQ(run.output.rfind("oravel-play: " + c.message, 0), 0u) << run.output;
        EXPECT_EQ(run.output.find(" played\n"), std::string::npos);
    }
    // The cases share one rig, so a single look at the end covers them together.
    EXPECT_TRUE(readFile(rig.outputPath()).empty()) << "nothing reached the device";
}

TEST(OravelPlay, BadCommandLinesExitWith2AndSayWhy)
{
    // No rig is set up here: a bad command line has to be refused without a device.
    const auto run = [](const std::vector<std::string>& args) { return play(args, 10); };
    expectRefused("oravel-play", playCommandLines, run);
    expectHelpAndVersion("oravel-play", run);
}

TEST(OravelPlay, PlaysWhatATruncatedFileHoldsWithAWarning)
{
    Rig rig(Rig::Unpaced, mono16k, Rig::pattern(16));
    ORAVEL_REQUIRE_RIG(rig);
    const std::vector<char> data = Rig::pattern(10000);
    // Its header promises 10000 bytes; 6000 are there. Named "-cut.wav",
    // it is played after "--".
    const std::string wav =
        writeWav(rig.home() + "/-cut.wav", data, [](TFileStream& f) { f.SetSize(44 + 6000); });
    const Rig::Outcome run = play({"--", wav});
    ASSERT_FALSE(run.timedOut);
    // A truncated file is a warning, not a failure: the status stays 0.
    EXPECT_EQ(run.status, 0) << run.output;
    EXPECT_EQ(run.output.rfind("oravel-play: " + wav +
                                   ": truncated WAV file: its header describes 10000 bytes of "
                                   "data, it holds 6000; playing those\n",
                               0),
              0u)
        << run.output;
    EXPECT_TRUE(readFile<std::vector<char>>(rig.outputPath()) ==
                std::vector<char>(data.begin(), data.begin() + 6000));
}

// What a WAV file may hold at its edges, from the fuzz corpus of the header
// reader, and files that are no WAV file yet: each plays whole, or is
// refused at once with the one line that says what it is, before any sound.
TEST(OravelPlay, TellsEachOddFileForWhatItIs)
{
    Rig rig(Rig::Unpaced, mono16k, Rig::pattern(16));
    ORAVEL_REQUIRE_RIG(rig);
    const std::string corpus = ORAVEL_WAVE_CORPUS;
    const std::string fifo = rig.home() + "/fifo";
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // What the playable ones hold.
    std::vector<char> sound(1000);
    for (std::size_t i = 0; i < sound.size(); ++i)
        sound[i] = static_cast<char>(i * 7);
    // A file of the corpus, and what is said of it when it fails.
    const auto in = [&](const std::string& name) { return corpus + "/" + name; };
    const auto fault = [&](const std::string& name, const std::string& message) {
        return "oravel-play: " + in(name) + ": " + message + "\n";
    };
    const std::string noPad =
        "malformed WAV file: its 'LIST' chunk, of odd size, lacks the pad byte after it";
    const struct {
        std::string file;
        int status;
        std::string output; // all of it
    } cases[] = {
        // A chunk of odd size (LIST, 5 bytes) and its pad byte, then the data.
        {in("odd-chunk-padded.wav"), 0, "block 1 played\n"},
        // The same without the pad byte: the data's chunk a byte early, or
        // the file's end.
        {in("odd-chunk-without-pad.wav"), 1, fault("odd-chunk-without-pad.wav", noPad)},
        {in("odd-chunk-without-pad-at-end.wav"), 1,
         fault("odd-chunk-without-pad-at-end.wav", noPad)},
        // WAVE_FORMAT_EXTENSIBLE, whose sub-format is KSDATAFORMAT_SUBTYPE_PCM.
        {in("extensible-pcm.wav"), 0, "block 1 played\n"},
        // A sub-format that starts as PCM's does and is not.
        {in("extensible-not-pcm.wav"), 1,
         fault("extensible-not-pcm.wav",
               "not PCM: the WAV file's sub-format is {ffff0001-0000-0010-8000-00aa00389b71}")},
        // 24-bit samples, and less data than the header says: refused as
        // 24-bit, with no word of playing.
        {in("cut-short-24-bit.wav"), 1,
         fault("cut-short-24-bit.wav", "24-bit samples; only 8- and 16-bit PCM plays")},
        // Nothing writes to it: refused without waiting for a writer.
        {fifo, 1, "oravel-play: cannot open " + fifo + ": not a regular file\n"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        std::filesystem::remove(rig.outputPath());
        const Rig::Outcome run = play({c.file}, 10);
        ASSERT_FALSE(run.timedOut);
        EXPECT_EQ(run.status, c.status);
        EXPECT_EQ(run.output, c.output);
        const std::vector<char> played = readFile<std::vector<char>>(rig.outputPath());
        EXPECT_TRUE(played == (c.status == 0 ? sound : std::vector<char>()))
            << played.size() << " bytes played";
    }
}

// A file that shrinks while it plays ends the sound where it ends, and says
// so: its header no longer tells what it holds.
TEST(OravelPlay, AFileThatShrinksWhileItPlaysEndsThereWithAWarning)
{
    Rig rig(Rig::Paced, mono16k, Rig::pattern(16));
    ORAVEL_REQUIRE_RIG(rig);
    const std::vector<char> data = Rig::pattern(16000 * 10);
    const std::string wav = writeWav(rig.home() + "/shrinks.wav", data);
    // Cut once the first block is heard, beyond the four blocks read by
    // then.
    const std::size_t kept = 5 * 8192 + 1000;
    const Rig::Outcome run =
        actOnceFileHolds("truncate -s " + std::to_string(44 + kept) + " " + wav, 4096,
                         rig.outputPath(), {ORAVEL_PLAY, wav}, 30);
    ASSERT_FALSE(run.timedOut) << run.output;
    EXPECT_EQ(run.output.rfind("status=1\n", 0), 0u) << run.output;
    EXPECT_NE(run.output.find("\noravel-play: " + wav + ": its sound gave out at byte " +
                              std::to_string(kept) + " of " + std::to_string(data.size()) +
                              " while it played: the file shrank, or could not be read\n"),
              std::string::npos)
        << run.output;
    const std::vector<char> played = readFile<std::vector<char>>(rig.outputPath());
    ASSERT_GE(played.size(), kept);
    EXPECT_TRUE(std::equal(data.begin(), data.begin() + kept, played.begin()))
        << "what the file kept was not played as it was";
}

} // namespace
