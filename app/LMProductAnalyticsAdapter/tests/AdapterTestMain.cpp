#include <QCoreApplication>

#include <gtest/gtest.h>

// The client's network access and the local analytics server need a Qt
// application object; the server runs on this thread's event loop, which the
// tests spin while they wait.
int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
