// Runs the widget tests inside one application object on the offscreen platform.
#include "widgets/Application.h"

#include <QTemporaryDir>

#include <gtest/gtest.h>

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    // No test reads or writes the user's history: each run keeps its own, thrown away after.
    QTemporaryDir state;
    qputenv("XDG_STATE_HOME", state.path().toUtf8());
    ::testing::InitGoogleTest(&argc, argv);
    tovrelin::Application app(argc, argv);
    return RUN_ALL_TESTS();
}
