// The conversation onboarding of a real call on the desktop: the call of
// CallHarness.h against the voice-agent peer, bound by a window coordinator
// to the onboarding surface, whose head pill and memory card are the real
// panels on the private X server under openbox, over a real character
// window. The agent's card, its highlights and the confirmation travel over
// the socket; the panels are placed, clicked through, grown and read there.

#include <QApplication>
#include <QDir>
#include <QPlainTextEdit>
#include <QScreen>
#include <QWindow>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <optional>
#include <vector>

#include "ConversationOnboarding/ConversationOnboardingSurface.h"
#include "ConversationOnboarding/tests/OnboardingDesktop.h"
#include "ConversationOnboarding/widgets/ConversationOnboardingWidgets.h"
#include "HTTP/Networking.h"
#include "HTTPSession/HTTPSession.h"
#include "RenderingProtocol/RenderingEvent.h"
#include "SDK/UnityConversationController.h"
#include "MainSession/InteractiveOnboardingModel.h"
#include "WindowManagement/tests/CoordinatorFixture.h"
#include "WindowManagement/widgets/Panels.h"
#include "WindowSystem/WindowLevels.h"
#include "UIComponents/widgets/QtManagedWindow.h"
#include "tests/integration/Conversation/CallHarness.h"
#include "tests/peers/xserver/TestDesktop.h"
#include "tests/peers/xserver/WindowManagerPeer.h"
#include "tests/peers/xserver/XvfbServer.h"

namespace lumora::conversationonboarding {
namespace {

namespace ck = concurrencykit;
namespace ws = windowsystem;
namespace wmt = windowmanagement::testing;
using testing::CharacterWidget;
using testing::exposed;
using namespace std::chrono_literals;

class OnboardingOverACall : public core::testing::CallHarness {
protected:
    void SetUp() override {
        // As the network tests' main installs it.
        http::setSharedNetworking(platform::HTTPSession::make());
        CallHarness::SetUp();
        character = std::make_unique<CharacterWidget>();
        characterWindow = ws::QtManagedWindow::make(character.get());
        characterWindow->setLevel(ws::windowlevel::floating);
        characterWindow->setFrame({200, 150, 400, 600});
        characterWindow->orderInBelowOthers();
        ASSERT_TRUE(pump([&] { return exposed(character.get()); }));

        // The coordinator runs on the call's main executor and clock.
        world = std::make_unique<wmt::CoordinatorHarness>();
        world->main = main;
        world->clock = clock;
        ck::setMainExecutor(main);
        world->characterWindow = characterWindow;
        world->compose = [this](const core::AnimationCharacter&) { return *prepared; };
        ConversationOnboardingSurface::Kit kit;
        auto headPill = std::make_unique<OnboardingHeadPillPanel>();
        pill = headPill.get();
        kit.headPill = std::move(headPill);
        auto memoryCard = std::make_unique<OnboardingMemoryCardPanel>(std::make_shared<ui::OnboardingSpotlightAnalyticsProvider>());
        card = memoryCard.get();
        kit.memoryCard = std::move(memoryCard);
        kit.defaults = world->defaults;
        surface = ConversationOnboardingSurface::make(std::move(kit));
    }

    void TearDown() override {
        // The coordinator unbinds the surface as it shuts down.
        world.reset();
        ck::setMainExecutor(main);
        surface.reset();
        prepared.reset();
        onboarding.reset();
        (void)pump([] { return false; }, 400ms);  // the panels' fades end
        CallHarness::TearDown();
        http::setSharedNetworking(nullptr);
    }

    // The call's composition as the coordinator gets it.
    ui::ConversationComposition composition(const core::AnimationCharacter& character) {
        makeCall();
        ui::InteractiveOnboardingModel::Dependencies dependencies;
        dependencies.onboardingEvents = [call = call] { return call->onboardingEvents(); };
        dependencies.perform = [call = call](core::CallAction action) { return call->perform(std::move(action)); };
        // A card stays until the test is done with it.
        onboarding = std::make_shared<ui::InteractiveOnboardingModel>(
            character, std::move(dependencies), ui::InteractiveOnboardingModel::MicrophoneHintStyle::pushToTalk, 1h,
            ui::InteractiveOnboardingModel::Options{main, clock});
        onboarding->start();
        return {core::MainViewModel::make(character, {}), viewModel, call, nullptr, onboarding};
    }

