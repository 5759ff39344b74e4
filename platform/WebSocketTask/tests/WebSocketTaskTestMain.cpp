#include <QCoreApplication>

#include <gtest/gtest.h>

// Sockets and TLS need a Qt application object; the client and the peer run
// on threads of their own, so this thread only runs the tests.
int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
