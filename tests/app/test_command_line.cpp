// The program's command line: --help and --version answered, anything else a usage error, no
// argument a start.
#include "app/CommandLine.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace tovrelin {
namespace {

// Runs HandleCommandLine on temporary files in place of the two output streams, then checks its
// status and the text read back. A table row gives the arguments, the expected status, where
// nullopt means that the program goes on to start, and the beginning of each stream. The last test
// hands it an output that refuses every write. Read rewinds first, so it returns the whole file
// whatever position the writes or an earlier Read left.
std::string Read(std::FILE* file)
{
    std::rewind(file);
    std::string text;
    for (int c; (c = std::fgetc(file)) != EOF;)
        text += static_cast<char>(c);
    return text;
}

struct Case
{
    std::vector<std::string> arguments;
    std::optional<int> status;
    const char* out; // the start of standard output
    const char* err; // the start of standard error
};

TEST(CommandLine, AnswersHelpAndVersionAndRefusesTheRest)
{
    const Case cases[] = {
        {{}, std::nullopt, "", ""},
        {{"--help"}, 0, "Usage: tovrelin [--help | --version]\n", ""},
        {{"-h"}, 0, "Usage: tovrelin", ""},
        {{"--version"}, 0, "tovrelin " TOVRELIN_VERSION "\n", ""},
        {{"--bogus"}, 2, "", "tovrelin: unexpected argument '--bogus'\nUsage:"},
        {{"-platform"}, 2, "", "tovrelin: unexpected argument '-platform'"},
        {{"--help", "extra"}, 2, "", "tovrelin: unexpected argument 'extra'"},
        {{"--version", "--help"}, 2, "", "tovrelin: unexpected argument '--help'"},
        {{""}, 2, "", "tovrelin: unexpected argument ''"},
    };
    for (const Case& c : cases) {
        std::vector<char*> argv{const_cast<char*>("tovrelin")};
        for (const std::string& argument : c.arguments)
            argv.push_back(const_cast<char*>(argument.c_str()));
        // argv ends in a null pointer that the count leaves out: for --help extra it has four
        // entries and argc is 3.
        argv.push_back(nullptr);
        std::FILE* out = std::tmpfile();
        std::FILE* err = std::tmpfile();
        const auto status =
            HandleCommandLine(static_cast<int>(argv.size() - 1), argv.data(), out, err);
        const std::string printed = Read(out);
        const std::string told = Read(err);
        SCOPED_TRACE(c.arguments.empty() ? std::string("(none)") : c.arguments.front());
        EXPECT_EQ(status, c.status);
        EXPECT_TRUE(printed.starts_with(c.out)) << printed;
        EXPECT_TRUE(told.starts_with(c.err)) << told;
        // Any text starts with an empty one, so this is what catches output on a stream that
        // should stay silent.
        EXPECT_EQ(printed.empty(), *c.out == '\0') << printed;
        EXPECT_EQ(told.empty(), *c.err == '\0') << told;
        std::fclose(out);
        std::fclose(err);
    }
}

TEST(CommandLine, HelpThatCannotBeWrittenFails)
{
    // Writes to /dev/full fail with ENOSPC. A short text can wait in the stream's buffer, so the
    // failure is seen only if the output is flushed before the status is chosen.
    std::FILE* full = std::fopen("/dev/full", "w");
    ASSERT_NE(full, nullptr);
    std::FILE* err = std::tmpfile();
    char program[] = "tovrelin";
    char help[] = "--help";
    char* argv[] = {program, help, nullptr};
    EXPECT_EQ(HandleCommandLine(2, argv, full, err), 1);
    EXPECT_TRUE(Read(err).starts_with("tovrelin: cannot write to the standard output"))
        << Read(err);
    std::fclose(full);
    std::fclose(err);
}

} // namespace
} // namespace tovrelin
