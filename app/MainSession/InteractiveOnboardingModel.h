#pragma once

// The in-conversation onboarding of one call: the server's memory cards and
// highlights, with the camera, messenger link and microphone states, become
// the card on screen, whether its editor is open and the hint to show. Main
// thread only; observers hear real changes only.

#include <chrono>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <variant>

#include "ConcurrencyKit/AsyncStream.h"
#include "ConcurrencyKit/ChangeObservers.h"
#include "ConcurrencyKit/Clock.h"
#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/Task.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "CoreBase/AnimationCharacter.h"
#include "Core/Conversation/CallControlling.h"
#include "Core/Conversation/ConversationAudioState.h"
#include "Core/Media/CameraService.h"
#include "Core/Messenger/TelegramConnectionState.h"
#include "Core/Onboarding/OnboardingEvent.h"
#include "UI/Onboarding/MemoryCard.h"
#include "UI/Onboarding/Spotlight.h"

namespace lumora::ui {

struct OnboardingPresentation {
    struct StartTalking {
        bool operator==(const StartTalking&) const = default;
    };
    struct HoldToTalk {
        bool operator==(const HoldToTalk&) const = default;
    };
    std::variant<SpotlightRequest, StartTalking, HoldToTalk> value;

    const SpotlightRequest* spotlightRequest() const noexcept { return std::get_if<SpotlightRequest>(&value); }
    bool operator==(const OnboardingPresentation&) const = default;
};

class InteractiveOnboardingModel : public std::enable_shared_from_this<InteractiveOnboardingModel> {
public:
    enum class MicrophoneHintStyle { tapToTalk, pushToTalk };

    struct Highlight {
        socket::OnboardingHighlight::Target target;
        bool operator==(const Highlight&) const = default;
    };

    struct Dependencies {
        std::function<concurrencykit::AsyncStream<core::OnboardingEvent>()> onboardingEvents;
        std::function<concurrencykit::AsyncStream<core::CameraState>()> cameraStates;
        // None while the session has no messenger link.
        std::function<concurrencykit::AsyncStream<core::TelegramConnectionState>()> messengerStates;
        // The call's microphone: denied, else muted, else active; repeats dropped.
        std::function<concurrencykit::AsyncStream<core::Microphone>()> microphones;
        // Forwards an action to the call; its failure is passed on.
        std::function<concurrencykit::Task<void>(core::CallAction)> perform;
    };

    // Where the loops and timers run and the clock they sleep on (the main
    // executor and the system clock unless a test gives its own).
    struct Options {
        std::shared_ptr<concurrencykit::Executor> executor;
        std::shared_ptr<concurrencykit::Clock> clock;
    };

    // A highlight without a lifetime, or one below a millisecond, lasts this long.
    static constexpr std::chrono::milliseconds defaultHighlightLifetime{60'000};
    // Server lifetimes are cut to a day.
    static constexpr std::chrono::milliseconds longestHighlightLifetime{24LL * 60 * 60 * 1000};

    InteractiveOnboardingModel(core::AnimationCharacter character, Dependencies dependencies, MicrophoneHintStyle hintStyle,
                               std::chrono::seconds cardAutoHide, Options options = {});
    ~InteractiveOnboardingModel();
    InteractiveOnboardingModel(const InteractiveOnboardingModel&) = delete;
    InteractiveOnboardingModel& operator=(const InteractiveOnboardingModel&) = delete;

    const core::AnimationCharacter& character() const noexcept { return character_; }
    const std::string& characterId() const noexcept { return character_.id; }
    const Dependencies& dependencies() const noexcept { return dependencies_; }
    MicrophoneHintStyle hintStyle() const noexcept { return hintStyle_; }
    std::chrono::seconds cardAutoHide() const noexcept { return cardAutoHide_; }

    // Starts the four observation loops; a second call does nothing. The
    // model must be owned by a shared pointer.
    void start();

    const std::optional<MemoryCard>& card() const noexcept { return card_; }
    void setCard(std::optional<MemoryCard> card);
    bool isEditorPresented() const noexcept { return isEditorPresented_; }
    void setEditorPresented(bool presented);
    const std::optional<OnboardingPresentation>& presentation() const noexcept { return presentation_; }
    void setPresentation(std::optional<OnboardingPresentation> presentation);
    // The card while its editor is closed.
    std::optional<MemoryCard> visibleCard() const { return isEditorPresented_ ? std::nullopt : card_; }

    // Told after every real change of the card, the editor or the presentation.
    concurrencykit::ChangeObservers::Token observe(std::function<void()> onChange) { return observers_.add(std::move(onChange)); }
    void removeObserver(concurrencykit::ChangeObservers::Token token) { observers_.remove(token); }

    void presentEditor();
    void dismissEditor();
    void dismissCard();
    void markCardEngaged();
    void confirmCard(const std::string& text);
    void userDidStartTalking();

    // What the loops saw last (for the views and tests).
    const std::optional<Highlight>& highlight() const noexcept { return highlight_; }
    bool isCardEngaged() const noexcept { return isCardEngaged_; }

    // One event as the events loop hands it over.
    void handle(const core::OnboardingEvent& event);

private:
    void applyCard(const socket::OnboardingCard& card);
    void applyHighlight(const socket::OnboardingHighlight& highlight);
    void clearTalkHint();
    void refreshPresentation();
    void clearHighlight();
    void scheduleCardDismissal();
    concurrencykit::TaskHandle<void> spawnOwned(concurrencykit::Task<void> task, std::string name);

    core::AnimationCharacter character_;
    Dependencies dependencies_;
    MicrophoneHintStyle hintStyle_;
    std::chrono::seconds cardAutoHide_;
    Options options_;

    std::optional<MemoryCard> card_;
    bool isEditorPresented_ = false;
    std::optional<OnboardingPresentation> presentation_;
    concurrencykit::ChangeObservers observers_;

    std::optional<concurrencykit::TaskHandle<void>> eventsObservation_;
    std::optional<concurrencykit::TaskHandle<void>> cameraObservation_;
    std::optional<concurrencykit::TaskHandle<void>> messengerObservation_;
    std::optional<concurrencykit::TaskHandle<void>> microphoneObservation_;
    std::optional<concurrencykit::TaskHandle<void>> cardDismissal_;
    std::optional<concurrencykit::TaskHandle<void>> highlightExpiry_;
    std::optional<Highlight> highlight_;
    bool isCameraActive_ = false;
    bool isMessengerConnected_ = false;
    core::Microphone microphone_ = core::Microphone::muted;
    bool isCardEngaged_ = false;
};

}  // namespace lumora::ui
