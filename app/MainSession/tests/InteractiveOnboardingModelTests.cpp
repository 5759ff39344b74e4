/*
 * Drives the onboarding model through in-memory streams, a hand-run main executor and a test
 * clock, so that a lifetime of a whole day is checked without waiting. A test pushes events or
 * device states through the stream continuations, lets the executor run dry, then reads the
 * model's card, highlight and presentation. Actions the model performs are recorded in the
 * fixture, which can also make them fail. The executor has to run after each push, as the model's
 * loops do their work there; the fixture's helpers see to that, and tests that yield by hand call
 * settle() themselves.
 */
#include <gtest/gtest.h>

#include "ConcurrencyKit/Clock.h"
#include "ConcurrencyKit/Executor.h"
#include "MainSession/InteractiveOnboardingModel.h"

namespace lumora::ui {
namespace {

using namespace std::chrono_literals;
namespace ck = concurrencykit;
using Model = InteractiveOnboardingModel;
using Target = socket::OnboardingHighlight::Target;
using State = socket::OnboardingHighlight::State;

// The model over in-memory streams, on a main thread and a clock that move
// only when the test says.
struct OnboardingFixture {
    std::shared_ptr<ck::ManualExecutor> main = std::make_shared<ck::ManualExecutor>("main");
    std::shared_ptr<ck::TestClock> clock = std::make_shared<ck::TestClock>();
    // The stream half goes to the model; the continuation half stays here for the test to push
    // values through.
    ck::StreamPair<core::OnboardingEvent> events = ck::makeStream<core::OnboardingEvent>();
    ck::StreamPair<core::CameraState> camera = ck::makeStream<core::CameraState>();
    ck::StreamPair<core::TelegramConnectionState> messenger = ck::makeStream<core::TelegramConnectionState>();
    ck::StreamPair<core::Microphone> microphones = ck::makeStream<core::Microphone>();
    std::vector<core::CallAction> performed;
    // Makes the perform dependency throw, after it has recorded the action.
    bool failPerform = false;
    int changes = 0;
    std::shared_ptr<Model> model;

    explicit OnboardingFixture(Model::MicrophoneHintStyle style = Model::MicrophoneHintStyle::pushToTalk) {
        core::AnimationCharacter character;
        character.id = "char-1";
        character.title = "Mira";
        // Each factory moves its stream out of the fixture, so it has a usable stream to give
        // once. One fixture therefore serves one model and one start().
        Model::Dependencies dependencies{
            .onboardingEvents = [this] { return std::move(events.stream); },
            .cameraStates = [this] { return std::move(camera.stream); },
            .messengerStates = [this] { return std::move(messenger.stream); },
            .microphones = [this] { return std::move(microphones.stream); },
            .perform = [this](core::CallAction action) -> ck::Task<void> {
                // Recorded before the throw, so a test can tell a failed send from one that was
                // never tried.
                performed.push_back(std::move(action));
                if (failPerform) throw std::runtime_error("socket closed");
                co_return;
            },
        };
        // The 15 seconds are the card's auto-hide delay, which the card tests below count on.
        model = std::make_shared<Model>(character, std::move(dependencies), style, 15s, Model::Options{main, clock});
        model->observe([this] { ++changes; });
        model->start();
        settle();
    }
    ~OnboardingFixture() {
        // The model goes first, then the streams end and the executor runs once more, so that
        // loops still waiting on a stream can finish while the fixture their lambdas point to
        // exists.
        model.reset();
        events.continuation.finish();
        camera.continuation.finish();
        messenger.continuation.finish();
        microphones.continuation.finish();
        settle();
    }

