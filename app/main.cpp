#include "app/CommandLine.h"
#include "ui/StartUp.h"

int main(int argc, char** argv)
{
    if (const auto code = tovrelin::HandleCommandLine(argc, argv, stdout, stderr))
        return *code;
    return tovrelin::RunProgram(argc, argv);
}
