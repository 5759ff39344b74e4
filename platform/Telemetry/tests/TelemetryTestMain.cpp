#include <QCoreApplication>

#include <gtest/gtest.h>

#include "HTTP/Networking.h"
#include "HTTPSession/HTTPSession.h"

// Network access and the local test server need a Qt application object; the
// server runs on this thread's event loop, which the tests spin while waiting.
// As in the app, telemetry sends over the process-wide HTTP session.
int main(int argc, char** argv) {
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    lumora::http::setSharedNetworking(lumora::platform::HTTPSession::make());
    const int status = RUN_ALL_TESTS();
    lumora::http::setSharedNetworking(nullptr);
    return status;
}