    void settle() { main->runUntilIdle(); }
    void advance(ck::Clock::Duration by) {
        // Work already queued runs first, so that a timer it starts counts from the time before
        // the step; otherwise a 15 s delay could begin after the clock had moved. The second run
        // lets the timers that came due do their work.
        settle();
        clock->advance(by);
        settle();
    }
    void send(core::OnboardingEvent event) {
        events.continuation.yield(std::move(event));
        settle();
    }
    void sendCard(std::string stepId, std::string summary) {
        send({socket::OnboardingCard{.stepId = std::move(stepId), .summary = std::move(summary)}});
    }
    void highlight(Target target, std::optional<std::int64_t> ttl = std::nullopt, State state = State::show) {
        send({socket::OnboardingHighlight{.state = state, .target = target, .stepId = "h", .ttlMs = ttl}});
    }
    std::optional<SpotlightTarget> spotlight() const {
        const auto& presentation = model->presentation();
        // Empty both when nothing is presented and when the presentation is of another kind, such
        // as hold-to-talk, so a test that needs to know which looks at presentation() itself.
        if (!presentation || !presentation->spotlightRequest()) return std::nullopt;
        return presentation->spotlightRequest()->target;
    }
};

TEST(InteractiveOnboardingModelTests, HighlightLifetimes) {
    struct Case {
        std::optional<std::int64_t> ttl;
        ck::Clock::Duration lasts;
    };
    // A missing, zero or negative lifetime falls back to 60 s, and 1500 ms is taken as given. The
    // last case, 2 to the power of 50 ms, is over 35,000 years and is cut to 24 hours.
    for (const auto& c : {Case{std::nullopt, 60s}, Case{0, 60s}, Case{-5, 60s}, Case{1500, 1500ms},
                          Case{std::int64_t{1} << 50, 24h}}) {
        OnboardingFixture f;
        f.highlight(Target::camera, c.ttl);
        ASSERT_EQ(f.spotlight(), SpotlightTarget::camera);
        // Stopping 1 ms short and then taking that last millisecond pins the end from both sides:
        // for 1500 ms the spotlight is there at 1499 and gone at 1500.
        f.advance(c.lasts - 1ms);
        EXPECT_EQ(f.spotlight(), SpotlightTarget::camera) << (c.ttl ? *c.ttl : -1);
        f.advance(1ms);
        EXPECT_EQ(f.model->presentation(), std::nullopt) << (c.ttl ? *c.ttl : -1);
    }
}

TEST(InteractiveOnboardingModelTests, PresentationByTargetAndState) {
    {
        OnboardingFixture f;
        f.highlight(Target::camera);
        const auto* request = f.model->presentation()->spotlightRequest();
        ASSERT_TRUE(request);
        EXPECT_EQ(request->title, "Mira can't see you yet");
        EXPECT_EQ(request->subtitleSystemImage, "video.slash");
        // A hide for another target clears it too.
        f.highlight(Target::microphone, std::nullopt, State::hide);
        EXPECT_EQ(f.model->presentation(), std::nullopt);
        // The camera turning on drops a camera highlight for good.
        f.highlight(Target::camera);
        f.camera.continuation.yield(core::CameraState::active);
        f.settle();
        EXPECT_EQ(f.model->highlight(), std::nullopt);
        // Turning the camera off again must not bring the dropped highlight back.
        f.camera.continuation.yield(core::CameraState::inactive);
        f.settle();
        EXPECT_EQ(f.model->presentation(), std::nullopt);
    }
    {
        OnboardingFixture f;
        // The messenger is connected before its highlight arrives, so the highlight is refused on
        // arrival instead of being dropped by a later state.
        f.messenger.continuation.yield(core::TelegramConnectionState::connected({}));
        f.settle();
        f.highlight(Target::messenger);
        EXPECT_EQ(f.model->highlight(), std::nullopt);
        f.highlight(Target::microphone);
        // Push to talk: hold whatever the microphone, and a later show replaces it at once.
        EXPECT_EQ(f.model->presentation(), OnboardingPresentation{OnboardingPresentation::HoldToTalk{}});
        f.microphones.continuation.yield(core::Microphone::denied);
        f.settle();
        EXPECT_EQ(f.model->presentation(), OnboardingPresentation{OnboardingPresentation::HoldToTalk{}});
        f.highlight(Target::camera, 1500);
        EXPECT_EQ(f.spotlight(), SpotlightTarget::camera);
        // The server's "started speaking" leaves a spotlight alone.
        f.send({core::OnboardingEvent::UserStartedSpeaking{}});
        EXPECT_EQ(f.spotlight(), SpotlightTarget::camera);
    }
    {
        // With tap to talk the hint depends on the microphone: a spotlight until it is active,
        // then "start talking", which ends once the server hears the user. A denied microphone
        // drops the highlight altogether.
        OnboardingFixture f(Model::MicrophoneHintStyle::tapToTalk);
        f.highlight(Target::microphone);
        EXPECT_EQ(f.spotlight(), SpotlightTarget::microphone);
        f.microphones.continuation.yield(core::Microphone::active);
        f.settle();
        EXPECT_EQ(f.model->presentation(), OnboardingPresentation{OnboardingPresentation::StartTalking{}});
        f.send({core::OnboardingEvent::UserStartedSpeaking{}});
        EXPECT_EQ(f.model->presentation(), std::nullopt);
        f.highlight(Target::microphone);
        f.microphones.continuation.yield(core::Microphone::denied);
        f.settle();
        EXPECT_EQ(f.model->highlight(), std::nullopt);
    }
}

TEST(InteractiveOnboardingModelTests, CardAutoHideAndEngagement) {
    OnboardingFixture f;
    f.sendCard("s1", "I know <fact1>you</fact1>");
    ASSERT_TRUE(f.model->card());
    // The fact1 tags in the summary are stripped for display; the words between them stay.
    EXPECT_EQ(f.model->card()->text, "I know you");
    f.advance(15s);
    EXPECT_EQ(f.model->card(), std::nullopt);

    // A card while the editor is open closes it and arms a fresh auto-hide.
    f.sendCard("s2", "one");
    f.model->presentEditor();
    EXPECT_TRUE(f.model->isEditorPresented());
    EXPECT_EQ(f.model->visibleCard(), std::nullopt);
    f.advance(20s);
    f.sendCard("s3", "two");
    EXPECT_FALSE(f.model->isEditorPresented());
    // 14 s and then 1 s make up the full delay counted from "s3". The 20 s that passed with the
    // editor open do not shorten it.
    f.advance(14s);
    EXPECT_TRUE(f.model->card());
    f.advance(1s);
    EXPECT_EQ(f.model->card(), std::nullopt);

    // Engaged: never hides, and closing the editor does not re-arm.
    f.sendCard("s4", "three");
    f.model->markCardEngaged();
    f.model->presentEditor();
    f.model->dismissEditor();
    f.advance(60s);
    EXPECT_TRUE(f.model->card());
    // An empty card changes nothing.
    f.sendCard("s5", "<fact1> </fact1>");
    // With its tags removed the summary is a single space, which counts as empty, so "s4" stays on
    // show.
    EXPECT_EQ(f.model->card()->stepId, "s4");
    f.model->dismissCard();
    EXPECT_EQ(f.model->card(), std::nullopt);
    // The editor needs a card to edit, so with none it stays closed.
    f.model->presentEditor();
    EXPECT_FALSE(f.model->isEditorPresented());
}

TEST(InteractiveOnboardingModelTests, ObserversHearRealChangesOnly) {
    OnboardingFixture f;
    // Start-up may already have notified, so the test counts from here.
    const int before = f.changes;
    f.sendCard("s1", "same");
    const int afterCard = f.changes;
    EXPECT_EQ(afterCard, before + 1);
    // The same step and text again, then an editor state and a camera state that already hold:
    // none of the three is a change, so the count stays where it was.
    f.sendCard("s1", "same");
    EXPECT_EQ(f.changes, afterCard);
    f.model->setEditorPresented(false);
    f.camera.continuation.yield(core::CameraState::inactive);
    f.settle();
    EXPECT_EQ(f.changes, afterCard);
}

TEST(InteractiveOnboardingModelTests, ConfirmSendsTheEditedTextOnly) {
    struct Case {
        const char* typed;
        bool sends;
        std::optional<std::string> edited;
    };
    for (const auto& c : {Case{" \n ", false, std::nullopt}, Case{"  I know you \n", true, std::nullopt},
                          Case{" I know you well ", true, "I know you well"}}) {
        OnboardingFixture f;
        f.sendCard("step-7", "I know <fact1>you</fact1>");
        f.model->confirmCard(c.typed);
        f.settle();
        if (!c.sends) {
            EXPECT_TRUE(f.model->card()) << c.typed;
            EXPECT_TRUE(f.performed.empty());
            continue;
        }
        EXPECT_EQ(f.model->card(), std::nullopt);
        ASSERT_EQ(f.performed.size(), 1U);
        EXPECT_EQ(f.performed[0], core::CallAction::confirmBio("step-7", c.edited)) << c.typed;
    }
    // A failed send is dropped; the card does not come back.
    OnboardingFixture f;
    f.failPerform = true;
    f.sendCard("s", "text");
    f.model->confirmCard("text");
    f.settle();
    EXPECT_EQ(f.performed.size(), 1U);
    EXPECT_EQ(f.model->card(), std::nullopt);
}

TEST(InteractiveOnboardingModelTests, LoopsAndTimersDoNotKeepTheModel) {
    OnboardingFixture f;
    f.sendCard("s", "text");
    f.highlight(Target::camera);
    // The card's timer, the highlight's timer and the stream loops are all pending here, so one
    // strong reference held by any of them would keep the model alive past the reset.
    std::weak_ptr<Model> weak = f.model;
    f.model.reset();
    EXPECT_TRUE(weak.expired());
    // 61 s is past both the 15 s card delay and the 60 s highlight lifetime, so both come due with
    // the model gone. The event after it reaches a stream whose model is gone too.
    f.advance(61s);
    f.events.continuation.yield(core::OnboardingEvent{core::OnboardingEvent::UserStartedSpeaking{}});
    f.settle();
}

}  // namespace
}  // namespace lumora::ui
