// GoogleTest main for every test that builds dialogs: one QApplication on
// the offscreen platform, with the beep silent, unless the environment says
// otherwise (so that test discovery runs without a display too).
#include <QApplication>
#include <gtest/gtest.h>

#include <cstdlib>

int main(int argc, char* argv[])
{
    setenv("QT_QPA_PLATFORM", "offscreen", 0);
    setenv("VORN_BEEP", "off", 0);
    QApplication application(argc, argv);
    application.setQuitOnLastWindowClosed(false);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
