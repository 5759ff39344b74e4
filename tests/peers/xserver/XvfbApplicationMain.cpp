#include <QApplication>

#include <gtest/gtest.h>

#include <cstring>

#include "ConcurrencyKit/Executor.h"
#include "MainLoop/QtMainExecutor.h"
#include "tests/peers/xserver/XvfbApplication.h"
#include "tests/peers/xserver/XvfbServer.h"

namespace lumora::peers {

bool runEventsUntil(const std::function<bool()>& done, std::chrono::milliseconds bound) {
    const auto deadline = std::chrono::steady_clock::now() + bound;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

}  // namespace lumora::peers

// Widgets that host X11 windows need a real X server: the tests run a Qt
// application on the xcb platform of a private Xvfb. Listing the tests needs
// no server.
int main(int argc, char** argv) {
    bool listing = false;
    for (int i = 1; i < argc; ++i) listing = listing || std::strcmp(argv[i], "--gtest_list_tests") == 0;
    if (listing) {
        qputenv("QT_QPA_PLATFORM", "offscreen");
    } else {
        auto& server = lumora::peers::XvfbServer::shared();
        qputenv("DISPLAY", server.display().c_str());
        qputenv("QT_QPA_PLATFORM", "xcb");
    }
    QApplication application(argc, argv);
    lumora::concurrencykit::setMainExecutor(lumora::platform::QtMainExecutor::make());
    ::testing::InitGoogleTest(&argc, argv);
    const int result = RUN_ALL_TESTS();
    lumora::concurrencykit::setMainExecutor(nullptr);
    return result;
}
