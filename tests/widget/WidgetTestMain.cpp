// Runs the widget tests inside one application object on the offscreen platform.
#include "widgets/Application.h"

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    ::testing::InitGoogleTest(&argc, argv);
    tovrelin::Application app(argc, argv);
    return RUN_ALL_TESTS();
}
