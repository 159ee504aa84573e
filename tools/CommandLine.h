#pragma once
// How the tools read their command lines, alike on Linux and Windows: with
// CLI11, so that options may come before or after the operands, "--" ends the
// options, "-d1" is "-d 1", and every tool answers --help and --version. A
// wrong command line gives one line naming the fault, then "Try 'TOOL
// --help'.", and exit status 2. Every message of a tool starts with its name.
// CLI11 is a large header: only CommandLine.cpp includes it, so that the
// tools compile quickly.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace CLI
{
class App;
}

class CommandLine
{
public:
    static constexpr int exitUsage = 2;

    // `help` is what --help prints.
    CommandLine(std::string tool, std::string help);
    ~CommandLine();
    CommandLine(const CommandLine&) = delete;
    CommandLine& operator=(const CommandLine&) = delete;

    // The syntax of Windows' reg: "/v" as well as "-v", commands and options
    // in any case, "/?" and "-?" for help. Before anything is added.
    void windowsStyle();

    // An option that takes a value, which `take` reads and answers whether it
    // is one. A value that is not, or none at all, is the fault "NAME needs
    // WHAT" (for oravel-rec's -r: "a rate from 1 to 65535"). Given again, the
    // last value counts.
    void option(const std::string& name, const std::string& what,
                std::function<bool(const std::string&)> take);
    void flag(const std::string& name, bool& set);
    // The operands, in order, as they come.
    void operands(const std::string& name, std::vector<std::string>& words);
    // The one operand FILE, into `path`: a second or an empty one is a
    // fault, and so is none when it is `required`.
    void file(std::string& path, bool required = true);

    // A command, such as oravel-reg's query: what is added to it belongs to
    // it and follows its name.
    CommandLine& command(const std::string& name);
    // After parse(): whether the command was given, and how many times an
    // option or flag of this line was.
    bool given() const;
    std::size_t count(const std::string& name) const;

    // Reads the command line: answers -1 when the tool goes on, else the
    // status to exit with, after --help, --version or the fault it told.
    // An argument that no option or operand takes is a fault.
    int parse(int argc, char** argv);

    // Tells a fault of the command line that the tool found itself; answers
    // exitUsage.
    int refuse(const std::string& fault) const;

private:
    struct Shared;
    CommandLine(std::shared_ptr<Shared> shared, CLI::App& app);

    std::shared_ptr<Shared> m_shared;
    CLI::App* m_app;
    std::vector<std::unique_ptr<CommandLine>> m_commands;
};

// A whole decimal number from `low` to `high`: digits only, no sign, no
// blank, no other base.
bool readDecimal(const std::string& text, std::int64_t low, std::int64_t high, std::int64_t& value);
