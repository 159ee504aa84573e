/*
 * Tests how the recorder writes a WAV file and how a WAV header is read back. The first group
 * attaches files without capturing: WriteWaveFile writes a header for no data, copies or merges
 * streams when given them, and StopRecording or a further WriteWaveFile completes the file. The
 * second group captures from a simulated driver whose signal depends on the stream offset, so that
 * contents can be checked by position; the order there is WriteWaveFile, StartRecording, delivered
 * blocks, then the stop or failure that ends the take. The last tests feed byte strings to
 * ReadWaveHeader through memory streams.
 */
#include "WaveFile.h"
#include "EngineFixture.h"
#include "TempDir.h"
#include "TestSupport.h"
#include "runtime/MemoryStream.h"

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <mutex>

namespace
{

// Spells bytes as in the expected strings, two digits and a space each, with the last space
// dropped. Taking them as unsigned char matters: a signed 0x80 would widen to FFFFFF80 and be cut
// by the four-character buffer, which holds exactly two digits, the space and the terminator.
std::string hex(const std::string& bytes)
{
    std::string out;
    char digits[4];
    for (unsigned char c : bytes) {
        std::snprintf(digits, sizeof digits, "%02X ", c);
        out += digits;
    }
    if (!out.empty()) out.pop_back();
    return out;
}

// A pattern that takes 256 bytes to come round, since 7 and 256 share no factor. With the seeds 1
// and 100 two streams differ by 99 (modulo 256) at the same index, so a merge that swapped them
// would show.
std::vector<char> ramp(std::size_t bytes, int seed)
{
    std::vector<char> v(bytes);
    for (std::size_t i = 0; i < bytes; ++i)
        v[i] = static_cast<char>(i * 7 + seed);
    return v;
}

// Fixture for the recorder in owner->Audio1. recorder() builds the audio component on first use,
// and again once a test has deleted it, while audio() takes it as it is and so must come after
// recorder().
class WaveFile : public EngineTest
{
protected:
    TRecorder& recorder()
    {
        if (!owner->Audio1) makeAudio();
        return *owner->Audio1->Recorder;
    }
    TAudio& audio() { return *owner->Audio1; }
    TempDir dir;
    const std::string name = dir.file("take.wav");
};

TEST_F(WaveFile, HeaderAsWrittenBeforeCompletion)
{
    recorder().SetSampleRate(16000);
    recorder().WriteWaveFile(name);
    EXPECT_TRUE(recorder().ToFile);
    std::string header(44, '\0');
    recorder().FileStream()->SetPosition(0);
    // Asking for one byte more than the header shows that the file ends there: the read returns
    // 44, not 45.
    ASSERT_EQ(recorder().FileStream()->Read(header.data(), 45), 44);
    // The sizes count the data the file holds, none, before a capture may
    // put it in its name's place: not every reader opens a RIFF size of 0.
    EXPECT_EQ(hex(header),
              "52 49 46 46 24 00 00 00 57 41 56 45 66 6D 74 20 10 00 00 00 01 00 01 00 80 3E 00 "
              "00 80 3E 00 00 01 00 08 00 64 61 74 61 00 00 00 00");
    // No capture was started, and the stop completes the attached file all the same: here the bare
    // header lands at the name, whereas a capture that ends without data leaves the name alone.
    EXPECT_TRUE(recorder().StopRecording());
    EXPECT_FALSE(recorder().ToFile || recorder().FileStream());
    const std::string file = readFile(name);
    ASSERT_EQ(file.size(), 44u);
    EXPECT_EQ(le32(file, 4), 36u);
    EXPECT_EQ(le32(file, 40), 0u);
}

TEST_F(WaveFile, HeaderDescribesTheRecordersFormat)
{
    struct Case {
        TChannels channels;
        TBPS bits;
        std::uint16_t rate;
        // Channels, rate, bytes per second, block size and bits, low byte first. Stereo 16-bit at
        // 22050 makes 22050 * 4 = 88200 bytes per second, 0x15888, hence 88 58 01 00.
        const char* bytes22to35;
    } cases[] = {
        {TChannels::Mono, TBPS::_8, 11025, "01 00 11 2B 00 00 11 2B 00 00 01 00 08 00"},
        {TChannels::Mono, TBPS::_8, 22050, "01 00 22 56 00 00 22 56 00 00 01 00 08 00"},
        {TChannels::Stereo, TBPS::_16, 22050, "02 00 22 56 00 00 88 58 01 00 04 00 10 00"},
    };
    int files = 0;
    for (const Case& c : cases) {
        recorder().SetChannels(c.channels);
        recorder().SetBitsPerSample(c.bits);
        recorder().SetSampleRate(c.rate);
        const std::string first = dir.file(std::to_string(++files) + ".wav");
        recorder().WriteWaveFile(first);
        // Without a format record the same header comes from the settings.
        recorder().FreeBuffers();
        const std::string second = dir.file(std::to_string(++files) + ".wav");
        recorder().WriteWaveFile(second);
        recorder().CompleteWaveFile();
        EXPECT_EQ(hex(readFile(first).substr(22, 14)), c.bytes22to35);
        EXPECT_EQ(hex(readFile(second).substr(22, 14)), c.bytes22to35);
        recorder().AllocateBuffers();
    }
}

TEST_F(WaveFile, StreamsAtHandAreCopiedOrMerged)
{
    // Streams of equal size are interleaved sample by sample and an incomplete last sample is
    // dropped: 1201 bytes hold 600 16-bit samples, so two streams make 2400 bytes. When the sizes
    // differ, the left stream alone is copied. The cases over MergeStagingSize take the merge past
    // one piece and leave a remainder.
    struct Case {
        const char* what;
        TChannels channels;
        TBPS bits;
        std::size_t left, right; // sizes; right 0 = none
        std::size_t dataSize;
    } cases[] = {
        {"copy", TChannels::Mono, TBPS::_8, 1000, 0, 1000},
        {"odd copy", TChannels::Mono, TBPS::_8, 1001, 0, 1001},
        {"8-bit merge", TChannels::Stereo, TBPS::_8, 1200, 1200, 2400},
        {"16-bit merge", TChannels::Stereo, TBPS::_16, 1200, 1200, 2400},
        {"16-bit merge, odd byte", TChannels::Stereo, TBPS::_16, 1201, 1201, 2400},
        {"empty merge", TChannels::Stereo, TBPS::_8, 0, 0, 0},
        {"8-bit merge over pieces", TChannels::Stereo, TBPS::_8, MergeStagingSize + 777,
         MergeStagingSize + 777, 2 * MergeStagingSize + 1554},
        {"16-bit merge over pieces", TChannels::Stereo, TBPS::_16, 2 * MergeStagingSize + 3,
         2 * MergeStagingSize + 3, 4 * MergeStagingSize + 4},
        {"sizes differ", TChannels::Mono, TBPS::_8, 300, 200, 300},
    };
    for (const Case& c : cases) {
        recorder().SetChannels(c.channels);
        recorder().SetBitsPerSample(c.bits);
        const std::vector<char> leftBytes = ramp(c.left, 1), rightBytes = ramp(c.right, 100);
        TMemoryStream left(leftBytes), right(rightBytes);
        // The copy must start at the beginning of the stream, not at the position it was left at.
        left.SetPosition(17);
        recorder().WriteWaveFile(name, &left, c.right ? &right : nullptr);
        EXPECT_FALSE(recorder().ToFile) << c.what;
        const std::string file = readFile(name);
        // Odd data is followed by a pad byte, which only the RIFF size counts.
        const std::size_t pad = c.dataSize % 2;
        // For the odd copy: 44 + 1001 + 1 = 1046 bytes in the file, 1038 in the RIFF size and 1001
        // in the data size.
        ASSERT_EQ(file.size(), 44 + c.dataSize + pad) << c.what;
        EXPECT_EQ(le32(file, 4), 36 + c.dataSize + pad) << c.what;
        EXPECT_EQ(le32(file, 40), c.dataSize) << c.what;
        if (pad) {
            EXPECT_EQ(file.back(), '\0') << c.what;
        }

        std::string expected;
        if (c.right && c.right == c.left) {
            const std::size_t sample = c.bits == TBPS::_16 ? 2 : 1;
            for (std::size_t f = 0; f < c.left / sample; ++f) {
                expected.append(&leftBytes[f * sample], sample);
                expected.append(&rightBytes[f * sample], sample);
            }
        } else {
            expected.assign(leftBytes.begin(), leftBytes.end());
        }
        EXPECT_EQ(file.substr(44, c.dataSize), expected) << c.what;
    }
}

TEST_F(WaveFile, EmptyNameAttachesNothingAndAnUnwritablePathRaises)
{
    recorder().WriteWaveFile("");
    EXPECT_FALSE(recorder().ToFile || recorder().FileStream());

    const std::string bad = dir.file("no/such/folder.wav");
    // When creation fails the exception carries the system's own text in Reason and a class of
    // failure in Cause, and the recorder is left with nothing attached, so the stop that follows
    // has nothing to report.
    try {
        recorder().WriteWaveFile(bad);
        FAIL() << "created " << bad;
    } catch (const EFCreateError& e) {
        EXPECT_EQ(e.Message, "Cannot create file " + bad);
        EXPECT_EQ(e.Reason, std::strerror(ENOENT));
        EXPECT_EQ(e.Cause, TFileCause::NotFound);
    }
    EXPECT_FALSE(recorder().ToFile || recorder().FileStream());
    EXPECT_TRUE(recorder().StopRecording());

    // A device that takes no data: the header is what cannot be written.
    try {
        // Opening this device succeeds and the first write fails with ENOSPC, so the error is a
        // write error and not EFCreateError.
        recorder().WriteWaveFile("/dev/full");
        FAIL() << "wrote a header to /dev/full";
    } catch (const EWriteError& e) {
        EXPECT_EQ(e.Message, "Stream write error");
        EXPECT_EQ(e.Reason, std::strerror(ENOSPC));
        EXPECT_EQ(e.Cause, TFileCause::DiskFull);
    }
    EXPECT_FALSE(recorder().ToFile || recorder().FileStream());
    // One that keeps nothing: the header's sizes cannot follow the take.
    try {
        recorder().WriteWaveFile("/dev/null");
        FAIL() << "took /dev/null for a take";
    } catch (const EFCreateError& e) {
        EXPECT_EQ(e.Reason, "the file cannot go back to its header");
        EXPECT_EQ(e.Cause, TFileCause::Other);
    }
    EXPECT_FALSE(recorder().ToFile || recorder().FileStream());
}

TEST_F(WaveFile, ShortCopyRaisesAndLeavesTheFileForTheStop)
{
    // Claims 500 bytes and holds 100, so the copy runs out of input after the file has been
    // created and attached.
    class Lying : public TMemoryStream
    {
    public:
        using TMemoryStream::TMemoryStream;
        std::int64_t Size() override { return 500; }
    } left(std::vector<char>(100, 'x'));
    EXPECT_THROW(recorder().WriteWaveFile(name, &left), EReadError);
    EXPECT_TRUE(recorder().ToFile);
    // The stop takes the data size from what the file holds, not from the 500 bytes announced, so
    // header and contents agree even after the failed copy.
    EXPECT_TRUE(recorder().StopRecording());
    const std::string file = readFile(name);
    EXPECT_EQ(le32(file, 40), file.size() - 44);
}

TEST_F(WaveFile, NewFileCompletesTheOneStillAttached)
{
    const std::string second = dir.file("second.wav");
    recorder().WriteWaveFile(name);
    recorder().WriteWaveFile(second);
    EXPECT_EQ(le32(readFile(name), 4), 36u);
    recorder().WriteWaveFile("");
    EXPECT_FALSE(recorder().ToFile);
    EXPECT_EQ(le32(readFile(second), 4), 36u);
}

// Fixture for captures from the simulated driver. With 100 samples in mono 8-bit a block is 100
// bytes, so unless a test sets otherwise the sizes are multiples of 100 plus what a stop finds in
// a partly filled block.
class CaptureToFile : public WaveFile
{
protected:
    // Keeps another writer's stream open beyond the function that made it, so that it still holds
    // the take's name when the next block arrives.
    std::unique_ptr<TFileStream> m_otherWriter;

