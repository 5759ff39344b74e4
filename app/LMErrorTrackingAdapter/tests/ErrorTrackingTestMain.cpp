#include <QCoreApplication>

#include <gtest/gtest.h>

#include "HTTP/Networking.h"
#include "HTTPSession/HTTPSession.h"

// The error-reporting client's network access and the local collector need a
// Qt application object; the collector runs on this thread's event loop,
// which the tests spin while they wait.
int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    // As in the app, telemetry sends over the process-wide HTTP session.
    lumora::http::setSharedNetworking(lumora::platform::HTTPSession::make());
    const int status = RUN_ALL_TESTS();
    lumora::http::setSharedNetworking(nullptr);
    return status;
}
