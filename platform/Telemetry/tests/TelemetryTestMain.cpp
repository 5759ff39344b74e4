#include <QCoreApplication>

#include <gtest/gtest.h>

// Network access and the local test server need a Qt application object; the
// server runs on this thread's event loop, which the tests spin while waiting.
int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
