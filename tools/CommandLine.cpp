#include "CommandLine.h"

#include <cctype>
#include <charconv>
#include <iostream>

#ifndef ORAVEL_VERSION
#error "ORAVEL_VERSION must give the program's version"
#endif

namespace
{

// Whether `arg` is one of the option's names, "/v" for -v included.
bool names(const CLI::Option& option, const std::string& arg)
{
    if (arg.size() > 1 && arg[0] == '/') {
        const std::string name = arg.substr(1);
        return option.check_sname(name) || option.check_lname(name);
    }
    return option.check_name(arg);
}

} // namespace

CommandLine::CommandLine(std::string tool, std::string help)
    : app(std::string(), tool), m_tool(std::move(tool)), m_help(std::move(help))
{
    app.option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    // Left over for parse() to name.
    app.allow_extras();
    // At once, whatever follows.
    app.set_help_flag();
    app.add_flag_callback("-h,--help", [] { throw CLI::CallForHelp(); })->trigger_on_parse();
    app.set_version_flag("--version", m_tool + " (Oravel) " ORAVEL_VERSION)->trigger_on_parse();
}

CLI::Option* CommandLine::option(CLI::App& to, const std::string& name, const std::string& what,
                                 std::function<bool(const std::string&)> take)
{
    CLI::Option* option =
        to.add_option_function<std::string>(name, [name, what, take](const std::string& text) {
            if (!take(text)) throw CLI::ValidationError(name + " needs " + what);
        });
    m_needs.emplace_back(option, what);
    return option;
}

void CommandLine::file(std::string& path)
{
    app.add_option("FILE", m_files);
    m_path = &path;
}

int CommandLine::parse(int argc, char** argv)
{
    try {
        app.parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::cout << m_help;
        return 0;
    } catch (const CLI::CallForVersion& version) {
        std::cout << version.what() << "\n";
        return 0;
    } catch (const CLI::ArgumentMismatch& mismatch) {
        // An option takes the next argument whatever it looks like: only the
        // last one can lack its value.
        const std::string last = argv[argc - 1];
        for (const auto& [option, what] : m_needs)
            if (names(*option, last)) return refuse(last + " needs " + what);
        return refuse(mismatch.what());
    } catch (const CLI::ParseError& error) {
        return refuse(error.what());
    }
    for (const std::string& extra : app.remaining(true))
        if (extra != "--") return refuse("unexpected argument: " + extra);
    if (!m_path) return -1;
    if (m_files.empty()) return refuse("no file given");
    if (m_files.size() > 1) return refuse("unexpected argument: " + m_files[1]);
    if (m_files[0].empty()) return refuse("the file name is empty");
    *m_path = m_files[0];
    return -1;
}

int CommandLine::refuse(const std::string& fault) const
{
    std::cerr << m_tool << ": " << fault << "\nTry '" << m_tool << " --help'.\n";
    return exitUsage;
}

bool readDecimal(const std::string& text, std::int64_t low, std::int64_t high, std::int64_t& value)
{
    // from_chars takes a minus sign, which is no digit.
    if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0]))) return false;
    std::int64_t read = 0;
    const char* end = text.data() + text.size();
    const auto [at, error] = std::from_chars(text.data(), end, read);
    if (error != std::errc() || at != end || read < low || read > high) return false;
    value = read;
    return true;
}
