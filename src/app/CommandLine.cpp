// The program's command line: --help and --version, answered before anything else starts.
#include "app/CommandLine.h"

#include <cerrno>
#include <cstring>
#include <string_view>

namespace tovrelin {

namespace {

constexpr const char* kHelp = R"(Usage: tovrelin [--help | --version]

Tovrelin is a desktop message ticker. Other programs send it one line of text per TCP
connection (by default on 127.0.0.1, port 31337); it shows each line in a strip that
stays on top, coloured good or bad by a list of bad words, plays a sound, and keeps
every line in a log window. Right-click the log for Clear, Properties and Exit.

It needs an X display. Its settings and sounds live in $XDG_CONFIG_HOME/tovrelin
(~/.config/tovrelin): vorn.ini, SoundGood.wav, SoundBad.wav. One copy runs for each
settings folder: started again, it shows the running copy's log window and ends.

Options:
  -h, --help     show this help and exit
  --version      show the version and exit

Send a line with tovrelin-send, e.g.:  tovrelin-send "disk full"
See tovrelin(1) and tovrelin-send(1).
)";

int Print(std::FILE* out, std::FILE* err, const char* text)
{
    if (std::fputs(text, out) >= 0 && std::fflush(out) == 0)
        return 0;
    std::fprintf(err, "tovrelin: cannot write to the standard output: %s\n", std::strerror(errno));
    return 1;
}

} // namespace

std::optional<int> HandleCommandLine(int argc, char** argv, std::FILE* out, std::FILE* err)
{
    if (argc <= 1)
        return std::nullopt;
    const std::string_view first = argv[1];
    if (argc == 2 && (first == "-h" || first == "--help"))
        return Print(out, err, kHelp);
    if (argc == 2 && first == "--version")
        return Print(out, err, "tovrelin " TOVRELIN_VERSION "\n");
    std::fprintf(err, "tovrelin: unexpected argument '%s'\nUsage: tovrelin [--help | --version]\n",
                 argc == 2 || (first != "-h" && first != "--help" && first != "--version")
                     ? argv[1]
                     : argv[2]);
    return 2;
}

} // namespace tovrelin
