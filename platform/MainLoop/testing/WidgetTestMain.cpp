#include <QApplication>

#include <gtest/gtest.h>

#include "ConcurrencyKit/Executor.h"
#include "MainLoop/QtMainExecutor.h"

// The main of widget tests off screen: a widget application whose event loop
// is the main executor, as in the application. Model tests that drive the
// main executor by hand install their own for the test's duration.
int main(int argc, char** argv) {
    // The tests check what is shown, never on a real display; this also covers
    // ctest's listing of the tests, which runs without the tests' environment.
    if (!qEnvironmentVariableIsSet("QT_QPA_PLATFORM")) qputenv("QT_QPA_PLATFORM", "offscreen");
    QApplication application(argc, argv);
    lumora::concurrencykit::setMainExecutor(lumora::platform::QtMainExecutor::make());
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    lumora::concurrencykit::setMainExecutor(nullptr);
    return result;
}
