#pragma once
// What the tools' tests share between the Linux programs and the Windows
// ones: the wrong command lines, each of which must exit with 2 and name its
// fault in one line that starts with the tool's name and the case's message,
// --help and --version, and a program ended from outside once its file has
// grown.

#include "RigFixture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

struct CommandLineCase {
    std::vector<std::string> args;
    std::string message;
};

inline const std::vector<CommandLineCase> recCommandLines = {
    {{}, "no file given"},
    {{"-d", "2", ""}, "the file name is empty"},
    {{"-x", "a.wav"}, "unexpected argument: -x"},
    {{"a.wav", "b.wav"}, "unexpected argument: b.wav"},
    {{"--", "a.wav", "-b"}, "unexpected argument: -b"},
    {{"-r", "0", "a.wav"}, "-r needs a rate from 1 to 65535"},
    {{"-r", "70000", "a.wav"}, "-r needs a rate from 1 to 65535"},
    {{"-r", "0x3E80", "a.wav"}, "-r needs a rate from 1 to 65535"},
    {{"-b", "24", "a.wav"}, "-b needs 8 or 16"},
    {{"-b12", "a.wav"}, "-b needs 8 or 16"},
    {{"-c", "3", "a.wav"}, "-c needs 1 or 2"},
    {{"-t", "256", "a.wav"}, "-t needs a level from 0 to 255 for 8-bit samples"},
    {{"-t", "-5", "-b", "16", "a.wav"}, "-t needs a level from 0 to 32767 for 16-bit samples"},
    {{"-d", "abc", "a.wav"}, "-d needs a number of seconds"},
    {{"-d", "0", "a.wav"}, "-d needs a number of seconds"},
    {{"-d", "0x10", "a.wav"}, "-d needs a number of seconds"},
    {{"-d", "1e3", "a.wav"}, "-d needs a number of seconds"},
    {{"-d", "-1", "a.wav"}, "-d needs a number of seconds"},
    {{"a.wav", "-d"}, "-d needs a number of seconds"},
    {{"-D", "10", "a.wav"}, "-D needs an input device number from 0 to 9"},
    {{"-D", "-1", "a.wav"}, "-D needs an input device number from 0 to 9"},
    {{"--list-devices", "a.wav"}, "unexpected argument: a.wav"},
};

inline const std::vector<CommandLineCase> playCommandLines = {
    {{}, "no file given"},
    {{"-n", "70000", "a.wav"}, "-n needs a number from 0 to 65535"},
    {{"-n", "abc", "a.wav"}, "-n needs a number from 0 to 65535"},
    {{"-n", "0x10", "a.wav"}, "-n needs a number from 0 to 65535"},
    {{"-n"}, "-n needs a number from 0 to 65535"},
    {{"-x", "a.wav"}, "unexpected argument: -x"},
    {{"--", "a.wav", "more"}, "unexpected argument: more"},
};

inline const std::vector<CommandLineCase> mixerCommandLines = {
    {{"-d", "abc"}, "-d needs a mixer device number: 0, 1, 2, ..."},
    {{"-d", "-1"}, "-d needs a mixer device number: 0, 1, 2, ..."},
    {{"-d"}, "-d needs a mixer device number: 0, 1, 2, ..."},
    {{"--watsch"}, "unexpected argument: --watsch"},
    {{"card"}, "unexpected argument: card"},
};

using ToolRun = std::function<Rig::Outcome(const std::vector<std::string>&)>;

// Runs each case through `run` (the tool with the case's arguments): one
// line that names the fault, then where help is.
inline void expectRefused(const std::string& tool, const std::vector<CommandLineCase>& cases,
                          const ToolRun& run)
{
    for (const CommandLineCase& c : cases) {
        const Rig::Outcome outcome = run(c.args);
        EXPECT_EQ(outcome.status, 2) << c.message << "\n" << outcome.output;
        const std::string fault = tool + ": " + c.message;
        EXPECT_EQ(outcome.output.rfind(fault, 0), 0u) << outcome.output;
        const std::size_t lineEnd = outcome.output.find('\n');
        EXPECT_EQ(outcome.output.substr(lineEnd + 1), "Try '" + tool + " --help'.\n")
            << outcome.output;
    }
}

// --help and --version answer at once, whatever else the line holds.
inline void expectHelpAndVersion(const std::string& tool, const ToolRun& run)
{
    const Rig::Outcome help = run({"-x", "--help"});
    EXPECT_EQ(help.status, 0) << help.output;
    EXPECT_EQ(help.output.rfind("Usage: " + tool + " ", 0), 0u) << help.output;
    const Rig::Outcome version = run({"--version", "-x"});
    EXPECT_EQ(version.status, 0) << version.output;
    EXPECT_EQ(version.output.rfind(tool + " (Oravel) ", 0), 0u) << version.output;
    EXPECT_EQ(std::count(version.output.begin(), version.output.end(), '\n'), 1) << version.output;
}

// Starts `command` in the background, waits until `file` holds `bytes`
// bytes, runs `action` in the shell (with $pid the program's, $file the
// file's path) and waits for the program. The output is "status=N", with
// `timed` "after_ms=M" (from the action to the program's end), and what the
// program printed.
inline Rig::Outcome actOnceFileHolds(const std::string& action, std::size_t bytes,
                                     const std::string& file,
                                     const std::vector<std::string>& command, int seconds,
                                     bool timed = false)
{
    static const char* const script = R"sh(
        action=$1 bytes=$2 file=$3 timed=$4
        shift 4
        log=$(mktemp)
        trap 'rm -f "$log"' EXIT
        "$@" >"$log" 2>&1 &
        pid=$!
        size() { stat -c %s "$file" 2>/dev/null || echo 0; }
        until [ $(size) -ge "$bytes" ]; do
            kill -0 $pid 2>/dev/null || { echo "ended early"; cat "$log"; exit 3; }
            sleep 0.05
        done
        at=$(date +%s%N)
        eval "$action"
        wait $pid
        echo "status=$?"
        [ -z "$timed" ] || echo "after_ms=$((($(date +%s%N) - at) / 1000000))"
        cat "$log"
    )sh";
    std::vector<std::string> args{
        "/bin/sh", "-c", script, "sh", action, std::to_string(bytes), file, timed ? "1" : ""};
    args.insert(args.end(), command.begin(), command.end());
    return Rig::run(args, seconds);
}

// Ends the program `how` once `file` (removed first) holds `bytes` bytes: a
// signal's name (Wine turns INT into the console's Ctrl-C), or "session",
// the end of a Windows session as at log-off.
inline Rig::Outcome endOnceFileHolds(const std::string& how, std::size_t bytes,
                                     const std::string& file,
                                     const std::vector<std::string>& command, int seconds)
{
    std::filesystem::remove(file);
    return actOnceFileHolds(how == "session" ? "wineboot --end-session >/dev/null 2>&1"
                                             : "kill -" + how + " $pid",
                            bytes, file, command, seconds);
}
