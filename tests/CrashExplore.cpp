// crash_explore: the crash test's explorer (CrashExplorer.h) on any program's
// take, to set what a power cut costs it beside oravel-rec's figures.
//
//   crash_explore TAKE [SIGNAL BYTES] -- COMMAND...
//
// COMMAND records to TAKE, an absolute path in a folder that holds nothing
// else but what is at TAKE before (a previous take, or nothing). With SIGNAL
// (TERM, KILL, ...) the command is sent it once TAKE holds BYTES bytes. Exits
// 0 when no crash state breaks the promise, 1 when one does, 2 on a wrong
// command line or a trace it cannot explore.

#include "CrashExplorer.h"
#include "TempDir.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

int main(int argc, char** argv)
{
    std::vector<std::string> args(argv + 1, argv + argc);
    const auto dashes = std::find(args.begin(), args.end(), std::string("--"));
    const std::size_t before = static_cast<std::size_t>(dashes - args.begin());
    if (dashes == args.end() || dashes + 1 == args.end() || (before != 1 && before != 3)) {
        std::fprintf(stderr, "usage: crash_explore TAKE [SIGNAL BYTES] -- COMMAND...\n");
        return 2;
    }
    const std::string signal = before == 3 ? args[1] : "";
    const std::size_t bytes = before == 3 ? std::strtoull(args[2].c_str(), nullptr, 10) : 0;
    TempDir traces;
    std::string output;
    const CrashReport report = traceAndExplore(std::vector<std::string>(dashes + 1, args.end()),
                                               args[0], traces.path(), signal, bytes, output);
    std::printf("%s", output.c_str());
    if (!report.problem.empty()) {
        std::fprintf(stderr, "crash_explore: %s\n", report.problem.c_str());
        return 2;
    }
    std::printf("take %.2f s (%zu bytes), %zu crash states, %zu break the promise\n"
                "worst loss %.2f s, with nothing after the last syncs %.2f s\n",
                report.takeSeconds, report.takeBytes, report.states, report.violations,
                report.worstMissing, report.worstUnsynced);
    for (const std::string& example : report.examples)
        std::printf("  %s\n", example.c_str());
    return report.violations == 0 ? 0 : 1;
}
