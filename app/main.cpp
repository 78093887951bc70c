#include "ui/StartUp.h"

int main(int argc, char** argv)
{
    return tovrelin::RunProgram(argc, argv);
}
