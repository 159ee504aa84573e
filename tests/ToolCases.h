#pragma once
// What the tools' tests share between the Linux programs and the Windows
// ones: the wrong command lines, each of which must exit with 2 and start its
// complaint with the tool's name and the case's message, and a program ended
// from outside once its file has grown.

#include "RigFixture.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

struct CommandLineCase {
    std::vector<std::string> args;
    std::string message;
};

inline const std::vector<CommandLineCase> recCommandLines = {
    {{}, "no file given"},
    {{"-x", "a.wav"}, "unexpected argument: -x"},
    {{"a.wav", "b.wav"}, "unexpected argument: b.wav"},
    {{"-r", "0", "a.wav"}, "-r needs a rate from 1 to 65535"},
    {{"-r", "70000", "a.wav"}, "-r needs a rate from 1 to 65535"},
    {{"-b", "24", "a.wav"}, "-b needs 8 or 16"},
    {{"-c", "3", "a.wav"}, "-c needs 1 or 2"},
    {{"-t", "256", "a.wav"}, "-t needs a level from 0 to 255 for 8-bit samples"},
    {{"-t", "-5", "-b", "16", "a.wav"}, "-t needs a level from 0 to 32767 for 16-bit samples"},
    {{"-d", "abc", "a.wav"}, "-d needs a number of seconds"},
    {{"-d", "0", "a.wav"}, "-d needs a number of seconds"},
    {{"a.wav", "-d"}, "-d needs a value"},
};

inline const std::vector<CommandLineCase> mixerCommandLines = {
    {{"-d", "abc"}, "-d needs a mixer device number: 0, 1, 2, ...\n\nUsage:"},
    {{"-d", "-1"}, "-d needs a mixer device number: 0, 1, 2, ...\n\nUsage:"},
    {{"-d"}, "-d needs a mixer device number: 0, 1, 2, ...\n\nUsage:"},
    {{"--watsch"}, "unexpected argument: --watsch\n\nUsage:"},
};

// Runs each case through `run` (the tool with the case's arguments).
inline void expectRefused(const std::string& tool, const std::vector<CommandLineCase>& cases,
                          const std::function<Rig::Outcome(const std::vector<std::string>&)>& run)
{
    for (const CommandLineCase& c : cases) {
        const Rig::Outcome outcome = run(c.args);
        EXPECT_EQ(outcome.status, 2) << c.message << "\n" << outcome.output;
        EXPECT_EQ(outcome.output.rfind(tool + ": " + c.message, 0), 0u) << outcome.output;
    }
}

// Starts `command` in the background, waits until `file` (removed first)
// holds `bytes` bytes and ends the program `how`: a signal's name (Wine turns
// INT into the console's Ctrl-C), or "session", the end of a Windows session
// as at log-off. The output is "status=N" and what the program printed.
inline Rig::Outcome endOnceFileHolds(const std::string& how, std::size_t bytes,
                                     const std::string& file,
                                     const std::vector<std::string>& command, int seconds)
{
    static const char* const script = R"(
        how=$1 bytes=$2 file=$3
        shift 3
        log=$(dirname "$file")/program.log
        rm -f "$file"
        "$@" >"$log" 2>&1 &
        pid=$!
        size() { stat -c %s "$file" 2>/dev/null || echo 0; }
        until [ $(size) -ge "$bytes" ]; do
            kill -0 $pid 2>/dev/null || { echo "ended early"; cat "$log"; exit 3; }
            sleep 0.05
        done
        case $how in
        session) wineboot --end-session >/dev/null 2>&1 ;;
        *) kill -"$how" $pid ;;
        esac
        wait $pid
        echo "status=$?"
        cat "$log"
    )";
    std::vector<std::string> args{"/bin/sh", "-c", script, "sh", how, std::to_string(bytes), file};
    args.insert(args.end(), command.begin(), command.end());
    return Rig::run(args, seconds);
}
