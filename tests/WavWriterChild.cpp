// A recorder writing a WAV file in a process of its own, for tests that kill
// it or hold it to a file size limit (WavFaultTest.cpp).
//
//   wav_writer_child crash PATH BLOCKS   records BLOCKS blocks, waits until the
//                                        take holds its name, prints "ready"
//                                        and waits to be killed
//   wav_writer_child limit PATH BYTES    records under RLIMIT_FSIZE = BYTES
//                                        until a block does not fit, which
//                                        ends the take at once; prints
//                                        "broke", LastError and the file's
//                                        failure (its cause's number and its
//                                        file)
//
// 8-bit mono at 16000 Hz, blocks of 4096 bytes; byte k of the take is
// (k * 131) ^ (k >> 8). Prints "block N DATA" after block N (from 1) with
// the data the take's file holds then (once the take broke, what it kept).

#include "Audio.h"
#include "posix/EventLoop.h"
#include "sim/SimDriver.h"

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

namespace
{

constexpr std::uint16_t blockBytes = 4096;

void takeSignal(char* dst, std::size_t bytes, std::uint64_t offset)
{
    for (std::size_t i = 0; i < bytes; ++i) {
        const std::uint64_t k = offset + i;
        dst[i] = static_cast<char>((k * 131) ^ (k >> 8));
    }
}

bool pumpUntil(const std::function<bool()>& done)
{
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        EventLoop::instance().processFor(std::chrono::milliseconds(10));
    }
    return true;
}

bool exists(const std::string& path)
{
    struct stat info {
    };
    return ::stat(path.c_str(), &info) == 0;
}

int fail(const std::string& why)
{
    std::fprintf(stderr, "wav_writer_child: %s\n", why.c_str());
    return 2;
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 4) return fail("usage: wav_writer_child crash|limit PATH N");
    const std::string mode = argv[1];
    const std::string path = argv[2];
    const long long n = std::atoll(argv[3]);
    if ((mode != "crash" && mode != "limit") || n <= 0) return fail("bad arguments");

    if (mode == "limit") {
        // Without SIG_IGN the kernel kills the process instead of failing the write.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{static_cast<rlim_t>(n), static_cast<rlim_t>(n)};
        if (::setrlimit(RLIMIT_FSIZE, &limit) != 0) return fail("setrlimit failed");
    }

    auto sim = std::make_shared<SimDriver>();
    sim->setSignal(takeSignal);
    installWaveDriver(sim);
    {
        TAudio audio(nullptr);
        TRecorder& recorder = *audio.Recorder;
        recorder.SetSampleRate(16000);
        recorder.SetNoSamples(blockBytes);
        try {
            recorder.WriteWaveFile(path);
        } catch (const EStreamError& e) {
            return fail(e.Message);
        }
        bool broke = false;
        audio.OnRecordFailed = [&](TObject*) { broke = true; };
        recorder.Triggered = true;
        if (!recorder.StartRecording()) return fail(audio.LastError);

        // Enough blocks to run past any limit given.
        const long long blocks = mode == "crash" ? n : n / blockBytes + 3;
        for (long long b = 1; b <= blocks && !broke; ++b) {
            const int adds = sim->calls("waveInAddBuffer");
            if (!sim->deliverNextBlock()) return fail("the device took no block");
            // The re-queue is posted after the append, so the file is done with the block.
            if (!pumpUntil([&] { return sim->calls("waveInAddBuffer") > adds || broke; }))
                return fail("no re-queue");
            const std::uint64_t data = broke ? recorder.KeptSamples() : recorder.FileDataSize();
            std::printf("block %lld %llu\n", b, static_cast<unsigned long long>(data));
            std::fflush(stdout);
        }
        if (mode == "crash") {
            if (!pumpUntil([&] { return exists(path); })) return fail("the take took no name");
            std::printf("ready\n");
            std::fflush(stdout);
            for (;;)
                ::pause();
        }
        if (!broke) return fail("the take went on past the limit");
        const TFileFailure& failure = recorder.FileFailure();
        std::printf("broke\nerror %s\nfile failure %d %s\n", audio.LastError.c_str(),
                    static_cast<int>(failure.Cause), failure.FileName.c_str());
        std::fflush(stdout);
    }
    installWaveDriver(nullptr);
    return 0;
}
