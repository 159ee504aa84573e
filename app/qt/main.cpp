// The recorder's entry.

#include "qt/Application.h"
#include "qt/SessionEnd.h"
#include "qt/Startup.h"

#include <cstdio>
#include <cstring>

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

The settings are kept in $XDG_CONFIG_HOME/oravel/registry.db (by default
~/.config/oravel/registry.db); oravel-reg reads and changes them. It records
from the sound system's default input device.
)";

} // namespace

int main(int argc, char** argv)
{
    // Answered before any window exists; Qt's own options go to Qt.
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
    // Before any thread exists, so that none of them takes these signals in
    // place of the session-end watcher.
    SessionEnd::blockSignals();
    Application app(argc, argv);
    return RunOravel(app);
}
