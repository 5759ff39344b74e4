/*
 * Runs a NativeHostRenderer on a virtual X server and checks its renderer process from launch to
 * shutdown. The fixture builds the host from in-memory defaults, an in-memory activity probe and a
 * watched models folder, and counts calls to the closed callback. The first test follows one
 * character from loading to a layer in the window and then quits; the second launches an
 * executable that does not exist. What the child sends arrives through the event loop, so checks
 * on it wait in runUntil, and a host still held at the end is shut down in TearDown.
 */
#include <QApplication>

#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>

#include "ConcurrencyKit/TaskHandle.h"
#include "Lumora/NativeHostActivityController.h"
#include "Lumora/NativeHostRenderer.h"
#include "MacOSRendering/MacOSRenderingEngine.h"
#include "RenderingHost/RenderProcessSupervisor.h"
#include "RenderingHost/widgets/CharacterFrameView.h"
#include "RenderingHost/widgets/CharacterWindow.h"
#include "RenderingHost/widgets/LayerShape.h"
#include "UserActivity/UserActivityProbe.h"
#include "UserDefaults/UserDefaults.h"
#include "WindowSystem/X11Display.h"
#include "tests/peers/xserver/XvfbApplication.h"
#include "tests/peers/xserver/XvfbServer.h"

namespace lumora::app {
namespace {

namespace ck = concurrencykit;
using namespace std::chrono_literals;
using Kind = renderinghost::RenderProcessPhase::Kind;

bool runUntil(const std::function<bool()>& done) { return peers::runEventsUntil(done); }

// The child's environment, as the kernel holds it.
std::string environmentOf(std::int32_t pid) {
    // The entries here are separated by NUL bytes, so the file is read as binary into one string.
    // If it cannot be opened the result is empty, which a polling caller sees as not found yet.
    std::ifstream file("/proc/" + std::to_string(pid) + "/environ", std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

class NativeHostRendererTest : public ::testing::Test {
protected:
    std::shared_ptr<NativeHostRenderer> makeHost(std::filesystem::path executable) {
        NativeHostRenderer::Options options;
        options.rendererExecutable = std::move(executable);
        options.defaults = platform::makeInMemoryUserDefaults();
        options.display = std::shared_ptr<windowsystem::X11Display>(
            windowsystem::X11Display::open(peers::XvfbServer::shared().display()));
        options.activityProbe = probe;
        options.main = ck::mainExecutor();
        options.clock = ck::Clock::system();
        options.installedModelsFolder = models;
        auto made = NativeHostRenderer::make(std::move(options));
        // The count tells a renderer that was lost, or never started, from a shutdown that was
        // asked for: only the former may raise it.
        made->closed = [this] { ++closedCalls; };
        return made;
    }

    void TearDown() override {
        // The first test resets the pointer after its own shutdown, so shutdown is not run on that
        // host again here. The task runs on the main executor and needs the event loop turning
        // until it is done.
        if (host) {
            auto quitting = ck::spawn(ck::mainExecutor(), NativeHostRenderer::shutdown(host));
            ASSERT_TRUE(runUntil([&] { return quitting.isDone(); }));
        }
    }

    std::shared_ptr<platform::InMemoryUserActivityProbe> probe = std::make_shared<platform::InMemoryUserActivityProbe>();
    std::shared_ptr<ck::Watch<std::optional<std::filesystem::path>>> models =
        ck::Watch<std::optional<std::filesystem::path>>::make(std::filesystem::path("/models/v3"));
    std::shared_ptr<NativeHostRenderer> host;
    int closedCalls = 0;
};

TEST_F(NativeHostRendererTest, StartsTheRendererAndShowsItsCharacterInTheWindow) {
    host = makeHost(SCENERUNNER_PATH);
    host->characterWindow().show();
    host->launch({{"DISPLAY", peers::XvfbServer::shared().display()}, {"QT_QPA_PLATFORM", "xcb"}, {"LUMORA_SCENERUNNER_MOTION", "off"}});
    const auto pid = host->supervisor().phase().pid();
    // No events have been run since launch, so the pid has to be known by the time launch returns.
    ASSERT_TRUE(pid);
    // Until the child has run exec, /proc shows the environment it forked with.
    EXPECT_TRUE(runUntil([&] {
        // The NUL at the end makes the match cover the whole value: /models/v3 is found,
        // /models/v30 would not be.
        return environmentOf(*pid).find(std::string("FERNHOLLOW_COREML_MODELS_DIR=/models/v3") + '\0') !=
               std::string::npos;
    })) << "the model folder reaches the child, not this process";
    EXPECT_EQ(std::getenv("FERNHOLLOW_COREML_MODELS_DIR"), nullptr);

    ASSERT_TRUE(runUntil([&] { return host->engine()->isLoaded(); })) << "the engine hears the renderer";
    host->engine()->loadCharacter("9", nullptr);
    ASSERT_TRUE(runUntil([&] { return host->characterWindow().frameView()->hostedLayer().has_value(); }))
        << "the layer went to the window, not to the engine";
    ASSERT_TRUE(runUntil([&] { return host->engine()->activeCharacterId() == "9"; }));
    EXPECT_EQ(host->engine()->sceneDownloadProgress("9"), 1.0f) << "the renderer's progress is copied in";
    EXPECT_TRUE(host->activity()->detector()->polling.has_value()) << "the stand-in renderer asks for activity";

    // The mode's background, as the window hears of it before the renderer:
    // without a compositing manager its frames are the server's to show once
    // one covers the window, and copied with their shape again before the
    // renderer draws the first clear one.
    using Redirect = renderinghost::LayerShape::Redirect;
    const renderinghost::LayerShape* shape = host->characterWindow().frameView()->shape();
    ASSERT_NE(shape, nullptr);
    host->engine()->setBackgroundAlpha(1);
    EXPECT_TRUE(runUntil([&] { return shape->redirect() == Redirect::automatic; }));
    host->engine()->setBackgroundAlpha(0);
    // Checked without running events: the return to manual has to happen inside
    // setBackgroundAlpha, while the change to automatic above may come later.
    EXPECT_EQ(shape->redirect(), Redirect::manual);

    auto quitting = ck::spawn(ck::mainExecutor(), NativeHostRenderer::shutdown(host));
    ASSERT_TRUE(runUntil([&] { return quitting.isDone(); }));
    EXPECT_FALSE(host->supervisor().phase().isAlive());
    EXPECT_FALSE(host->activity()->detector()->polling.has_value());
    EXPECT_FALSE(host->activity()->detector()->isObserving());
    EXPECT_EQ(closedCalls, 0) << "quitting is not losing the renderer";
    // The window is still there after the renderer has ended, so a late pointer event has to be
    // harmless.
    host->characterWindow().frameView()->pointerChanged({1, 2, 3, 3});
    host.reset();
}

TEST_F(NativeHostRendererTest, ARendererThatCannotStartIsReportedOnce) {
    host = makeHost("/nonexistent/scenerunner");
    host->launch({});
    // The failure and its callback have to come within launch, as no events are run in between.
    EXPECT_EQ(host->supervisor().phase().kind, Kind::failed);
    EXPECT_EQ(closedCalls, 1);
}

}  // namespace
}  // namespace lumora::app
