// The loading overlay over a real stand-in renderer whose load downloads
// slowly: the renderer's progress reaches the overlay through the supervisor,
// the engine and the engine manager, as the application wires them.

#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPalette>
#include <QTest>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "ConcurrencyKit/Clock.h"
#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "MacOSRendering/MacOSRenderingEngine.h"
#include "MacOSRendering/RemoteTraceHeaders.h"
#include "RenderingHost/RenderProcessSupervisor.h"
#include "SDK/RenderingEngineManager.h"
#include "UI/Kit/CharacterLoadingRing.h"
#include "UI/widgets/CharacterLoadingView.h"

namespace lumora::ui {
namespace {

namespace ck = concurrencykit;
namespace rp = renderingprotocol;
using namespace std::chrono_literals;

constexpr int kBoundMs = 30'000;  // generous: the download itself takes about two seconds

TEST(CharacterLoadingOverRendererTest, TheRingFollowsASlowDownloadAndTheOverlayHidesOnceTheCharacterIsReady) {
    auto main = ck::mainExecutor();
    auto clock = ck::Clock::system();
    auto supervisor = renderinghost::RenderProcessSupervisor::make(renderinghost::RenderProcessLauncher{SCENERUNNER_PATH}, main, clock);
    auto engine = std::make_shared<macosrendering::MacOSRenderingEngine>(
        std::make_shared<macosrendering::RemoteTraceHeaders>(),
        [&supervisor](rp::RenderingCommand command) { supervisor->send(std::move(command)); });
    // The host's routing: the progress the renderer last reported, then every event the window does not take.
    supervisor->receivedEvent = [&](const rp::RenderingEvent& event) {
        engine->downloadProgress = supervisor->renderer().downloadProgress;
        if (event.as<rp::renderingevent::CharacterLayer>() || event.as<rp::renderingevent::ClickThrough>()) return;
        engine->receive(event);
    };
    auto manager = sdk::RenderingEngineManager::make(engine, clock);

    // A dark window, so the white arc and its faint track both show in the picture.
    QWidget window;
    window.resize(240, 240);
    QPalette dark = window.palette();
    dark.setColor(QPalette::Window, QColor(40, 40, 60));
    window.setPalette(dark);
    window.setAutoFillBackground(true);
    auto* overlay = new CharacterLoadingOverlay([&] { return manager->loadPhase(); }, {"9", std::nullopt},
                                                [] { return false; }, false, [] { return std::optional<double>(); }, &window);
    overlay->resize(240, 240);
    auto* ring = overlay->view()->ring();

    // The host's side: refresh on every change, shown until the load of this character has finished.
    std::vector<CharacterLoadingRingPhase> shownWhileVisible;
    const auto observer = manager->addObserver([&] {
        overlay->refresh();
        overlay->setVisible(!isFinished(manager->loadPhase(), "9"));
        if (overlay->isVisible()) shownWhileVisible.push_back(ring->phase());
    });
    window.show();

    supervisor->launch({{"LUMORA_SCENERUNNER_FAULT", "slow-download"}, {"LUMORA_SCENERUNNER_MOTION", "off"}});
    manager->loadCharacter("9", nullptr);
    EXPECT_TRUE(overlay->isVisible());

    const auto midway = [&] {
        const auto& phase = ring->phase();
        return phase.kind == CharacterLoadingRingPhase::Kind::downloading && phase.fraction && *phase.fraction > 0 &&
               *phase.fraction < 1;
    };
    ASSERT_TRUE(QTest::qWaitFor(midway, kBoundMs)) << sdk::describe(manager->loadPhase());
    EXPECT_TRUE(overlay->isVisible());
    EXPECT_FALSE(ring->phase().spins());
    // The picture once the arc has left the top but is short of the left: from the top clockwise it is the arc,
    // at the left only the track.
    ASSERT_TRUE(QTest::qWaitFor([&] { return ring->shownEnd() > 0.15 && ring->shownEnd() < 0.7; }, kBoundMs)) << ring->shownEnd();
    const QImage shot = window.grab().toImage();
    if (const QByteArray dir = qgetenv("LOADING_OUTPUT"); !dir.isEmpty()) {
        QDir().mkpath(QString::fromLocal8Bit(dir));
        shot.save(QString::fromLocal8Bit(dir) + "/loading-mid-download.png");
    }
    // The brightest pixel across the ring's line, straight up (where the arc starts) and to the left.
    const QPoint centre = ring->geometry().center();
    const auto brightest = [&](QPoint direction) {
        int best = 0;
        for (int r = 80; r <= 100; ++r) best = std::max(best, shot.pixelColor(centre + direction * r).lightness());
        return best;
    };
    const int top = brightest(QPoint(0, -1)), left = brightest(QPoint(-1, 0));
    EXPECT_GT(top, left + 60) << "arc at the top, only the track at the left";
    EXPECT_GT(left, QColor(40, 40, 60).lightness()) << "the track is drawn";

    ASSERT_TRUE(QTest::qWaitFor([&] { return manager->loadPhase() == sdk::CharacterLoadPhase::ready("9"); }, kBoundMs))
        << sdk::describe(manager->loadPhase());
    EXPECT_FALSE(overlay->isVisible());
    EXPECT_EQ(ring->phase(), CharacterLoadingRingPhase::preparing()) << "ready without the background prepares";

    // While shown, the fraction only grew and stayed inside the circle.
    double last = 0;
    for (const auto& phase : shownWhileVisible) {
        if (!phase.fraction) continue;
        EXPECT_GE(*phase.fraction, last);
        EXPECT_GE(*phase.fraction, 0.0);
        EXPECT_LT(*phase.fraction, 1.0);
        last = *phase.fraction;
    }

    manager->removeObserver(observer);
    auto quitting = ck::spawn(main, supervisor->quit());
    ASSERT_TRUE(QTest::qWaitFor([&] { return quitting.isDone(); }, kBoundMs));
}

}  // namespace
}  // namespace lumora::ui