    void SetUp() override
    {
        WaveFile::SetUp();
        sim->setSignal(signalAt);
        recorder().SetNoSamples(100);
    }
    // Each byte follows from its offset in the input, 13 times the offset modulo 256, so a lost,
    // repeated or swapped block of 100 bytes changes what is compared. signal() below gives the
    // same sequence from offset 0.
    static void signalAt(char* dst, std::size_t bytes, std::uint64_t offset)
    {
        for (std::size_t i = 0; i < bytes; ++i)
            dst[i] = static_cast<char>((offset + i) * 13);
    }
    void step()
    {
        // Counted before the delivery: the recorder may hand the buffer back at once, and a count
        // taken afterwards would wait for a return that has already happened. The return shows
        // that the recorder is done with the block.
        const int adds = sim->calls("waveInAddBuffer");
        ASSERT_TRUE(sim->deliverNextBlock());
        ASSERT_TRUE(pumpUntil([&] { return sim->calls("waveInAddBuffer") > adds; }));
    }
    static std::string signal(std::size_t bytes)
    {
        std::string s(bytes, 0);
        for (std::size_t i = 0; i < bytes; ++i)
            s[i] = static_cast<char>(i * 13);
        return s;
    }
};

TEST_F(CaptureToFile, EveryKeptBlockLandsAtOnceAndTheHeaderCountsItOnceItIsOnTheDisk)
{
    recorder().WriteWaveFile(name);
    recorder().Triggered = true;
    ASSERT_TRUE(recorder().StartRecording());
    for (std::size_t blocks = 1; blocks <= 3; ++blocks) {
        step();
        // The take takes its name once its first block is on the disk.
        if (blocks == 1) {
            ASSERT_TRUE(pumpUntil([&] { return std::filesystem::exists(name); }));
        }
        const std::string file = readFile(name);
        ASSERT_EQ(file.size(), 44 + 100 * blocks);
        EXPECT_EQ(file.substr(44), signal(100 * blocks));
        // The sizes may lag behind the data but must not run ahead of it, and the two size fields
        // have to agree at whatever moment the file is read.
        EXPECT_LE(le32(file, 40), 100 * blocks) << "sizes after block " << blocks;
        EXPECT_EQ(le32(file, 4), le32(file, 40) + 36);
    }
    const auto counted = [&] { return le32(readFile(name), 40); };
    EXPECT_TRUE(pumpUntil([&] { return counted() == 300; })) << counted();
    EXPECT_EQ(le32(readFile(name), 4), 336u);
    EXPECT_TRUE(recorder().StopRecording());
}

TEST_F(CaptureToFile, EverythingTheDeviceTookInBeforeTheStopLands)
{
    struct Case {
        const char* name;
        bool hold; // the device holds a full block until input for the next arrives
        std::function<void()> beforeStop;
        std::vector<std::uint16_t> sizes; // what OnRecord gets, in order
    } cases[] = {
        {"a stop in the middle of a block",
         false,
         [this] {
             step();
             step();
             ASSERT_TRUE(sim->deliverBytes(30));
         },
         {100, 100, 30}},
        {"a stop while a full block is held",
         true,
         [this] { ASSERT_TRUE(sim->deliverBytes(100)); },
         {100}},
        {"a stop while a full block is held and input waits in the device",
         true,
         [this] {
             // The full block stays in the device until further input starts the next one. The
             // stop has to bring out both, the held 100 bytes first and then the 30 that wait.
             ASSERT_TRUE(sim->deliverBytes(100));
             ASSERT_TRUE(sim->bufferInput(30));
         },
         {100, 30}},
        {"input the device took in but had not passed on",
         false,
         [this] {
             ASSERT_TRUE(sim->deliverBytes(100));
             ASSERT_TRUE(sim->deliverBytes(50));
             // The first 100 bytes fill one block, and the 50 plus the 120 waiting make 170: one
             // more full block and 70 bytes.
             ASSERT_TRUE(sim->bufferInput(120));
         },
         {100, 100, 70}},
        {"more input waiting in the device than the queued blocks hold",
         false,
         [this] {
             step();
             // Four and a half blocks wait here, more than the buffers queued at the stop can
             // take, so the stop has to go on collecting until 100 + 450 = 550 bytes are in.
             ASSERT_TRUE(sim->bufferInput(450));
         },
         {100, 100, 100, 100, 100, 50}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new driver for the case, installed before the old component is deleted and recorder()
        // builds its successor. SetUp applied the signal and the block size to the previous pair,
        // so both are set again.
        sim = std::make_shared<SimDriver>();
        installWaveDriver(sim);
        sim->setSignal(signalAt);
        sim->setHoldFullBlocks(c.hold);
        delete owner->Audio1;
        recorder().SetNoSamples(100);
        std::mutex mutex;
        std::vector<std::uint16_t> sizes;
        std::string reported;
        audio().OnRecord = [&](TObject*, char* lp, char*, std::uint16_t size) {
            std::lock_guard lock(mutex);
            sizes.push_back(size);
            reported.append(lp, size);
        };
        recorder().WriteWaveFile(name);
        recorder().Triggered = true;
        ASSERT_TRUE(recorder().StartRecording());
        c.beforeStop();
        EXPECT_TRUE(recorder().StopRecording());
        EXPECT_EQ(recorder().LostSamples(), 0u);
        std::size_t total = 0;
        for (std::uint16_t size : c.sizes)
            total += size;
        const std::string file = readFile(name);
        EXPECT_EQ(file.substr(44), signal(total));
        EXPECT_EQ(le32(file, 40), total);
        std::lock_guard lock(mutex);
        EXPECT_EQ(sizes, c.sizes);
        EXPECT_EQ(reported, signal(total));
    }
}

TEST_F(CaptureToFile, ThePartlyFilledBlockPassesTheTriggerAndTheSplitAsAnyBlock)
{
    // The signal rises by 13 a byte. Seven bytes reach 6 * 13 = 78, below 250, so the block is
    // dropped; in 30 bytes the ninth is 104, which passes 100, and the whole block is kept, the
    // bytes before it included. The stereo case puts 60 bytes in the file and reports 30 for each
    // channel.
    struct Case {
        const char* name;
        TChannels channels;
        bool split;
        std::uint16_t trigLevel;
        std::size_t bytes;      // in the block at the stop
        std::size_t written;    // to the file
        std::uint16_t reported; // OnRecord's count; 0 = not called
    } cases[] = {
        {"below the trigger", TChannels::Mono, false, 250, 7, 0, 0},
        {"reaching the trigger", TChannels::Mono, false, 100, 30, 30, 30},
        {"split in two channels", TChannels::Stereo, true, 0, 60, 60, 30},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        delete owner->Audio1;
        recorder().SetNoSamples(100);
        recorder().SetChannels(c.channels);
        recorder().SetSplitChannels(c.split);
        recorder().SetTrigLevel(c.trigLevel);
        std::mutex mutex;
        std::string left, right;
        std::uint16_t reported = 0;
        audio().OnRecord = [&](TObject*, char* lp, char* rp, std::uint16_t size) {
            std::lock_guard lock(mutex);
            reported = size;
            left.assign(lp, size);
            if (rp) right.assign(rp, size);
        };
        recorder().WriteWaveFile(name);
        // Leaves the decision to the trigger level, where true would accept the block whatever its
        // content.
        recorder().Triggered = false;
        ASSERT_TRUE(recorder().StartRecording());
        ASSERT_TRUE(sim->deliverBytes(c.bytes));
        EXPECT_TRUE(recorder().StopRecording());
        if (c.written == 0) {
            EXPECT_FALSE(std::filesystem::exists(name)) << "a take of nothing took the name";
        } else {
            EXPECT_EQ(readFile(name).substr(44), signal(c.written));
        }
        std::lock_guard lock(mutex);
        EXPECT_EQ(reported, c.reported);
        if (c.split) {
            const std::string interleaved = signal(c.bytes);
            // The file keeps the channels interleaved, while the callback gets the even bytes as
            // left and the odd bytes as right.
            for (std::size_t j = 0; j < c.reported; ++j) {
                EXPECT_EQ(left[j], interleaved[2 * j]);
                EXPECT_EQ(right[j], interleaved[2 * j + 1]);
            }
        }
    }
}

TEST_F(CaptureToFile, BlocksBeforeTheTriggerAreNotWritten)
{
    // One block of 10s, then one of 200s. With a trigger level of 150 the first is dropped and the
    // second opens the trigger, so it is also the first data in the file.
    std::vector<char> input(100, 10);
    input.resize(200, static_cast<char>(200));
    sim->setSignal(SimDriver::bufferSignal(input));
    recorder().WriteWaveFile(name);
    recorder().SetTrigLevel(150);
    ASSERT_TRUE(recorder().StartRecording());
    step();
    step();
    EXPECT_TRUE(recorder().StopRecording());
    EXPECT_EQ(readFile(name).substr(44), std::string(100, static_cast<char>(200)));
}

TEST_F(CaptureToFile, NothingIsAppendedOnceCompletionBegan)
{
    recorder().WriteWaveFile(name);
    recorder().Triggered = true;
    ASSERT_TRUE(recorder().StartRecording());
    step();
    // A device that neither ends its input nor resets goes on delivering.
    sim->failNext("endWaveInput", MMSYSERR_ERROR);
    sim->failNext("waveInReset", MMSYSERR_ERROR);
    // The stop reports the device's failure but still completes and detaches the file, so the
    // header is right although input keeps coming.
    EXPECT_FALSE(recorder().StopRecording());
    EXPECT_EQ(audio().LastError, "Error in waveInReset");
    EXPECT_FALSE(recorder().ToFile);
    ASSERT_TRUE(sim->deliverNextBlock()) << "the device still runs";
    // Lets the late block reach the recorder; without it the size check would pass before the
    // block had been handled.
    ProcessMessages();
    EXPECT_EQ(readFile(name).size(), 144u);
    EXPECT_TRUE(recorder().StopRecording());
}

TEST_F(CaptureToFile, AFileAtTheNameStaysUntilTheNewTakeHoldsDataAndAFailedStartLeavesItAsItWas)
{
    const std::string previous = "RIFF, an earlier take of sixteen kilobytes or so";
    const struct {
        const char* service; // none: the start succeeds
        // Calls of the service that succeed before the one that fails, so that a start is also
        // broken off after some buffers have been prepared or queued.
        int skip;
        int blocks; // delivered before the stop
    } cases[] = {
        {"waveInOpen", 0, 0},  {"waveInPrepareHeader", 2, 0}, {"waveInAddBuffer", 0, 0},
        {"waveInStart", 0, 0}, {"waveInAddBuffer", 2, 0},     {nullptr, 0, 0},
        {nullptr, 0, 1},
    };
    for (const bool existed : {true, false}) {
        for (const auto& c : cases) {
            SCOPED_TRACE(std::string(c.service ? c.service : "no failure") + " +" +
                         std::to_string(c.skip) + ", " + std::to_string(c.blocks) + " blocks" +
                         (existed ? ", a take was there" : ""));
            TempDir folder;
            const std::string take = folder.file("take.wav");
            const auto untouched = [&] {
                return existed ? readFile(take) == previous : !std::filesystem::exists(take);
            };
            if (existed) std::ofstream(take, std::ios::binary) << previous;
            recorder().WriteWaveFile(take);
            if (c.service) sim->failNext(c.service, MMSYSERR_NOMEM, 1, c.skip);
            audio().LastError.clear();
            const bool started = recorder().StartRecording();
            EXPECT_EQ(started, c.service == nullptr);
            EXPECT_EQ(recorder().ToFile.load(), started);
            EXPECT_TRUE(untouched()) << "touched before the take held data";
            for (int b = 0; b < c.blocks; ++b)
                step();
            if (c.blocks > 0) {
                // One block makes 44 + 100 = 144 bytes. The wait is needed because step() returns
                // when the buffer is back, which may be before the take has its name.
                EXPECT_TRUE(pumpUntil([&] { return readFile(take).size() == 144u; }))
                    << "the new take is not in place once it holds data";
            }
            EXPECT_TRUE(recorder().StopRecording());
            if (c.blocks > 0) {
                EXPECT_EQ(le32(readFile(take), 4), 136u);
                EXPECT_EQ(recorder().KeptFileName(), take);
                EXPECT_EQ(recorder().KeptSamples(), 100u);
            } else {
                EXPECT_TRUE(untouched());
                EXPECT_EQ(recorder().KeptFileName(), "");
                if (started) {
                    // Ending without data is no failure of the stop, which returned true above;
                    // LastError still says why no file was made.
                    EXPECT_EQ(audio().LastError,
                              "Nothing was recorded: the take ended before any input reached "
                              "it, and " +
                                  take + " stays as it was");
                }
            }
            std::size_t files = 0;
            // Counts what is in the folder, since a temporary file under another name would not
            // show in the checks on the take.
            for ([[maybe_unused]] const auto& entry :
                 std::filesystem::directory_iterator(folder.path()))
                ++files;
            EXPECT_EQ(files, existed || c.blocks > 0 ? 1u : 0u) << "a file was left behind";
            EXPECT_TRUE(recorder().StopRecording());
        }
    }
}

TEST_F(CaptureToFile, ATakeThatWouldOutgrowTheHeaderEndsAtOnceWithTheBlocksThatFit)
{
    recorder().WriteWaveFile(name);
    // A sparse file 150 bytes short of the largest data a WAV header can
    // describe stands for a take of hours.
    const std::int64_t nearLimit = WaveHeaderSize + MaxWaveDataSize - 150;
    // Leaves room for 150 bytes: the first block of 100 fits and leaves 50, so the second cannot
    // be written. The kept data is therefore MaxWaveDataSize - 50 bytes.
    ASSERT_TRUE(recorder().FileStream()->SetSize(nearLimit));
    int failures = 0;
    // Called when the take is already closed and detached, so a handler sees the recorder in its
    // final state.
    audio().OnRecordFailed = [&](TObject* sender) {
        EXPECT_EQ(sender, &recorder());
        EXPECT_FALSE(recorder().IsOpen || recorder().ToFile) << "told before the take ended";
        ++failures;
    };
    recorder().Triggered = true;
    ASSERT_TRUE(recorder().StartRecording());
    step();
    // Not step(): this block ends the take, so the wait is for the failure callback.
    ASSERT_TRUE(sim->deliverNextBlock());
    ASSERT_TRUE(pumpUntil([&] { return failures > 0; })) << "the take went on";
    EXPECT_EQ(failures, 1);
    EXPECT_FALSE(sim->hasOpenInput());
    EXPECT_EQ(audio().LastError, "Error writing wave file: a WAV file holds at most 4 GiB");
    EXPECT_EQ(recorder().FileFailure().FileName, name);
    EXPECT_EQ(recorder().FileFailure().Cause, TFileCause::TooLarge);
    EXPECT_EQ(recorder().FileFailure().Reason, "a WAV file holds at most 4 GiB");
    EXPECT_EQ(recorder().KeptFileName(), name);
    EXPECT_EQ(recorder().KeptSamples(), std::uint64_t(MaxWaveDataSize - 50));
    // The size comes from the file system and the header from a 44-byte read, since reading the
    // file whole would take about 4 GiB of memory.
    EXPECT_EQ(std::filesystem::file_size(name), std::uintmax_t(nearLimit + 100))
        << "the block that fits is kept, the next one is not written";
    std::ifstream file(name, std::ios::binary);
    std::string header(44, '\0');
    file.read(header.data(), 44);
    EXPECT_EQ(le32(header, 40), std::uint32_t(MaxWaveDataSize - 50));
    EXPECT_EQ(le32(header, 4), std::uint32_t(MaxWaveDataSize - 50 + RiffSizeOverData))
        << "RIFF size = file size - 8, unwrapped";
    EXPECT_TRUE(recorder().StopRecording()) << "nothing more to stop";
}

TEST_F(CaptureToFile, OddDataAtTheLimitStillHasRoomForItsPadByte)
{
    recorder().WriteWaveFile(name);
    // The data is one byte short of the limit and odd, so the pad byte brings the RIFF size to
    // MaxWaveDataSize + 36, the 0xFFFFFFFE checked below.
    ASSERT_TRUE(recorder().FileStream()->SetSize(WaveHeaderSize + MaxWaveDataSize - 1));
    EXPECT_TRUE(recorder().StopRecording()) << audio().LastError;
    EXPECT_EQ(std::filesystem::file_size(name), std::uintmax_t(WaveHeaderSize + MaxWaveDataSize));
    std::ifstream file(name, std::ios::binary);
    std::string header(44, '\0');
    file.read(header.data(), 44);
    EXPECT_EQ(le32(header, 40), std::uint32_t(MaxWaveDataSize - 1));
    EXPECT_EQ(le32(header, 4), 0xFFFFFFFEu) << "the pad byte counted, short of wrapping";
}

TEST_F(CaptureToFile, OddDataIsPaddedWhenTheTakeIsCompleteAndNotBefore)
{
    recorder().SetNoSamples(101);
    recorder().WriteWaveFile(name);
    recorder().Triggered = true;
    ASSERT_TRUE(recorder().StartRecording());
    step();
    // While the take grows the header describes the file as it stands once
    // on the disk, so a crash leaves a file that needs no pad byte to be read.
    std::string file;
    // The read that satisfies the wait is kept in file, so the checks below see the same state.
    // The length test comes first because le32 needs the header to be there.
    EXPECT_TRUE(pumpUntil([&] {
        file = readFile(name);
        return file.size() >= 44 && le32(file, 40) == 101u;
    }));
    ASSERT_EQ(file.size(), 44u + 101);
    EXPECT_EQ(le32(file, 4), file.size() - 8);
    step();
    ASSERT_TRUE(sim->deliverBytes(33));
    EXPECT_TRUE(recorder().StopRecording()) << audio().LastError;
    file = readFile(name);
    // Two blocks of 101 and the 33 bytes of the third make 235, so the file has 44 + 235 + 1 = 280
    // bytes and a RIFF size of 272.
    ASSERT_EQ(file.size(), 44u + 235 + 1);
    EXPECT_EQ(le32(file, 40), 235u) << "the data size leaves the pad byte out";
    EXPECT_EQ(le32(file, 4), file.size() - 8) << "the RIFF size counts it";
    EXPECT_EQ(file.substr(44, 235), signal(235));
    EXPECT_EQ(file.back(), '\0');
}

TEST_F(CaptureToFile, ATakeThatCannotStayAtItsNameEndsAtOnceAndIsSavedWhereItCan)
{
    const std::string other = "RIFF, another program's file";
    const std::string gone = "the file was deleted, moved or replaced while it was written";
    struct Case {
        const char* name;
        int blocksBefore; // delivered, and the take at its name, before the fault
        std::function<void(const std::string& take)> fault;
        std::string error; // after "Error writing wave file: " or "Cannot create file TAKE: "
        TFileCause cause;
        // The take goes to take-2.wav where its name is occupied and must not be overwritten; a
        // name that is free again gets the whole take back.
        const char* keptAs; // in the take's folder; none: nowhere
        const char* atName; // what the name holds at the end: "take", "other" or none
    } cases[] = {
        {"the folder removed before the first block", 0,
         [](const std::string& take) {
             std::filesystem::remove_all(std::filesystem::path(take).parent_path());
         },
         std::strerror(ENOENT), TFileCause::NotFound, nullptr, nullptr},
        {"another writer takes the free name first", 0,
         [this](const std::string& take) {
             m_otherWriter = std::make_unique<TFileStream>(take);
             ASSERT_TRUE(m_otherWriter->Commit());
         },
         "the file is in use by another program", TFileCause::InUse, "take-2.wav", nullptr},
        {"the file deleted", 1, [](const std::string& take) { std::filesystem::remove(take); },
         gone, TFileCause::Gone, "take.wav", "take"},
        {"the file moved away", 1,
         [](const std::string& take) { std::filesystem::rename(take, take + ".moved"); }, gone,
         TFileCause::Gone, "take.wav", "take"},
        {"the file replaced", 1,
         [&other](const std::string& take) {
             std::ofstream(take + ".other", std::ios::binary) << other;
             std::filesystem::rename(take + ".other", take);
         },
         gone, TFileCause::Gone, "take-2.wav", "other"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        delete owner->Audio1;
        recorder().SetNoSamples(100);
        int failures = 0;
        audio().OnRecordFailed = [&](TObject*) { ++failures; };
        TempDir folder;
        const std::string take = folder.file("take.wav");
        recorder().WriteWaveFile(take);
        recorder().Triggered = true;
        ASSERT_TRUE(recorder().StartRecording());
        for (int b = 0; b < c.blocksBefore; ++b)
            step();
        if (c.blocksBefore > 0) {
            // The faults that delete, move or replace the file need it at its name first.
            ASSERT_TRUE(pumpUntil([&] { return readFile(take).size() == 144; }));
        }
        c.fault(take);
        const int adds = sim->calls("waveInAddBuffer");
        ASSERT_TRUE(sim->deliverNextBlock());
        ASSERT_TRUE(pumpUntil([&] { return failures > 0; })) << "the take went on";
        EXPECT_GT(sim->calls("waveInAddBuffer"), adds);
        EXPECT_EQ(failures, 1);
        EXPECT_FALSE(recorder().IsOpen || recorder().ToFile || sim->hasOpenInput());
        // A file lost after it took its name is a write error; a name that could not be taken in
        // the first place is a creation error, and the message then gives the path.
        EXPECT_EQ(audio().LastError,
                  (c.cause == TFileCause::Gone ? "Error writing wave file: "
                                               : "Cannot create file " + take + ": ") +
                      c.error);
        EXPECT_EQ(recorder().FileFailure().FileName, take);
        EXPECT_EQ(recorder().FileFailure().Cause, c.cause);
        // The block that brought the fault to light counts too: with one block before it, 200
        // bytes are saved.
        const std::size_t held = 100u * (c.blocksBefore + 1);
        if (c.keptAs) {
            const std::string kept = folder.file(c.keptAs);
            EXPECT_EQ(recorder().KeptFileName(), kept);
            EXPECT_EQ(recorder().KeptSamples(), held);
            const std::string file = readFile(kept);
            ASSERT_EQ(file.size(), 44 + held);
            EXPECT_EQ(le32(file, 40), held);
            EXPECT_EQ(le32(file, 4), held + 36);
            EXPECT_EQ(file.substr(44), signal(held));
        } else {
            EXPECT_EQ(recorder().KeptFileName(), "");
            EXPECT_EQ(recorder().KeptSamples(), 0u);
        }
        if (c.atName && std::string(c.atName) == "other") {
            EXPECT_EQ(readFile(take), other) << "the file put in the take's place was touched";
        } else if (!c.atName && c.cause != TFileCause::InUse) {
            EXPECT_FALSE(std::filesystem::exists(take));
        }
        if (std::filesystem::exists(take + ".moved")) {
            EXPECT_EQ(readFile(take + ".moved"), readFile(take)) << "the moved take is complete";
        }
        m_otherWriter.reset();
    }

    // A start that fails for the device is no file's failure.
    sim->failNext("waveInOpen", MMSYSERR_ALLOCATED);
    EXPECT_FALSE(recorder().StartRecording());
    // The last case left TFileCause::Gone behind, so None shows that a start clears the earlier
    // failure even when it fails itself.
    EXPECT_EQ(recorder().FileFailure().Cause, TFileCause::None);
}

TEST_F(CaptureToFile, AStartWhileCapturingStopsTheTakeAndCompletesIt)
{
    recorder().WriteWaveFile(name);
    recorder().Triggered = true;
    ASSERT_TRUE(recorder().StartRecording());
    for (int b = 0; b < 3; ++b)
        step();
    // The second start ends the running take instead of adding to it: it returns false, and the
    // three blocks are completed as by a stop.
    EXPECT_FALSE(recorder().StartRecording()) << "a block the driver holds was handed over";
    EXPECT_FALSE(recorder().IsOpen || recorder().ToFile || sim->hasOpenInput());
    const std::string file = readFile(name);
    ASSERT_EQ(file.size(), 344u);
    EXPECT_EQ(le32(file, 40), 300u) << "the take was not completed";
    EXPECT_EQ(le32(file, 4), 336u);
    EXPECT_EQ(file.substr(44), signal(300));
    EXPECT_EQ(recorder().KeptFileName(), name);
}

TEST_F(CaptureToFile, ACompletionNeverWritesASizeThatWouldWrap)
{
    recorder().WriteWaveFile(name);
    // The data size would come out as 20 - 44 = -24, which an unsigned 32-bit field holds as
    // 4294967272. The completion has to refuse and leave the sizes as they are; bytes 4 to 7 still
    // lie within the 20 that remain.
    ASSERT_TRUE(recorder().FileStream()->SetSize(20)) << "the header was cut short";
    EXPECT_FALSE(recorder().StopRecording());
    EXPECT_EQ(audio().LastError, "Error completing wave file: the file is shorter than its header");
    EXPECT_EQ(recorder().FileFailure().Cause, TFileCause::Other);
    EXPECT_FALSE(recorder().ToFile);
    const std::string file = readFile(name);
    ASSERT_EQ(file.size(), 20u);
    EXPECT_EQ(le32(file, 4), 36u) << "the RIFF size is as it was, for no data";
}

TEST_F(CaptureToFile, DestroyingTheComponentCompletesTheTake)
{
    recorder().WriteWaveFile(name);
    recorder().Triggered = true;
    ASSERT_TRUE(recorder().StartRecording());
    step();
    // Destroys the component in mid-take with no stop called. The header still has to be completed
    // on the way: 144 - 8 = 136.
    QueryEndSession();
    EXPECT_EQ(owner->Audio1, nullptr);
    const std::string file = readFile(name);
    EXPECT_EQ(le32(file, 4), file.size() - 8);
    EXPECT_EQ(file.size(), 144u);
}

// What follows a format tag in the GUID of an extensible format's sub-format.
const std::string subFormatTail("\0\0\0\0\x10\0\x80\0\0\xaa\0\x38\x9b\x71", 14);

TEST(WaveHeaderReader, FindsTheFormatAndTheDataPastOtherChunks)
{
    const WAVEFORMATEX stereo16{WAVE_FORMAT_PCM, 2, 22050, 88200, 4, 16, 0};
    const std::string fmt =
        le(1, 2) + le(2, 2) + le(22050, 4) + le(88200, 4) + le(4, 2) + le(16, 2);
    // WAVE_FORMAT_EXTENSIBLE whose sub-format is PCM.
    const std::string extensible =
        le(0xFFFE, 2) + fmt.substr(2) + le(22, 2) + le(16, 2) + le(3, 4) + le(1, 2) + subFormatTail;
    // The 40-byte extensible format ends in a GUID whose first two bytes are the real format tag.
    // The odd LIST chunk has a pad byte after its 3 bytes, which the reader must skip to find the
    // next chunk.
    struct Case {
        const char* name;
        std::string chunks;
    } cases[] = {
        {"plain", "fmt " + le(16, 4) + fmt},
        {"extensible", "fmt " + le(40, 4) + extensible},
        {"odd chunk first",
         "LIST" + le(3, 4) + "abc" + std::string(1, '\0') + "fmt " + le(18, 4) + fmt + le(0, 2)},
    };
    for (const Case& c : cases) {
        // The RIFF size is 0 here and the file is still accepted, so the reader does not depend on
        // that field.
        const std::string file =
            "RIFF" + le(0, 4) + "WAVE" + c.chunks + "data" + le(6, 4) + "123456";
        TMemoryStream stream(std::vector<char>(file.begin(), file.end()));
        WAVEFORMATEX format{};
        EXPECT_EQ(ReadWaveHeader(stream, format), 6u) << c.name;
        // Compares the whole structure: the extensible form must come back as plain PCM, with the
        // PCM tag and a cbSize of 0.
        EXPECT_EQ(std::memcmp(&format, &stereo16, sizeof format), 0) << c.name;
        char first = 0;
        stream.Read(&first, 1);
        EXPECT_EQ(first, '1') << c.name;
    }

    // What the writer writes, the reader reads: while a take grows, and
    // complete, with the pad byte after odd data.
    for (const bool complete : {false, true}) {
        TMemoryStream written;
        WriteWaveHeader(written, stereo16);
        written.WriteBuffer("abcde", 5);
        EXPECT_TRUE(complete ? WriteWaveEnd(written, 5) : WriteWaveSizes(written, 5));
        // The bool adds the pad byte: 44 + 5 = 49 bytes while growing, 50 when complete, with RIFF
        // sizes of 41 and 42.
        EXPECT_EQ(written.Size(), WaveHeaderSize + 5 + complete);
        EXPECT_EQ(le32(written.Bytes(), 4), written.Size() - 8);
        written.SetPosition(0);
        WAVEFORMATEX format{};
        EXPECT_EQ(ReadWaveHeader(written, format), 5u) << complete;
        EXPECT_EQ(written.Position(), WaveHeaderSize);
    }
}

TEST(WaveHeaderReader, RefusesWhatIsNotAWholePcmWavFileWithAClearError)
{
    const std::string fmt = le(1, 2) + le(1, 2) + le(16000, 4) + le(16000, 4) + le(1, 2) + le(8, 2);
    const std::string fmtChunk = "fmt " + le(16, 4) + fmt;
    const std::string riff = "RIFF" + le(0, 4) + "WAVE";
    // Inputs that break off or go wrong at one point, with the exact message that names it. In the
    // block case mono 8-bit needs a block size of 1 and the format says 2; in the case of too
    // little data 10 bytes are described and 3 are present.
    struct Case {
        const char* name;
        std::string bytes;
        std::string message;
    } const cases[] = {
        {"nothing", "", "not a WAV file"},
        {"another RIFF form", "RIFF" + le(0, 4) + "AVI " + fmtChunk, "not a WAV file"},
        {"no chunks", riff, "truncated WAV file: it has no format"},
        {"data first", riff + "data" + le(1, 4) + "x" + fmtChunk,
         "not a WAV file: its data precedes its format"},
        {"a short format", riff + "fmt " + le(14, 4) + fmt.substr(0, 14),
         "not a WAV file: its format is too short"},
        {"a format cut off", riff + "fmt " + le(16, 4) + fmt.substr(0, 10),
         "truncated WAV file: its header ends early"},
        {"floating point", riff + "fmt " + le(16, 4) + le(3, 2) + fmt.substr(2),
         "not PCM: the WAV file's format tag is 3"},
        {"extensible floating point",
         riff + "fmt " + le(40, 4) + le(0xFFFE, 2) + fmt.substr(2) + le(22, 2) + le(8, 2) +
             le(4, 4) + le(3, 2) + subFormatTail,
         "not PCM: the WAV file's format tag is 3"},
        {"a block that does not fit its samples",
         riff + "fmt " + le(16, 4) + fmt.substr(0, 12) + le(2, 2) + le(8, 2),
         "not a WAV file: its format does not add up"},
        {"no channels", riff + "fmt " + le(16, 4) + le(1, 2) + le(0, 2) + fmt.substr(4),
         "not a WAV file: its format does not add up"},
        {"no data", riff + fmtChunk, "truncated WAV file: it has no data"},
        {"less data than described", riff + fmtChunk + "data" + le(10, 4) + "abc",
         "truncated WAV file: its header describes 10 bytes of data, it holds 3"},
        {"a chunk beyond the file", riff + "LIST" + le(100, 4) + "abc" + fmtChunk,
         "truncated WAV file: a chunk ends beyond the file"},
        // Padded to an even size, 4 GiB - 1 is 4 GiB: it must not wrap to 0
        // and have the chunk's contents read as chunks.
        {"the largest odd chunk",
         riff + "LIST" + le(0xFFFFFFFF, 4) + fmtChunk + "data" + le(1, 4) + "x",
         "truncated WAV file: a chunk ends beyond the file"},
    };
    for (const Case& c : cases) {
        TMemoryStream stream(std::vector<char>(c.bytes.begin(), c.bytes.end()));
        WAVEFORMATEX format{};
        try {
            ReadWaveHeader(stream, format);
            ADD_FAILURE() << c.name << ": read as a WAV file";
        } catch (const EWaveFormatError& error) {
            EXPECT_EQ(error.Message, c.message) << c.name;
        }
    }

    // Data cut short still gives its format and where it starts, for a
    // player that plays what is there.
    const std::string cut = riff + fmtChunk + "data" + le(10, 4) + "abc";
    TMemoryStream stream(std::vector<char>(cut.begin(), cut.end()));
    WAVEFORMATEX format{};
    try {
        ReadWaveHeader(stream, format);
        ADD_FAILURE() << "read as a whole WAV file";
    } catch (const EWaveTruncatedError& error) {
        // The same bytes as in "less data than described" above, caught here by the narrower type.
        // Held gives the bytes present, the stream stands at the first of them, 47 - 3 = 44, and
        // the format has been filled in before the throw.
        EXPECT_EQ(error.Held, 3u);
        EXPECT_EQ(stream.Position(), std::int64_t(cut.size() - 3));
        EXPECT_EQ(format.wFormatTag, WAVE_FORMAT_PCM);
        EXPECT_NE(format.nBlockAlign, 0);
    }
}

} // namespace
