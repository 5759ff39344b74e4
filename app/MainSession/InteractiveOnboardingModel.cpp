/*
 * Turns server events and device states into one card and one hint. Each observation loop hands
 * its elements to the model: events go through handle(), while device states update a flag and
 * recompute the hint from the current highlight. The card and the highlight each have a timer,
 * which is cancelled whenever its subject is replaced or dismissed. The setters are the one way to
 * change what observers see, and they drop equal values. Loops and timers hold the model weakly,
 * so none of them keeps it alive.
 */
#include "MainSession/InteractiveOnboardingModel.h"

#include <exception>

#include "FernhollowLogger/ExceptionText.h"
#include "FernhollowLogger/Logger.h"
#include "Foundation/Whitespace.h"
#include "UI/Strings.h"
#include "WebSocket/WebSocketEvent.h"

namespace lumora::ui {

namespace ck = concurrencykit;

namespace interactive_onboarding {

const fernhollowlogger::Logger& log() {
    static const fernhollowlogger::Logger logger("Onboarding");
    return logger;
}

// Turns the server's lifetime into a usable delay: none, 0 or -5 gives 60,000 ms, 1,500 stays
// 1,500, and 90,000,000 is cut to 86,400,000.
std::chrono::milliseconds lifetime(std::optional<std::int64_t> ttlMs) {
    if (!ttlMs || *ttlMs < 1) return InteractiveOnboardingModel::defaultHighlightLifetime;
    if (*ttlMs > InteractiveOnboardingModel::longestHighlightLifetime.count()) {
        return InteractiveOnboardingModel::longestHighlightLifetime;
    }
    return std::chrono::milliseconds(*ttlMs);
}

// Sleeps `duration` and then runs `step` on the model, unless cancelled
// meanwhile or the model is gone.
ck::Task<void> after(ck::Clock::Duration duration, std::weak_ptr<InteractiveOnboardingModel> weak,
                     std::function<void(InteractiveOnboardingModel&)> step) {
    try {
        co_await ck::sleepFor(duration);
    } catch (const ck::CancellationError&) {
        co_return;
    }
    // Catches a cancel that arrives after the sleep has ended but before this task runs again;
    // without it a replaced timer could still clear the newer card or highlight.
    if (ck::isCancelled()) co_return;
    if (auto model = weak.lock()) step(*model);
}

// Passes each element to the model until the stream ends or the model is gone.
template <class T, class F>
ck::Task<void> observe(ck::AsyncStream<T> stream, std::weak_ptr<InteractiveOnboardingModel> weak, F onElement) {
    while (auto element = co_await stream.next()) {
        // Locked anew for each element and released at the end of the pass, so the loop owns
        // nothing while it waits for the next one.
        auto model = weak.lock();
        if (!model) co_return;
        onElement(*model, *element);
    }
}

}  // namespace interactive_onboarding

namespace io = interactive_onboarding;

InteractiveOnboardingModel::InteractiveOnboardingModel(core::AnimationCharacter character, Dependencies dependencies,
                                                       MicrophoneHintStyle hintStyle, std::chrono::seconds cardAutoHide,
                                                       Options options)
    : character_(std::move(character)),
      dependencies_(std::move(dependencies)),
      hintStyle_(hintStyle),
      cardAutoHide_(cardAutoHide),
      options_(std::move(options)) {
    if (!options_.executor) options_.executor = ck::mainExecutor();
}

// The tasks hold only weak pointers, so this can run while they wait. Cancelling ends a sleeping
// timer now rather than at its full delay.
InteractiveOnboardingModel::~InteractiveOnboardingModel() {
    for (auto* task : {&eventsObservation_, &cameraObservation_, &messengerObservation_, &microphoneObservation_,
                       &cardDismissal_, &highlightExpiry_}) {
        if (*task) (*task)->cancel();
    }
}

ck::TaskHandle<void> InteractiveOnboardingModel::spawnOwned(ck::Task<void> task, std::string name) {
    ck::SpawnOptions spawnOptions;
    spawnOptions.name = std::move(name);
    spawnOptions.clock = options_.clock;
    return ck::spawn(options_.executor, std::move(task), std::move(spawnOptions));
}

// Without a shared owner weak_from_this() is empty, and each loop would quit at its first element.
void InteractiveOnboardingModel::start() {
    if (eventsObservation_) return;
    const std::weak_ptr<InteractiveOnboardingModel> weak = weak_from_this();
    // The events loop is spawned even without a source, because its handle is what marks the model
    // as started.
    auto events = dependencies_.onboardingEvents ? dependencies_.onboardingEvents() : ck::AsyncStream<core::OnboardingEvent>{};
    eventsObservation_ = spawnOwned(io::observe(std::move(events), weak,
                                                [](InteractiveOnboardingModel& model, const core::OnboardingEvent& event) {
                                                    model.handle(event);
                                                }),
                                    "InteractiveOnboardingModel.events");
    // Without a source the matching state keeps its initial value: camera off, messenger not
    // connected, microphone muted.
    if (dependencies_.cameraStates) {
        cameraObservation_ = spawnOwned(io::observe(dependencies_.cameraStates(), weak,
                                                    [](InteractiveOnboardingModel& model, core::CameraState state) {
                                                        // Stored even when no highlight is up, so that a
                                                        // later one is judged against the current state.
                                                        model.isCameraActive_ = state == core::CameraState::active;
                                                        model.refreshPresentation();
                                                    }),
                                        "InteractiveOnboardingModel.camera");
    }
    if (dependencies_.messengerStates) {
        messengerObservation_ = spawnOwned(
            io::observe(dependencies_.messengerStates(), weak,
                        [](InteractiveOnboardingModel& model, const core::TelegramConnectionState& state) {
                            model.isMessengerConnected_ =
                                std::holds_alternative<core::TelegramConnectionState::Connected>(state.value);
                            model.refreshPresentation();
                        }),
            "InteractiveOnboardingModel.messenger");
    }
    if (dependencies_.microphones) {
        microphoneObservation_ = spawnOwned(io::observe(dependencies_.microphones(), weak,
                                                        [](InteractiveOnboardingModel& model, core::Microphone microphone) {
                                                            model.microphone_ = microphone;
                                                            model.refreshPresentation();
                                                        }),
                                            "InteractiveOnboardingModel.microphone");
    }
}

void InteractiveOnboardingModel::setCard(std::optional<MemoryCard> card) {
    if (card == card_) return;
    card_ = std::move(card);
    observers_.notify();
}

void InteractiveOnboardingModel::setEditorPresented(bool presented) {
    if (presented == isEditorPresented_) return;
    isEditorPresented_ = presented;
    observers_.notify();
}

void InteractiveOnboardingModel::setPresentation(std::optional<OnboardingPresentation> presentation) {
    if (presentation == presentation_) return;
    presentation_ = std::move(presentation);
    observers_.notify();
}

void InteractiveOnboardingModel::handle(const core::OnboardingEvent& event) {
    std::visit(
        [this](const auto& value) {
            using Value = std::decay_t<decltype(value)>;
            if constexpr (std::is_same_v<Value, socket::OnboardingCard>) {
                applyCard(value);
            } else if constexpr (std::is_same_v<Value, socket::OnboardingHighlight>) {
                applyHighlight(value);
            } else {
                // Takes every event that is neither a card nor a highlight; a new kind added to
                // the variant would land here too.
                clearTalkHint();
            }
        },
        event.value);
}

// Replaces the current card and restarts its timer. An equal card isn't announced again, but it
// still gets a fresh delay and closes the editor.
void InteractiveOnboardingModel::applyCard(const socket::OnboardingCard& card) {
    auto built = MemoryCard::from(card);
    // An event that yields no card leaves the current card, its timer and the editor as they are.
    if (!built) return;
    if (cardDismissal_) cardDismissal_->cancel();
    // Engagement belonged to the previous card. It must be reset before scheduling, which does
    // nothing for an engaged card.
    isCardEngaged_ = false;
    setCard(std::move(built));
    setEditorPresented(false);
    scheduleCardDismissal();
}

// Starts the full delay again, never the remainder of an earlier one. An engaged card gets no
// timer and stays until it is dismissed, confirmed or replaced.
void InteractiveOnboardingModel::scheduleCardDismissal() {
    if (isCardEngaged_) return;
    if (cardDismissal_) cardDismissal_->cancel();
    cardDismissal_ = spawnOwned(io::after(cardAutoHide_, weak_from_this(), [](InteractiveOnboardingModel& model) { model.setCard(std::nullopt); }),
                                "InteractiveOnboardingModel.cardDismissal");
}

// Ends the old highlight before looking at the new one, so a repeated highlight reaches observers
// as a removal and then a new hint.
void InteractiveOnboardingModel::applyHighlight(const socket::OnboardingHighlight& highlight) {
    if (highlightExpiry_) highlightExpiry_->cancel();
    highlight_.reset();
    setPresentation(std::nullopt);
    if (highlight.state == socket::OnboardingHighlight::State::hide) return;
    highlight_ = Highlight{highlight.target};
    // Started before the refresh, because a refresh that finds the goal already met clears the
    // highlight and must have this timer to cancel.
    highlightExpiry_ = spawnOwned(io::after(io::lifetime(highlight.ttlMs), weak_from_this(),
                                            [](InteractiveOnboardingModel& model) { model.clearHighlight(); }),
                                  "InteractiveOnboardingModel.highlightExpiry");
    refreshPresentation();
}

// Judges by the hint on screen, not by the highlight's target: a microphone highlight shown as the
// muted spotlight stays up.
void InteractiveOnboardingModel::clearTalkHint() {
    if (!presentation_) return;
    if (std::holds_alternative<OnboardingPresentation::StartTalking>(presentation_->value) ||
        std::holds_alternative<OnboardingPresentation::HoldToTalk>(presentation_->value)) {
        clearHighlight();
    }
}

// With push to talk, speaking fulfils the hint and ends it. Otherwise the hint is only recomputed,
// so StartTalking stays up while the microphone is active.
void InteractiveOnboardingModel::userDidStartTalking() {
    if (hintStyle_ == MicrophoneHintStyle::pushToTalk) {
        clearTalkHint();
    } else {
        refreshPresentation();
    }
}

// Picks the hint from the highlight's target and the latest states. It never restarts the expiry
// timer, so state changes don't prolong a highlight.
void InteractiveOnboardingModel::refreshPresentation() {
    // Computed from scratch, but only a different result reaches the observers.
    std::optional<OnboardingPresentation> next;
    if (!highlight_) {
        setPresentation(std::nullopt);
        return;
    }
    using Target = socket::OnboardingHighlight::Target;
    const std::string& title = character_.title;
    switch (highlight_->target) {
        case Target::camera:
            // Ends the highlight rather than hiding the hint: switching the camera off again later
            // doesn't bring it back.
            if (isCameraActive_) return clearHighlight();
            next = OnboardingPresentation{SpotlightRequest{SpotlightTarget::camera,
                                                           Strings::conversationOnboardingCameraOffTitle(title).resolved(),
                                                           Strings::conversationOnboardingCameraOffNote().resolved(), "video.slash"}};
            break;
        case Target::microphone:
            // Push to talk ignores the microphone state. With tap to talk, one highlight can move
            // between the muted spotlight and StartTalking as the state changes.
            if (hintStyle_ == MicrophoneHintStyle::pushToTalk) {
                next = OnboardingPresentation{OnboardingPresentation::HoldToTalk{}};
            } else if (microphone_ == core::Microphone::muted) {
                next = OnboardingPresentation{SpotlightRequest{SpotlightTarget::microphone,
                                                               Strings::conversationOnboardingMicOffTitle(title).resolved(),
                                                               Strings::conversationOnboardingMicOffNote().resolved(), "mic.slash"}};
            } else if (microphone_ == core::Microphone::active) {
                next = OnboardingPresentation{OnboardingPresentation::StartTalking{}};
            } else {
                // In the remaining state neither hint applies, so the highlight ends before its
                // time.
                return clearHighlight();
            }
            break;
        case Target::messenger:
            if (isMessengerConnected_) return clearHighlight();
            next = OnboardingPresentation{SpotlightRequest{
                SpotlightTarget::messenger, Strings::conversationOnboardingTelegramTitle(title).resolved(), std::nullopt, std::nullopt}};
            break;
    }
    setPresentation(std::move(next));
}

// Also runs from the expiry timer itself; cancelling that task is harmless then, since this step
// is the last thing it does.
void InteractiveOnboardingModel::clearHighlight() {
    if (highlightExpiry_) highlightExpiry_->cancel();
    highlight_.reset();
    setPresentation(std::nullopt);
}

// Stops the timer so that the card can't vanish while it is being edited.
void InteractiveOnboardingModel::presentEditor() {
    if (!card_) return;
    if (cardDismissal_) cardDismissal_->cancel();
    setEditorPresented(true);
}

// The card is visible again, so it gets a new full delay unless the user had engaged with it.
void InteractiveOnboardingModel::dismissEditor() {
    setEditorPresented(false);
    if (card_) scheduleCardDismissal();
}

void InteractiveOnboardingModel::dismissCard() {
    if (cardDismissal_) cardDismissal_->cancel();
    setCard(std::nullopt);
    setEditorPresented(false);
}

// Takes effect once per card: the running timer stops, and closing the editor later won't start
// another.
void InteractiveOnboardingModel::markCardEngaged() {
    if (!card_ || isCardEngaged_) return;
    isCardEngaged_ = true;
    if (cardDismissal_) cardDismissal_->cancel();
}

// Sends the user's confirmation and takes the card down without waiting for the result. With no
// card or only whitespace nothing changes, and an open editor stays open.
void InteractiveOnboardingModel::confirmCard(const std::string& text) {
    if (!card_) return;
    const std::string_view trimmed = platform::trimmedWhitespace(text);
    if (trimmed.empty()) return;
    std::optional<std::string> edited;
    // Only a real edit is sent as text: for a card "Likes tea", " Likes tea " confirms without
    // text, while "Likes green tea" is sent along.
    if (trimmed != platform::trimmedWhitespace(card_->text)) edited = std::string(trimmed);
    // Copied now because setCard below destroys the card it comes from.
    const std::string stepId = card_->stepId;
    if (cardDismissal_) cardDismissal_->cancel();
    setCard(std::nullopt);
    setEditorPresented(false);
    // Holds only what it sends, so it completes after the model is gone.
    (void)spawnOwned(
        [](std::function<ck::Task<void>(core::CallAction)> perform, core::CallAction action) -> ck::Task<void> {
            // The callback and action are parameters, not captures, so they live in the
            // coroutine's frame; captures would die with the temporary lambda.
            if (!perform) co_return;
            try {
                co_await perform(std::move(action));
            } catch (...) {
                // A failed send is only logged. The card is already gone by then and isn't
                // restored.
                io::log().error([error = std::current_exception()] { return "Bio confirm send failed: " + fernhollowlogger::describeException(error); });
            }
        }(dependencies_.perform, core::CallAction::confirmBio(stepId, std::move(edited))),
        "InteractiveOnboardingModel.confirmCard");
}

}  // namespace lumora::ui
