#pragma once

// A test fixture for the desktop portal's screen cast: the private session
// bus of SessionBusTest, a private PipeWire daemon on it for the cast's video
// (which the stand-in portal program finds through XDG_RUNTIME_DIR; without
// one every test is skipped, saying why), the main executor Qt's event loop
// (which the tests spin), and the portal's lines about the cast. A fixture
// that sets up more calls this SetUp first and returns when `IsSkipped()`.

#include <optional>
#include <string>

#include "ConcurrencyKit/Executor.h"
#include "MainLoop/QtMainExecutor.h"
#include "tests/peers/dbus/GlobalShortcutsPortal.h"
#include "tests/peers/dbus/SessionBusTest.h"
#include "tests/peers/pipewire/PipeWirePeer.h"

namespace lumora::peers {

class ScreenCastTest : public SessionBusTest {
protected:
    using SessionBusTest::SessionBusTest;

    static void SetUpTestSuite() {
        SessionBusTest::SetUpTestSuite();
        if (bus->skipReason().empty()) sound = testing::PipeWirePeer::start(soundWhyNot, bus->address()).release();
        concurrencykit::setMainExecutor(platform::QtMainExecutor::make());
    }
    static void TearDownTestSuite() {
        concurrencykit::setMainExecutor(nullptr);
        delete sound;
        sound = nullptr;
        SessionBusTest::TearDownTestSuite();
    }
    void SetUp() override {
        SessionBusTest::SetUp();
        if (IsSkipped()) return;
        if (!sound) GTEST_SKIP() << "PipeWire: " << soundWhyNot;
    }

    // The portal's next line that is about the screen cast. This thread's
    // events go on meanwhile: what the portal is to say may wait on them (a
    // stop's Close is sent from the main executor).
    static std::optional<std::string> nextCastLine(GlobalShortcutsPortal& portal) {
        const auto pump = [] { QCoreApplication::processEvents(QEventLoop::AllEvents, 5); };
        for (auto line = portal.nextLine(pump); line; line = portal.nextLine(pump)) {
            if (line->starts_with("screencast ")) return line;
        }
        return std::nullopt;
    }

    static inline testing::PipeWirePeer* sound = nullptr;
    static inline std::string soundWhyNot;
};

}  // namespace lumora::peers
