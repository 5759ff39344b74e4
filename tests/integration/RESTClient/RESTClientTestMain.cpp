#include <QCoreApplication>

#include <gtest/gtest.h>

// Network access needs a Qt application object; the session and the peer run
// their own threads, so this thread only runs the tests.
int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
