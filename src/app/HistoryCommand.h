// HistoryCommand: the history from the shell: --history, --forget and --history-limit, answered
// with no display.
#pragma once

#include "storage/History.h"

#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <string_view>

namespace tovrelin {

// Runs the history's command line when the first argument is --history, --forget or
// --history-limit, and returns its exit status: 0 with lines printed (or the erasing or the
// limit done), 1 with none, 2 on a usage error. Nothing when the arguments are not the
// history's: the program's own command line takes them.
std::optional<int> HandleHistoryCommand(int argc, char** argv, std::FILE* out, std::FILE* err);

// A time given on the command line, as UTC microseconds: "-30m", "-2h", "-1d", "-1w", "-45s"
// (that long before nowUs), "now", a local date "2026-12-18" (its midnight), a local date and
// time "2026-12-18 14:05[:30]" or "2026-12-18T14:05[:30]", or a local time of today
// "14:05[:30]". Nothing when it is none of these.
std::optional<int64_t> ParseHistoryTime(std::string_view text, int64_t nowUs);

// A size for --history-limit: bytes, or a number with K, M, G or T (powers of 1024, "KiB",
// "MB" and the like taken alike). Nothing when it is none.
std::optional<uint64_t> ParseHistorySize(std::string_view text);

// One kept line as --history prints it, without the line end: local time (ISO 8601), good or
// bad, the sender, the text as the log shows it with every control character replaced, so a
// line never moves a terminal. With json, one JSON object.
std::string FormatHistoryLine(const HistoryRow& row, bool json);

} // namespace tovrelin