    // Runs Qt's events and the main executor until `done`, the clock moving
    // on while nothing is due; false when it never held within `bound`.
    [[nodiscard]] bool pump(const std::function<bool()>& done, std::chrono::milliseconds bound = 60s) {
        const auto deadline = std::chrono::steady_clock::now() + bound;
        while (!done()) {
            if (std::chrono::steady_clock::now() >= deadline) return false;
            QApplication::processEvents(QEventLoop::AllEvents, 5);
            if (!main->runOneWaiting(5ms)) clock->advance(sdk::UnityConversationController::kViewPollInterval);
        }
        return true;
    }

    // An XTest click at `point` of the desktop, once the pointer is over
    // the character's window there.
    void clickOnTheCharacterAt(QPoint point) {
        const int before = character->presses;
        desktop.movePointer(point.x(), point.y());
        const auto below = desktop.topLevelOf(characterWindow->nativeId());
        ASSERT_TRUE(pump([&] { return desktop.topLevelUnderPointer() == below; }, 5s));
        desktop.pressButton(1);
        desktop.releaseButton(1);
        ASSERT_TRUE(pump([&] { return character->presses == before + 1; }, 5s));
    }
    void clickAt(QWidget* widget) {
        const QPoint centre = widget->mapToGlobal(widget->rect().center());
        desktop.movePointer(centre.x(), centre.y());
        desktop.pressButton(1);
        desktop.releaseButton(1);
    }
    static ws::Rect frameOf(QWidget* widget) { return ws::QtManagedWindow::forWidget(widget)->frame(); }
    void saveShot(const QString& name) {
        const QByteArray dir = qgetenv("CONVERSATION_ONBOARDING_OUTPUT");
        if (dir.isEmpty()) return;
        QDir().mkpath(QString::fromLocal8Bit(dir));
        (void)pump([] { return false; }, 200ms);  // let the server draw
        const QImage shot = QGuiApplication::primaryScreen()->grabWindow(0, 100, 60, 720, 760).toImage();
        shot.save(QString::fromLocal8Bit(dir) + "/" + name);
    }

