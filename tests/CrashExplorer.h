#pragma once
// Crash states of a take, explored from a trace of what the recording
// program did to the disk, in the manner of the published crash-consistency
// checkers (ALICE, OSDI 2014; CrashMonkey, OSDI 2018).
//
// The trace (strace's, one file per thread) gives the creations, writes with
// their offsets and bytes, truncations, syncs and renames in the take's
// folder, each with its start and its end. A power cut at time t leaves, of
// every file and of the folder, what a sync that ended before t had covered
// (the operations that ended before the sync began), plus any prefix of what
// was begun after it. Each state is judged by what it leaves at the take's
// path:
//   - nothing, where there was nothing before, or the previous take, byte for
//     byte: the whole take so far is missing;
//   - else a WAV file that reads without error, whose sizes do not point past
//     its end, whose data is an exact prefix of the take: what the take held
//     beyond it up to the cut is missing.
// A state breaks the promise when the file is none of these, or when more
// than MaxMissingSeconds of the take before the cut are missing. The take's
// clock comes from its own writes: a block written at time w holds no sound
// younger than w, so the write that came soonest after its sound is taken as
// coming at once (the sound server's latency is not counted).

#include <cstdint>
#include <map>
#include <string>
#include <vector>

constexpr double MaxMissingSeconds = 2.0;

// What one traced program did to the files of one folder.
struct CrashTrace {
    struct Op {
        enum Kind { Create, Rename, Unlink, Write, Truncate, Sync, SyncAll } kind;
        double start = 0, end = 0;
        // The file written, truncated or synced (-1: the folder), or the
        // one a Create makes.
        int file = -1;
        // Names in the folder, for Create, Rename (from, to) and Unlink.
        std::string from, to;
        std::int64_t offset = 0; // Write, Truncate (the new size)
        std::string bytes;       // Write
    };
    std::vector<Op> ops;
    // The files in the folder before the trace: name -> file, file -> bytes.
    std::map<std::string, int> names;
    std::map<int, std::string> contents;
    // Calls on the folder's files the explorer cannot follow (writev, ...).
    std::vector<std::string> unknown;
};

// Reads strace's output (-ff -ttt -T -xx -s 65536, files PREFIX.TID) for the
// folder `folder`, whose files before the trace were `before` (name ->
// bytes).
CrashTrace readStrace(const std::string& prefix, const std::string& folder,
                      const std::map<std::string, std::string>& before);

// The strace options readStrace expects, and the calls it follows.
std::vector<std::string> straceArgs(const std::string& prefix);

struct CrashReport {
    std::size_t states = 0;
    // The most of the take missing in any state, and in the states with
    // nothing after the last sync of each file and of the folder.
    double worstMissing = 0;
    double worstUnsynced = 0;
    std::size_t violations = 0;
    // The first few violations, described.
    std::vector<std::string> examples;
    // The take as its program left it: the data's bytes and seconds.
    std::size_t takeBytes = 0;
    double takeSeconds = 0;
    std::string problem; // set when the trace could not be explored
};

// Explores the crash states of `trace` for the take at `name` (a name in the
// folder).
CrashReport exploreCrashes(const CrashTrace& trace, const std::string& name);

// Runs `command`, whose take goes to `take` (an absolute path), under strace
// with its output in the folder `traces`, and explores the trace. With a
// `signal` ("TERM", "KILL"), the program is sent it once the file at `take`
// holds `bytes` bytes. `output` receives "status=N" and what it printed.
CrashReport traceAndExplore(const std::vector<std::string>& command, const std::string& take,
                            const std::string& traces, const std::string& signal, std::size_t bytes,
                            std::string& output);
