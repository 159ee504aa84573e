#include "CommandLine.h"

#include <CLI/CLI.hpp>

#include <cctype>
#include <charconv>
#include <iostream>
#include <utility>

#ifndef ORAVEL_VERSION
#error "ORAVEL_VERSION must give the program's version"
#endif

// What the whole line and its commands share.
struct CommandLine::Shared {
    std::string tool;
    std::string help;
    CLI::App root;
    // Each option that takes a value, with what it needs.
    std::vector<std::pair<CLI::Option*, std::string>> needs;
    std::vector<std::string> files;
    std::string* path = nullptr;
    bool fileRequired = true;
};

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
    : m_shared(std::make_shared<Shared>()), m_app(&m_shared->root)
{
    m_shared->tool = std::move(tool);
    m_shared->help = std::move(help);
    m_app->name(m_shared->tool);
    m_app->option_defaults()->multi_option_policy(CLI::MultiOptionPolicy::TakeLast);
    // CLI11 takes "/x" for "-x" on Windows: a path from the root of the
    // current drive, such as Wine's /tmp/take.wav, would be refused.
    m_app->allow_windows_style_options(false);
    // Left over for parse() to name.
    m_app->allow_extras();
    // At once, whatever follows.
    m_app->set_help_flag();
    m_app->add_flag_callback("-h,--help", [] { throw CLI::CallForHelp(); })->trigger_on_parse();
    m_app->set_version_flag("--version", m_shared->tool + " (Oravel) " ORAVEL_VERSION)
        ->trigger_on_parse();
}

CommandLine::CommandLine(std::shared_ptr<Shared> shared, CLI::App& app)
    : m_shared(std::move(shared)), m_app(&app)
{
}

CommandLine::~CommandLine() = default;

void CommandLine::windowsStyle()
{
    m_app->allow_windows_style_options();
    m_app->option_defaults()->ignore_case();
    m_app->add_flag_callback("-?", [] { throw CLI::CallForHelp(); })->trigger_on_parse();
}

void CommandLine::option(const std::string& name, const std::string& what,
                         std::function<bool(const std::string&)> take)
{
    CLI::Option* option =
        m_app->add_option_function<std::string>(name, [name, what, take](const std::string& text) {
            // ValidationError is a ParseError, so the text reaches refuse() through the last catch
            // in parse().
            if (!take(text)) throw CLI::ValidationError(name + " needs " + what);
        });
    m_shared->needs.emplace_back(option, what);
}

void CommandLine::flag(const std::string& name, bool& set)
{
    m_app->add_flag(name, set);
}

void CommandLine::operands(const std::string& name, std::vector<std::string>& words)
{
    m_app->add_option(name, words);
}

void CommandLine::file(std::string& path, bool required)
{
    operands("FILE", m_shared->files);
    m_shared->path = &path;
    m_shared->fileRequired = required;
}

CommandLine& CommandLine::command(const std::string& name)
{
    // Options it does not know fall through to the line's: --help, --version.
    CLI::App& app = *m_app->add_subcommand(name)->ignore_case()->fallthrough();
    // Held by pointer, so the reference returned stays good when the vector grows.
    m_commands.push_back(std::unique_ptr<CommandLine>(new CommandLine(m_shared, app)));
    return *m_commands.back();
}

bool CommandLine::given() const
{
    return m_app->count() > 0;
}

std::size_t CommandLine::count(const std::string& name) const
{
    const CLI::Option* option = m_app->get_option_no_throw(name);
    // A name that was not declared counts as 0 instead of throwing.
    return option ? option->count() : 0;
}

int CommandLine::parse(int argc, char** argv)
{
    try {
        m_app->parse(argc, argv);
    } catch (const CLI::CallForHelp&) {
        std::cout << m_shared->help;
        return 0;
    } catch (const CLI::CallForVersion& version) {
        std::cout << version.what() << "\n";
        return 0;
    } catch (const CLI::ArgumentMismatch& mismatch) {
        // An option takes the next argument whatever it looks like: only the
        // last one can lack its value.
        const std::string last = argv[argc - 1];
        for (const auto& [option, what] : m_shared->needs)
            if (names(*option, last)) return refuse(last + " needs " + what);
        return refuse(mismatch.what());
    } catch (const CLI::ParseError& error) {
        return refuse(error.what());
    }
    for (const std::string& extra : m_app->remaining(true))
        if (extra != "--") return refuse("unexpected argument: " + extra);
    if (!m_shared->path) return -1;
    const std::vector<std::string>& files = m_shared->files;
    if (files.empty()) return m_shared->fileRequired ? refuse("no file given") : -1;
    if (files.size() > 1) return refuse("unexpected argument: " + files[1]);
    if (files[0].empty()) return refuse("the file name is empty");
    *m_shared->path = files[0];
    return -1;
}

int CommandLine::refuse(const std::string& fault) const
{
    const std::string& tool = m_shared->tool;
    std::cerr << tool << ": " << fault << "\nTry '" << tool << " --help'.\n";
    return exitUsage;
}

// On failure `value` keeps what it had. With limits 1 to 65535, "007" gives 7, while "65536",
// "12x" and "-5" are refused.
bool readDecimal(const std::string& text, std::int64_t low, std::int64_t high, std::int64_t& value)
{
    // from_chars takes a minus sign, which is no digit.
    if (text.empty() || !std::isdigit(static_cast<unsigned char>(text[0]))) return false;
    std::int64_t read = 0;
    const char* end = text.data() + text.size();
    const auto [at, error] = std::from_chars(text.data(), end, read);
    // A number too big for 64 bits sets `error`; trailing characters leave `at` short of `end`.
    if (error != std::errc() || at != end || read < low || read > high) return false;
    value = read;
    return true;
}