    peers::WindowManagerPeer manager{peers::XvfbServer::shared().display()};
    peers::TestDesktop desktop{peers::XvfbServer::shared().display()};
    std::unique_ptr<CharacterWidget> character;
    std::shared_ptr<ws::QtManagedWindow> characterWindow;
    std::unique_ptr<wmt::CoordinatorHarness> world;
    OnboardingHeadPillPanel* pill = nullptr;
    OnboardingMemoryCardPanel* card = nullptr;
    std::shared_ptr<ConversationOnboardingSurface> surface;
    std::shared_ptr<ui::InteractiveOnboardingModel> onboarding;
    std::optional<ui::ConversationComposition> prepared;
};

TEST_F(OnboardingOverACall, TheAgentsCardSpotlightAndConfirmationShowOnTheDesktopAndTravelOverTheSocket) {
    prepared = composition(wmt::ivy);
    world->startWith(wmt::CoordinatorHarness::Session::active, {surface});
    ASSERT_TRUE(surface->composition());
    lifecycle->start();
    viewModel->viewDidAppear();
    ASSERT_TRUE(pump([&] { return sentCount("call.start") == 1; }));

    // The user's first launch: the talk hint sits above the head, and
    // clicks on it reach the character.
    ASSERT_TRUE(pump([&] { return pill->shownContent() && exposed(pill->panel()); }));
    EXPECT_TRUE(std::holds_alternative<HeadPillContent::HoldToTalk>(pill->shownContent()->value));
    const auto pinned = [&] {
        const auto own = frameOf(pill->panel());
        const auto want = headPillOrigin(characterWindow->frame(), {own.width, own.height}, currentScreens().layout());
        return std::abs(own.x - want.x) <= 1 && std::abs(own.y - want.y) <= 1;
    };
    ASSERT_TRUE(pump(pinned, 5s));
    clickOnTheCharacterAt(pill->panel()->geometry().center());

    // The agent's card shows beside the body, its two facts set apart.
    sendFactCard();
    ASSERT_TRUE(pump([&] { return card->panel() && exposed(card->panel()); }));
    const auto body = characterWindow->frame();
    const auto placedBeside = [&] {
        const auto own = frameOf(card->panel());
        const auto want = memoryCardOrigin(body, {own.width, own.height}, currentScreens().layout());
        return std::abs(own.x - want.x) <= 1 && std::abs(own.y - want.y) <= 1;
    };
    ASSERT_TRUE(pump(placedBeside, 5s));
    const auto placed = frameOf(card->panel());
    EXPECT_GT(placed.x, body.x + body.width / 2) << "right of the body";
    EXPECT_NEAR(placed.y + placed.height, body.y + body.height - 90, 1) << "top on the head line";
    ASSERT_NE(card->view()->textView(), nullptr);
    EXPECT_EQ(card->view()->textView()->factRanges().size(), 2u);

    // The camera highlight: the pill asks to open the menu, in the same panel.
    agent.sendServerMessage(
        {{"type", "onboarding.highlight"}, {"data", {{"state", "show"}, {"target", "camera"}, {"stepId", "step-8"}}}});
    ASSERT_TRUE(pump([&] { return pill->shownContent() == HeadPillContent::openMenu(); }));
    ASSERT_NE(onboarding->presentation(), std::nullopt);
    ASSERT_NE(onboarding->presentation()->spotlightRequest(), nullptr);
    EXPECT_EQ(onboarding->presentation()->spotlightRequest()->target, ui::SpotlightTarget::camera);
    EXPECT_EQ(pill->panelsMade(), 1);
    ASSERT_TRUE(pump(pinned, 5s));
    ASSERT_TRUE(pump([&] { return pill->view()->crossFade() == 1; }, 5s));
    saveShot("call-pill-and-card.png");
    clickOnTheCharacterAt(pill->panel()->geometry().center());

    // A click on the card opens the editor and keeps the card; the card
    // grows downwards from where it is.
    const int heightBefore = card->panel()->height();
    const QPoint topLeft = card->panel()->pos();
    clickAt(card->view()->cardButton());
    ASSERT_TRUE(pump([&] { return card->view()->editView() && card->panel()->height() > heightBefore; }, 5s));
    EXPECT_TRUE(onboarding->isCardEngaged());
    EXPECT_EQ(card->panel()->pos(), topLeft);
    card->view()->editView()->editor()->setPlainText("  I like green tea\n");
    ASSERT_TRUE(pump([&] { return card->view()->contentOpacity() == 1; }, 5s));
    saveShot("call-card-editor.png");
    clickAt(card->view()->editView()->saveButton());

    // The edited card goes back over the socket; the card goes away.
    ASSERT_TRUE(pump([&] { return bioConfirmations().size() == 1; }));
    const auto data = bioConfirmations().front().value("d", nlohmann::json::object());
    EXPECT_EQ(data.value("stepId", ""), "step-7");
    EXPECT_EQ(data.value("edited", false), true);
    EXPECT_EQ(data.value("facts", nlohmann::json()), nlohmann::json::array({"I like green tea"}));
    ASSERT_TRUE(pump([&] { return card->panel() == nullptr; }));

    // The microphone highlight asks to hold the key until the user speaks;
    // the hint ends when the character's answer has played.
    agent.sendServerMessage(
        {{"type", "onboarding.highlight"}, {"data", {{"state", "show"}, {"target", "microphone"}, {"stepId", "step-9"}}}});
    ASSERT_TRUE(pump([&] {
        return pill->shownContent() && std::holds_alternative<HeadPillContent::HoldToTalk>(pill->shownContent()->value);
    }));
    agent.sendUserStartedSpeaking();
    ASSERT_TRUE(pump([&] { return !onboarding->presentation() && surface->userHasTakenATurn(); }));
    EXPECT_TRUE(surface->isTalkHintActive());
    namespace rp = renderingprotocol;
    world->engine->receive({rp::renderingevent::Speech{rp::SpeechEvent{rp::speechevent::AnimationCompleted{}}}});
    ASSERT_TRUE(pump([&] { return !pill->shownContent() && !pill->panel(); }));
    EXPECT_FALSE(surface->isTalkHintActive());

    ASSERT_TRUE(finish(viewModel->retireCallAndAwait()));
}

}  // namespace
}  // namespace lumora::conversationonboarding
