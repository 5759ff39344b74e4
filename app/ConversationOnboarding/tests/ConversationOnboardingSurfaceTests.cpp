// The surface in a window coordinator over real parts (in-memory character
// window, test clock), bound to conversations of a real call view model over
// a test call and a real onboarding model; the panels are recorders.

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ConversationOnboarding/ConversationOnboardingSurface.h"
#include "Hotkeys/HotkeyBindings.h"
#include "Hotkeys/HotkeyDisplay.h"
#include "RenderingProtocol/RenderingEvent.h"
#include "SideMenu/tests/SideMenuHarness.h"
#include "MainSession/CameraViewModels.h"
#include "MainSession/InteractiveOnboardingModel.h"

namespace lumora::conversationonboarding {
namespace {

namespace ck = concurrencykit;
namespace wm = windowmanagement;
namespace ws = windowsystem;
using namespace std::chrono_literals;
using sidemenu::testing::TestCall;
using Session = wm::testing::SurfaceHarness::Session;

// What the surface asked of its panels, as lines.
struct PanelJournal {
    // Holds changes, not calls: the recorders add a line when what is shown differs from the last
    // state, so a surface that refreshes ten times with equal content leaves one line.
    std::vector<std::string> lines;
    // What the pill shows now, with nullopt for hidden. Taking the lines leaves this as it is, so
    // a test can empty the history and still ask about the current state.
    std::optional<HeadPillContent> pill;
    std::optional<std::string> card;
    std::shared_ptr<ws::ManagedWindow> window;
    // Hands over the lines and leaves the list empty, so the next call returns just what came
    // after this one. Tests call it after opening to drop the lines of the first bind.
    std::vector<std::string> take() { return std::exchange(lines, {}); }
};

std::string describe(const HeadPillContent& content) {
    if (const auto* hold = std::get_if<HeadPillContent::HoldToTalk>(&content.value)) return "hold " + hold->keyLabel;
    return "menu";
}

class RecordingPill final : public HeadPillPresenting {
public:
    explicit RecordingPill(PanelJournal& journal) : journal_(journal) {}
    void show(const HeadPillContent& content, const std::shared_ptr<ws::ManagedWindow>& window) override {
        // The comparison must come before the assignment below, or no change would ever be seen.
        // An empty optional differs from any content, so the first show after a hide is logged
        // even when the content is the one shown before.
        if (journal_.pill != content) journal_.lines.push_back("pill " + describe(content));
        journal_.pill = content;
        journal_.window = window;
    }
    void hide() override {
        // A hide while nothing is shown adds no line, so a test can expect exactly one "pill
        // hidden" however often the surface repeats the hide.
        if (journal_.pill) journal_.lines.push_back("pill hidden");
        journal_.pill.reset();
    }

private:
    PanelJournal& journal_;
};

class RecordingCard final : public MemoryCardPresenting {
public:
    explicit RecordingCard(PanelJournal& journal) : journal_(journal) {}
    void show(const std::shared_ptr<ui::InteractiveOnboardingModel>& model, const std::shared_ptr<ws::ManagedWindow>&) override {
        // A model without a card gives an empty step, which is still recorded as a shown card. It
        // would appear as the line "card " with nothing behind it, so a show call made without a
        // card does not go unnoticed.
        const std::string step = model->card() ? model->card()->stepId : "";
        // Cards are told apart by step id alone: the same step with a new summary adds no line.
        if (journal_.card != step) journal_.lines.push_back("card " + step);
        journal_.card = step;
    }
    void hide() override {
        if (journal_.card) journal_.lines.push_back("card hidden");
        journal_.card.reset();
    }

private:
    PanelJournal& journal_;
};

socket::OnboardingCard serverCard(std::string step, std::string summary) {
    socket::OnboardingCard card;
    card.stepId = std::move(step);
    card.summary = std::move(summary);
    return card;
}

class OnboardingHarness : public wm::testing::SurfaceHarness {
public:
    // Builds the surface over the two recorders and starts what the calls rest on, but binds
    // nothing yet. That leaves a test room to store a launch count before open().
    OnboardingHarness() {
        ConversationOnboardingSurface::Kit kit;
        kit.headPill = std::make_unique<RecordingPill>(panels);
        kit.memoryCard = std::make_unique<RecordingCard>(panels);
        kit.defaults = defaults;
        surface = ConversationOnboardingSurface::make(std::move(kit));
        // Made before the coordinator asks: waiting for the engine cannot happen inside its task.
        compose = [this](const core::AnimationCharacter&) { return *prepared; };
        // Blocks until the engine is open, so it has to run here on the test's own thread, before
        // any call is made over the engine.
        ck::runBlocking(audio->open().value());
        lifecycle->start();
    }

