// The recorder's entry.

#include "qt/Application.h"
#include "qt/SessionEnd.h"
#include "qt/Startup.h"

#include <cstdio>
#include <cstring>
#include <map>
#include <string>

#ifndef ORAVEL_VERSION
#error "ORAVEL_VERSION must give the program's version"
#endif

namespace
{

const char* const helpText = R"(Usage: oravel [--help | --version]

A voice recorder with one button: press Iniciar, speak when the round lamp
turns green, and press Detener. Everything said up to the press is then in
a PCM WAV file, and the program ends; any input lost on the way from the
device is reported, never hidden. Its windows speak Spanish.

At the first start the settings dialog comes up first: the take goes to
Sonido.wav in your home folder unless you choose another file there (later,
Opciones > Configuraciones), at 11025, 16000 or 22050 samples per second.
The next run records anew into the file the settings name, replacing the
take there.

Options:
  -h, --help  show this help and exit.
  --version   show the version and exit.

Qt's own options (-platform NAME, -style NAME, -reverse and the rest) go
to Qt; any other argument is refused, with exit status 2.

The settings are kept in $XDG_CONFIG_HOME/oravel/registry.db (by default
~/.config/oravel/registry.db); oravel-reg reads and changes them. It records
from the sound system's default input device.
)";

// The options Qt takes out of the command line (QGuiApplication's,
// QApplication's and the xcb platform's), each with whether a value follows
// it. Qt takes each as "-name" or "--name", and one with a value as
// "-name=value" too.
const std::map<std::string, bool> qtOptions = {
    {"platform", true},        {"platformpluginpath", true},
    {"platformtheme", true},   {"plugin", true},
    {"qwindowgeometry", true}, {"qwindowicon", true},
    {"qwindowtitle", true},    {"session", true},
    {"style", true},           {"stylesheet", true},
    {"qmljsdebugger", true},   {"display", true},
    {"geometry", true},        {"name", true},
    {"title", true},           {"visual", true},
    {"reverse", false},        {"widgetcount", false},
    {"testability", false},    {"sync", false},
    {"nograb", false},         {"dograb", false}};

// The first argument that neither the program nor Qt takes, or null.
const char* unexpectedArgument(int argc, char** argv)
{
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        const std::size_t dashes = arg.rfind("--", 0) == 0 ? 2 : arg.rfind('-', 0) == 0 ? 1 : 0;
        const std::size_t equals = arg.find('=');
        const auto option = qtOptions.find(arg.substr(dashes, equals - dashes));
        if (dashes == 0 || option == qtOptions.end() ||
            (equals != std::string::npos && !option->second))
            return argv[i];
        // Its value is the next argument, whatever it looks like.
        if (option->second && equals == std::string::npos) ++i;
    }
    return nullptr;
}

} // namespace

int main(int argc, char** argv)
{
    // Answered before any window exists, whatever else the line holds.
    for (int i = 1; i < argc; ++i) {
        if (std::strcmp(argv[i], "--help") == 0 || std::strcmp(argv[i], "-h") == 0) {
            std::fputs(helpText, stdout);
            return 0;
        }
        if (std::strcmp(argv[i], "--version") == 0) {
            std::puts("oravel (Oravel) " ORAVEL_VERSION);
            return 0;
        }
    }
    if (const char* unexpected = unexpectedArgument(argc, argv)) {
        std::fprintf(stderr, "oravel: unexpected argument: %s\nTry 'oravel --help'.\n", unexpected);
        return 2;
    }
    // Before any thread exists, so that none of them takes these signals in
    // place of the session-end watcher.
    SessionEnd::blockSignals();
    Application app(argc, argv);
    return RunOravel(app);
}
