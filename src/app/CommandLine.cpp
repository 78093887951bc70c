// The program's command line: --help and --version, answered before anything else starts.
#include "app/CommandLine.h"

#include <cerrno>
#include <cstring>
#include <string_view>

namespace tovrelin {

namespace {

// Answers a lone help or version request and turns any other arguments into a usage error; the
// caller gets an exit status, or nothing when the program should start. HandleCommandLine picks
// the text, and Print writes it and decides between status 0 and 1. The history modes described in
// this help are not recognised here and would be refused, so HandleHistoryCommand has to be asked
// first.
constexpr const char* kHelp = R"(Usage: tovrelin [--help | --version]
       tovrelin --history [--grep TEXT] [--since TIME] [--until TIME] [--bad] [-n N]
                          [--follow] [--json]
       tovrelin --forget [--until TIME]
       tovrelin --history-limit [SIZE]

Tovrelin is a desktop message ticker. Other programs send it one line of text per TCP
connection (by default on 127.0.0.1, port 31337); it shows each line in a strip that
stays on top, coloured good or bad by a list of bad words, plays a sound, and keeps
every line in a log window. Right-click the log for Clear, Properties and Exit.

It needs an X display. Its settings and sounds live in $XDG_CONFIG_HOME/tovrelin
(~/.config/tovrelin): vorn.ini, SoundGood.wav, SoundBad.wav. One copy runs for each
settings folder: started again, it shows the running copy's log window and ends.

Every line taken in is kept in $XDG_STATE_HOME/tovrelin/history.db
(~/.local/state/tovrelin), up to a size limit (1G unless set).

Options:
  -h, --help     show this help and exit
  --version      show the version and exit
  --history      print the kept lines, oldest first: local time, good or bad,
                 sender, text; exit 1 when none. With it:
    --grep TEXT    only lines containing TEXT, letter case ignored
    --since TIME, --until TIME
                   only lines taken from or up to TIME: -30m, -2h, -1d, -1w,
                   2026-12-18, '2026-12-18 14:05', 14:05
    --bad          only bad lines
    -n N           only the last N lines
    --follow       then wait for new lines and print them as they come
    --json         one JSON object a line
  --forget       erase every kept line, or with --until TIME those up to TIME
  --history-limit [SIZE]
                 keep the history within SIZE on disk (e.g. 500M, 2G; at
                 least 1M), oldest lines removed first; without SIZE, show it

Send a line with tovrelin-send, e.g.:  tovrelin-send "disk full"
See tovrelin(1) and tovrelin-send(1).
)";

int Print(std::FILE* out, std::FILE* err, const char* text)
{
    // The flush is part of the test because stdio buffers: fputs can succeed while a full disk
    // shows up only when the buffer is written out.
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
    // Both requests count only when they stand alone: "--help extra" falls through to the usage
    // error.
    if (argc == 2 && (first == "-h" || first == "--help"))
        return Print(out, err, kHelp);
    // The version is joined at compile time, so TOVRELIN_VERSION has to be a string literal.
    if (argc == 2 && first == "--version")
        return Print(out, err, "tovrelin " TOVRELIN_VERSION "\n");
    // Names the argument that is out of place: for "foo --help" that is foo, at argv[1]; for
    // "--help foo" the first word is known, so foo at argv[2] is named. argv[2] is reached only
    // with argc above 2.
    std::fprintf(err, "tovrelin: unexpected argument '%s'\nUsage: tovrelin [--help | --version]\n",
                 argc == 2 || (first != "-h" && first != "--help" && first != "--version")
                     ? argv[1]
                     : argv[2]);
    return 2;
}

} // namespace tovrelin