    // The coordinator and its conversations go while the audio engine is still there.
    ~OnboardingHarness() {
        // The coordinator belongs to the base class, whose members are destroyed after this
        // class's, so left alone it would outlive the audio engine. It is shut down first, the
        // main queue then runs what the shutdown posted, and only then is it released. The
        // compositions and calls follow, since each TestCall refers to the engine.
        if (coordinator) {
            coordinator->shutdown();
            main->runUntilIdle();
            coordinator.reset();
        }
        prepared.reset();
        calls.clear();
        main->runUntilIdle();
    }

    // The composition has to be stored before the start, because the compose callback dereferences
    // it. Launch counts must also be stored before this call, as the bind that follows reads and
    // raises them.
    void open(Session session = Session::active) {
        prepared = composition(wm::testing::ivy);
        startWith(session, {surface});
    }

    // Builds one conversation as the surface gets it: a test call, a real view model over it and a
    // started onboarding model. Each use makes a new call, so binding a second composition also
    // changes what call() returns.
    ui::ConversationComposition composition(const core::AnimationCharacter& character) {
        auto call = std::make_shared<TestCall>(*audio, activation);
        calls.push_back(call);
        // The microphone starts closed, as a push-to-talk call has it.
        call->toggleMute();
        // The mute reaches the audio states later, through the main queue. Without this wait the
        // view model could start with an open microphone, and an active microphone ends the talk
        // hint the tests want to see.
        EXPECT_TRUE(eventually([&] { return call->audioStates().current().input.isMuted; }));
        auto viewModel = core::CallViewModel::make(call, character.title, std::nullopt, lifecycle,
                                                   std::make_shared<sidemenu::testing::NoConversationAnalytics>());
        ui::InteractiveOnboardingModel::Dependencies dependencies;
        // Both closures hold the call by shared pointer, so the model can still read events and
        // perform actions after the surface has let the call go.
        dependencies.onboardingEvents = [call] { return call->onboardingEvents(); };
        dependencies.perform = [call](core::CallAction action) { return call->perform(std::move(action)); };
        auto model = std::make_shared<ui::InteractiveOnboardingModel>(
            character, std::move(dependencies), ui::InteractiveOnboardingModel::MicrophoneHintStyle::pushToTalk, 15s,
            ui::InteractiveOnboardingModel::Options{main, clock});
        // Started here, before the surface sees it, so that events sent to the call reach the
        // model without a further step in the tests.
        model->start();
        return {core::MainViewModel::make(character, {}), viewModel, call, nullptr, model};
    }

    std::shared_ptr<ui::MainCoordinator> session() { return coordinator->phase().main(); }
    // Dereferences an optional, so it needs a bound surface. A test that unbinds must fetch the
    // call and the model beforehand.
    const ui::ConversationComposition& bound() const { return *surface->composition(); }
    ui::InteractiveOnboardingModel& model() const { return *bound().onboarding; }
    // The cast is unchecked. It holds because the harness binds compositions from composition(),
    // which puts a TestCall in each.
    TestCall& call() const { return static_cast<TestCall&>(*bound().call); }
    std::string countOf(const std::string& user) const {
        return std::to_string(defaults->integerValue(std::string(ConversationOnboardingSurface::talkHintLaunchCountKeyPrefix) + user));
    }
    void storeCount(std::int64_t count) {
        defaults->set(std::string(ConversationOnboardingSurface::talkHintLaunchCountKeyPrefix) + "user-ada", count);
    }
    bool eventually(const std::function<bool()>& done) { return sidemenu::testing::runMainUntil(*main, done); }
    // Delivers the event as the rendering engine would and then drains the main queue, so callers
    // can check the surface on the next line.
    void animationCompleted() {
        namespace rp = renderingprotocol;
        engine->receive({rp::renderingevent::Speech{rp::SpeechEvent{rp::speechevent::AnimationCompleted{}}}});
        main->runUntilIdle();
    }
    // Joins the parts of the default binding with single spaces, so two parts "A" and "B" give "A
    // B". It reads the default and not the current binding, which lets tests compare against it
    // after changing the key.
    std::string defaultLabel() const {
        const auto& id = hotkeys::HotkeyID::toggleComposer();
        std::string label;
        for (const auto& part : hotkeys::displayParts(id.defaultBinding, nullptr)) label += (label.empty() ? "" : " ") + part.text();
        return label;
    }

