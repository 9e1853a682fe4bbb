// gtest entry for tests that need a Qt application object. QUINDO_TEST_GUI
// selects QApplication (widgets, offscreen); otherwise QCoreApplication.
#include <gtest/gtest.h>

#ifdef QUINDO_TEST_GUI
#include <QApplication>
using TestApp = QApplication;
#else
#include <QCoreApplication>
using TestApp = QCoreApplication;
#endif

int main(int argc, char** argv) {
#ifdef QUINDO_TEST_GUI
    if (qEnvironmentVariableIsEmpty("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
#endif
    TestApp app(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
