// The program's entry point.
#include "app/CommandLine.h"
#include "app/HistoryCommand.h"
#include "app/Program.h"

int main(int argc, char** argv)
{
    // The history answers from the shell, with no display and beside a running program.
    if (const auto code = tovrelin::HandleHistoryCommand(argc, argv, stdout, stderr))
        return *code;
    if (const auto code = tovrelin::HandleCommandLine(argc, argv, stdout, stderr))
        return *code;
    return tovrelin::RunProgram(argc, argv);
}
