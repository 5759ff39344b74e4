/*
 * Checks when RendererHostView shows the engine's widget and when its background covers it. The
 * host watches a RenderingEngineManager, so the tests load characters through the manager, send
 * engine events and then look at the host's engine view, its opacity and the calls the engine
 * recorded. Camera and readiness pass through bindings to fields of the fixture, which a test can
 * set or read directly. The executors are manual, so a change shows up in the host once settle()
 * or send() has run them.
 */
#include <QApplication>

#include <gtest/gtest.h>
#include <gmock/gmock.h>

#include <memory>

#include "SDK/SessionManager.h"
#include "SDK/tests/SDKTestFixture.h"
#include "SDK/widgets/RendererHostView.h"

namespace lumora::sdk::testing {
namespace {

namespace ev = renderingcontracts::renderingevent;
using ::testing::ElementsAre;
using ::testing::IsEmpty;

// An engine that draws into a view of its own.
class EngineWithView final : public ScriptedRenderingEngine {
public:
    QWidget* view() const override { return view_.get(); }
    // The engine owns the widget. If it were still a child of a host that is destroyed, Qt would
    // delete it and this pointer would delete it again.
    std::unique_ptr<QWidget> view_ = std::make_unique<QWidget>();
};

class RendererHostViewTest : public SDKTest {
protected:
    void SetUp() override {
        // The engine is swapped before the base SetUp, because that is where the manager is built
        // from it; afterwards the manager would still hold the plain engine.
        engine = viewEngine;
        SDKTest::SetUp();
    }
    void TearDown() override {
        // The host goes first, while the manager and the engine's widget it may be showing still
        // exist.
        host.reset();
        SDKTest::TearDown();
    }
    void makeHost() {
        host = std::make_unique<RendererHostView>(
            manager, Binding<std::int64_t>{[this] { return camera; }, [this](std::int64_t v) { camera = v; }},
            Binding<bool>{[this] { return ready; }, [this](bool v) { ready = v; }}, new DefaultAnimationBackground(Qt::black));
        settle();
    }
    void loadCharacter() {
        manager->loadCharacter("9", nullptr);
        // The base send() goes through engine, which SetUp pointed at viewEngine, and settles, so
        // the host has reacted by the time this returns.
        send(ev::CharacterLoaded{"9"});
    }

    std::shared_ptr<EngineWithView> viewEngine = std::make_shared<EngineWithView>();
    std::unique_ptr<RendererHostView> host;
    std::int64_t camera = 2;
    bool ready = false;
};

TEST_F(RendererHostViewTest, TheBackgroundCoversUntilTheEnginesViewIsReady) {
    makeHost();
    EXPECT_EQ(host->engineView(), nullptr);
    EXPECT_EQ(host->backgroundOpacity(), 1);
    loadCharacter();
    ASSERT_NE(host->engineView(), nullptr);
    EXPECT_EQ(host->engineView()->content(), viewEngine->view());
    EXPECT_EQ(host->backgroundOpacity(), 0);
    EXPECT_TRUE(ready);
    EXPECT_THAT(engine->takeCalls(), ::testing::Contains("camera 2")) << "the camera as the view appears";

    manager->unloadCharacter("9");
    settle();
    EXPECT_EQ(host->engineView(), nullptr);
    EXPECT_FALSE(ready);
    // Hiding the view has to give the widget back without a parent, as the engine will show it
    // again for the next character.
    EXPECT_EQ(viewEngine->view()->parent(), nullptr) << "the engine keeps its view";
}

TEST_F(RendererHostViewTest, ACameraChangeWhileLoadingWaitsForTheNextAppearance) {
    makeHost();
    loadCharacter();
    // Drops the load and the first camera call, so that the next check sees just the change.
    engine->takeCalls();
    camera = 3;
    host->cameraChanged();
    EXPECT_THAT(engine->takeCalls(), ElementsAre("camera 3"));
    // The binding still reads 3, the value sent last, so nothing is forwarded.
    host->cameraChanged();
    EXPECT_THAT(engine->takeCalls(), IsEmpty()) << "the same value again";

    manager->loadCharacter("10", nullptr);  // loading: the view goes
    settle();
    engine->takeCalls();
    camera = 4;
    host->cameraChanged();
    EXPECT_THAT(engine->takeCalls(), IsEmpty());
    send(ev::CharacterLoaded{"10"});
    // The new camera isn't lost: the host reads the binding again as the view appears and sends 4,
    // not the 3 it sent before.
    EXPECT_THAT(engine->takeCalls(), ::testing::Contains("camera 4"));
}

TEST_F(RendererHostViewTest, WithoutAnEngineViewOnlyTheTransparentBackgroundShows) {
    auto plain = std::make_shared<ScriptedRenderingEngine>();
    auto plainManager = RenderingEngineManager::make(plain, clock);
    settle();
    bool heard = false;
    // The setter stores what it is given, so heard becomes true if the host reports readiness as
    // true.
    RendererHostView view(plainManager, Binding<std::int64_t>::constant(0),
                          Binding<bool>{[] { return false; }, [&](bool v) { heard = v; }}, new DefaultAnimationBackground(Qt::red));
    plainManager->loadCharacter("9", nullptr);
    plain->send(ev::CharacterLoaded{"9"});
    settle();
    // The manager counts as ready although there is no widget. The background follows the manager
    // and turns transparent, while the readiness binding isn't told true.
    EXPECT_TRUE(plainManager->isUnityViewReady());
    EXPECT_EQ(view.engineView(), nullptr);
    EXPECT_EQ(view.backgroundOpacity(), 0);
    EXPECT_FALSE(heard);
}

TEST_F(RendererHostViewTest, TheColourFormsReadinessIsHeardByNobody) {
    auto sessions = std::make_shared<SessionManager>(engine, SessionManager::Options{clock, {main, main, actor}});
    AnimationView view(sessions, Qt::blue);
    // The view listens to the session manager's own rendering manager, so the load goes through
    // that one and not through the fixture's.
    sessions->renderingEngineManager()->loadCharacter("9", nullptr);
    send(ev::CharacterLoaded{"9"});
    ASSERT_NE(view.host()->engineView(), nullptr);
    EXPECT_EQ(view.host()->backgroundOpacity(), 0);
    EXPECT_EQ(dynamic_cast<DefaultAnimationBackground*>(view.host()->background())->color(), QColor(Qt::blue));
}

}  // namespace
}  // namespace lumora::sdk::testing
