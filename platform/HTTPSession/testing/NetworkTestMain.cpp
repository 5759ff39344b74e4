#include <QCoreApplication>

#include <gtest/gtest.h>

#include "HTTP/Networking.h"
#include "HTTPSession/HTTPSession.h"

// The entry point of the network test programs. Qt networking and the local
// servers need an application object (servers on this thread's event loop run
// while the tests spin it), and, as in the app, everything that sends over the
// process-wide HTTP session finds one installed.
int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    lumora::http::setSharedNetworking(lumora::platform::HTTPSession::make());
    const int status = RUN_ALL_TESTS();
    lumora::http::setSharedNetworking(nullptr);
    return status;
}
