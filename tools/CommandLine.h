#pragma once
// How the tools read their command lines, alike on Linux and Windows: with
// CLI11, so that options may come before or after the operands, "--" ends the
// options, "-d1" is "-d 1", and every tool answers --help and --version. A
// wrong command line gives one line naming the fault, then "Try 'TOOL
// --help'.", and exit status 2. Every message of a tool starts with its name.

#include <CLI/CLI.hpp>

#include <cstdint>
#include <functional>
#include <string>
#include <utility>
#include <vector>

class CommandLine
{
public:
    static constexpr int exitUsage = 2;

    // `help` is what --help prints.
    CommandLine(std::string tool, std::string help);

    CLI::App app;

    // Adds to `to` an option that takes a value, which `take` reads and
    // answers whether it is one. A value that is not, or none at all, is
    // the fault "NAME needs WHAT" (for oravel-rec -r: "a rate from 1 to
    // 65535"). Given again, the last value counts.
    CLI::Option* option(CLI::App& to, const std::string& name, const std::string& what,
                        std::function<bool(const std::string&)> take);
    CLI::Option* option(const std::string& name, const std::string& what,
                        std::function<bool(const std::string&)> take)
    {
        return option(app, name, what, std::move(take));
    }

    // The one operand FILE, into `path`: none, a second or an empty one is a
    // fault.
    void file(std::string& path);

    // Reads the command line: answers -1 when the tool goes on, else the
    // status to exit with, after --help, --version or the fault it told.
    // An argument that no option or operand takes is a fault.
    int parse(int argc, char** argv);

    // Tells a fault of the command line that the tool found itself; answers
    // exitUsage.
    int refuse(const std::string& fault) const;

    const std::string& tool() const { return m_tool; }

private:
    std::string m_tool;
    std::string m_help;
    // Each option that takes a value, with what it needs.
    std::vector<std::pair<CLI::Option*, std::string>> m_needs;
    std::vector<std::string> m_files;
    std::string* m_path = nullptr;
};

// A whole decimal number from `low` to `high`: digits only, no sign, no
// blank, no other base.
bool readDecimal(const std::string& text, std::int64_t low, std::int64_t high, std::int64_t& value);
