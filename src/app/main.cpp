// The program's entry point.
#include "app/CommandLine.h"
#include "app/Program.h"

int main(int argc, char** argv)
{
    if (const auto code = tovrelin::HandleCommandLine(argc, argv, stdout, stderr))
        return *code;
    return tovrelin::RunProgram(argc, argv);
}