    // First, so the calls over it go before it.
    std::unique_ptr<audioengine::AudioEngine> audio = audioengine::AudioEngineFactory::makeEngine(audioengine::NullBackend::Options{});
    std::shared_ptr<platform::ApplicationActivationRelay> activation = std::make_shared<platform::ApplicationActivationRelay>();
    std::shared_ptr<core::AppLifecycleMonitor> lifecycle = core::AppLifecycleMonitor::make();
    // The recorders keep references to this journal, so it is declared before the surface that
    // owns them and is destroyed after it.
    PanelJournal panels;
    std::shared_ptr<ConversationOnboardingSurface> surface;
    std::optional<ui::ConversationComposition> prepared;
    std::vector<std::shared_ptr<TestCall>> calls;
};

// The first five launches of a user show the hint; the count only grows.
TEST(ConversationOnboardingSurface, TheTalkHintShowsInTheFirstFiveLaunches) {
    // The bind raises the stored count first and then judges the new value. A stored 4 becomes 5,
    // the last launch with the hint; a stored 5 becomes 6 and shows none, yet the 6 is still
    // written.
    struct Case {
        std::optional<std::int64_t> stored;
        std::string after;
        bool hint;
    } cases[] = {{std::nullopt, "1", true}, {4, "5", true}, {5, "6", false}, {9, "10", false}};
    for (const auto& each : cases) {
        // A new harness for each case, so neither the stored count nor the surface's memory of an
        // ended hint carries over.
        OnboardingHarness h;
        if (each.stored) h.storeCount(*each.stored);
        h.open();
        ASSERT_TRUE(h.surface->composition()) << each.after;
        EXPECT_EQ(h.countOf("user-ada"), each.after);
        EXPECT_EQ(h.surface->isTalkHintActive(), each.hint) << each.after;
        EXPECT_EQ(h.surface->hasTalkHintTasks(), each.hint) << each.after;
        if (each.hint) {
            EXPECT_EQ(h.panels.pill, HeadPillContent::holdToTalk(h.defaultLabel())) << each.after;
            EXPECT_EQ(h.panels.window, h.window) << "pinned to the character window";
        } else {
            EXPECT_EQ(h.panels.pill, std::nullopt) << each.after;
        }
    }
}

TEST(ConversationOnboardingSurface, ABindAgainForTheSameUserCountsNothingAndRestartsTheHintsTasks) {
    OnboardingHarness h;
    h.open();
    const auto generation = h.surface->observationGeneration();
    // Binds over the existing conversation without an unbind in between. The count stays at 1,
    // while the generation rises, which marks the loops of the first bind as outdated.
    h.surface->bind(h.composition(wm::testing::wren), h.session());
    h.main->runUntilIdle();
    EXPECT_EQ(h.countOf("user-ada"), "1");
    EXPECT_TRUE(h.surface->isTalkHintActive());
    EXPECT_TRUE(h.surface->hasTalkHintTasks());
    EXPECT_GT(h.surface->observationGeneration(), generation);
    EXPECT_EQ(h.model().character().id, "wren");
}

TEST(ConversationOnboardingSurface, SpotlightsAskForTheMenuAndTalkPromptsNeedTheHint) {
    // The stored number chooses the hint: 0 becomes launch 1 and has it, 5 becomes launch 6 and
    // does not. A spotlight wins over the hint, start talking shows the key only along with it,
    // and hold to talk shows the key either way.
    struct Case {
        const char* name;
        std::int64_t stored;
        std::optional<ui::OnboardingPresentation> presentation;
        std::optional<HeadPillContent> pill;
    };
    const auto label = OnboardingHarness().defaultLabel();
    const ui::OnboardingPresentation spotlight{ui::SpotlightRequest{ui::SpotlightTarget::camera, "Show Ivy", std::nullopt, std::nullopt}};
    const ui::OnboardingPresentation startTalking{ui::OnboardingPresentation::StartTalking{}};
    const ui::OnboardingPresentation holdToTalk{ui::OnboardingPresentation::HoldToTalk{}};
    const Case cases[] = {
        {"spotlight with the hint", 0, spotlight, HeadPillContent::openMenu()},
        {"spotlight without the hint", 5, spotlight, HeadPillContent::openMenu()},
        {"start talking with the hint", 0, startTalking, HeadPillContent::holdToTalk(label)},
        {"start talking without the hint", 5, startTalking, std::nullopt},
        {"hold to talk without the hint", 5, holdToTalk, HeadPillContent::holdToTalk(label)},
        {"nothing without the hint", 5, std::nullopt, std::nullopt},
    };
    for (const auto& each : cases) {
        OnboardingHarness h;
        h.storeCount(each.stored);
        h.open();
        h.model().setPresentation(each.presentation);
        h.main->runUntilIdle();
        EXPECT_EQ(h.panels.pill, each.pill) << each.name;
        // Checks the surface's own answer as well as what the pill received, so a right decision
        // that never reached the panel would fail.
        EXPECT_EQ(h.surface->headPillContent(), each.pill) << each.name;
    }
}

// The hotkey store is one of the pill's subscriptions: a switched-off talk
// key shows its default, a new one shows at once.
TEST(ConversationOnboardingSurface, ThePillFollowsTheTalkKeyAndNamesTheDefaultWhenItIsOff) {
    OnboardingHarness h;
    h.open();
    auto bindings = hotkeys::HotkeyBindings::shared();
    const auto& id = hotkeys::HotkeyID::toggleComposer();
    // An empty binding switches the key off. The label must then fall back to the default, so the
    // pill looks the same as before the change.
    bindings->setBinding(std::nullopt, id);
    h.main->runUntilIdle();
    EXPECT_EQ(h.panels.pill, HeadPillContent::holdToTalk(h.defaultLabel()));
    const auto leftOption = hotkeys::HotkeyBinding::modifierOnly(hotkeys::ModifierKey::leftOption);
    bindings->setBinding(leftOption, id);
    h.main->runUntilIdle();
    ASSERT_TRUE(h.panels.pill);
    EXPECT_NE(h.panels.pill, HeadPillContent::holdToTalk(h.defaultLabel()));
    EXPECT_EQ(h.surface->talkKeyLabel(), hotkeys::displayParts(leftOption, nullptr).front().text());
}

TEST(ConversationOnboardingSurface, AnActiveMicrophoneEndsTheHintAndAnsweredHoldToTalk) {
    OnboardingHarness h;
    h.open();
    ASSERT_TRUE(h.panels.pill);
    h.panels.take();
    // The harness closed the microphone, so this toggle opens it.
    h.bound().callViewModel->toggleMute();
    ASSERT_TRUE(h.eventually([&] { return h.bound().callViewModel->microphone() == core::Microphone::active; }));
    h.main->runUntilIdle();
    EXPECT_FALSE(h.surface->isTalkHintActive());
    EXPECT_EQ(h.panels.take(), (std::vector<std::string>{"pill hidden"}));

    // A server highlight of the microphone while it is open: answered at the next refresh.
    h.call().sendOnboarding({socket::OnboardingHighlight{socket::OnboardingHighlight::State::show,
                                                         socket::OnboardingHighlight::Target::microphone, "s-1", 1500}});
    h.main->runUntilIdle();
    EXPECT_EQ(h.model().presentation(), std::nullopt) << "push to talk: the hint is cleared";
    EXPECT_EQ(h.panels.pill, std::nullopt);
}

TEST(ConversationOnboardingSurface, TheReplyEndsTheHintOnlyAfterTheUserSpoke) {
    OnboardingHarness h;
    h.open();
    // A character can finish speaking before the user has said anything, as with a greeting. The
    // same event is sent again below, after the user has spoken, and there it ends the hint.
    h.animationCompleted();
    EXPECT_TRUE(h.surface->isTalkHintActive()) << "a completion before the user spoke";
    h.call().sendOnboarding({core::OnboardingEvent::UserStartedSpeaking{}});
    h.main->runUntilIdle();
    EXPECT_TRUE(h.surface->userHasTakenATurn());
    EXPECT_TRUE(h.surface->isTalkHintActive());
    h.animationCompleted();
    EXPECT_FALSE(h.surface->isTalkHintActive());
    EXPECT_FALSE(h.surface->hasTalkHintTasks());
    EXPECT_EQ(h.panels.pill, std::nullopt);
    // Not again for this user in this process.
    h.surface->bind(h.composition(wm::testing::ivy), h.session());
    h.main->runUntilIdle();
    EXPECT_FALSE(h.surface->isTalkHintActive());
    EXPECT_FALSE(h.surface->hasTalkHintTasks());
}

TEST(ConversationOnboardingSurface, TheCardFollowsTheModelAndUnbindingEndsEverything) {
    OnboardingHarness h;
    h.open();
    h.panels.take();
    h.call().sendOnboarding({serverCard("s-2", "You like <fact1>tea</fact1>.")});
    h.main->runUntilIdle();
    EXPECT_EQ(h.panels.take(), (std::vector<std::string>{"card s-2"}));
    h.model().dismissCard();
    h.main->runUntilIdle();
    EXPECT_EQ(h.panels.take(), (std::vector<std::string>{"card hidden"}));

    auto camera = h.coordinator->cameraCaptureViewModel();
    ASSERT_TRUE(camera->onCameraStarted);
    // Called by hand in place of a real camera. The surface set this callback while bound, and it
    // leads to one action on the bound call.
    camera->onCameraStarted();
    h.main->runUntilIdle();
    // The reference stays valid after the unbind because the harness keeps its calls in a list
    // until it is destroyed.
    auto& call = h.call();
    EXPECT_EQ(call.performed, (std::vector<core::CallAction>{core::CallAction::attachCameraContext()}));

    const auto model = h.bound().onboarding;
    h.surface->unbind();
    h.main->runUntilIdle();
    EXPECT_EQ(h.panels.take(), (std::vector<std::string>{"pill hidden"}));
    EXPECT_FALSE(camera->onCameraStarted) << "a camera start no longer reaches the former call";
    EXPECT_FALSE(h.surface->hasTalkHintTasks());
    // The former model and the former call both speak up after the unbind. A loop still running
    // would add a pill or card line to the journal.
    model->setPresentation(ui::OnboardingPresentation{ui::OnboardingPresentation::HoldToTalk{}});
    call.sendOnboarding({serverCard("s-3", "You like <fact1>coffee</fact1>.")});
    h.main->runUntilIdle();
    EXPECT_TRUE(h.panels.take().empty()) << "the old generation's loops have ended";
    // Goes straight to the surface, past the cleared callback. With no call bound nothing is
    // performed, so the count below stays at the one action from before.
    h.surface->cameraDidStart();
    h.main->runUntilIdle();
    EXPECT_EQ(call.performed.size(), 1u);
}

TEST(ConversationOnboardingSurface, WithoutACoordinatorEveryRefreshHides) {
    OnboardingHarness h;
    h.open();
    // A journal of its own, so lines from the harness's surface, which is bound at the same time,
    // cannot mix in.
    PanelJournal journal;
    ConversationOnboardingSurface::Kit kit;
    kit.headPill = std::make_unique<RecordingPill>(journal);
    kit.memoryCard = std::make_unique<RecordingCard>(journal);
    kit.defaults = h.defaults;
    const auto loose = ConversationOnboardingSurface::make(std::move(kit));
    const auto composition = h.composition(wm::testing::ivy);
    // This surface was not given to a coordinator, so it has no character window to pin panels to.
    // It shares the stored counts, and the second launch is still within five: the hint is active,
    // but no tasks start and both panels stay hidden.
    loose->bind(composition, h.session());
    composition.onboarding->setPresentation(ui::OnboardingPresentation{ui::OnboardingPresentation::HoldToTalk{}});
    h.main->runUntilIdle();
    EXPECT_TRUE(loose->isTalkHintActive()) << "counted once for the loose surface too";
    EXPECT_FALSE(loose->hasTalkHintTasks());
    EXPECT_EQ(journal.pill, std::nullopt);
    EXPECT_EQ(journal.card, std::nullopt);
    loose->unbind();
}

}  // namespace
}  // namespace lumora::conversationonboarding
