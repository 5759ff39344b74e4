#include <QCoreApplication>

#include <gtest/gtest.h>

// The error-reporting client's network access and the local collector need a
// Qt application object; the collector runs on this thread's event loop,
// which the tests spin while they wait.
int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
