// The capture path at full speed on simulated input: each block goes through
// the device callback, the posted message and the hand-over back to the
// driver, with the trigger armed (every block scanned, none passing) or not.

#include "Audio.h"
#include "posix/EventLoop.h"
#include "sim/SimDriver.h"

#include <benchmark/benchmark.h>

namespace
{

void capture(benchmark::State& state)
{
    const bool armed = state.range(0) != 0;
    auto sim = std::make_shared<SimDriver>();
    sim->setPacing(SimDriver::Pacing::FullSpeed);
    auto previous = installWaveDriver(sim);
    {
        TAudio audio(nullptr);
        TRecorder& recorder = *audio.Recorder;
        recorder.SetTrigLevel(armed ? 255 : 0);
        recorder.Triggered = !armed;
        if (!recorder.StartRecording()) state.SkipWithError(audio.LastError.c_str());
        std::uint64_t start = sim->returnedBlocks();
        for (auto _ : state) {
            const std::uint64_t target = sim->returnedBlocks() + 100;
            while (sim->returnedBlocks() < target)
                EventLoop::instance().processFor(std::chrono::milliseconds(-1));
        }
        const auto blocks = sim->returnedBlocks() - start;
        state.counters["blocks/s"] =
            benchmark::Counter(static_cast<double>(blocks), benchmark::Counter::kIsRate);
        state.counters["MB/s"] = benchmark::Counter(static_cast<double>(blocks) * 8192 / 1e6,
                                                    benchmark::Counter::kIsRate);
        recorder.StopRecording();
    }
    installWaveDriver(previous);
}
BENCHMARK(capture)->ArgName("armed")->Arg(0)->Arg(1)->UseRealTime()->Unit(benchmark::kMillisecond);

} // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
