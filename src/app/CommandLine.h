// The program's command line: --help and --version, answered before anything else starts.
#pragma once

#include <cstdio>
#include <optional>

namespace tovrelin {

// Reads the arguments. With none, nothing (the program starts); with --help or --version, the
// text on out and exit status 0 (1 when out cannot be written); any other argument is a usage
// error, told on err, exit status 2.
std::optional<int> HandleCommandLine(int argc, char** argv, std::FILE* out, std::FILE* err);

} // namespace tovrelin
