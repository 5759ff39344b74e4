#pragma once

// The window-layer surface of the conversation onboarding: during a user's
// first five launches it shows the hold-to-talk hint above the character's
// head until the user has spoken and the character has answered; it turns a
// spotlight of the conversation's onboarding model into the pill that says
// to open the menu, shows the model's memory card beside the character, and
// asks the bound call for a camera picture when the user turns the camera
// on. While the conversation shares the screen or mutes the character's
// voice, the head pill says that first. The onboarding state is the model's;
// the surface reads it through explicit subscriptions (the call view model,
// the screen share, the model, the hotkey store) and drives the two panel
// owners it keeps for its whole life. Main thread only.

#include <cstdint>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>

#include "ConcurrencyKit/TaskHandle.h"
#include "ConversationOnboarding/ConversationOnboardingPanels.h"
#include "MainSession/ConversationComposition.h"
#include "WindowManagement/AppSurface.h"

namespace lumora::hotkeys {
class HotkeyBindings;
}
namespace lumora::platform {
class UserDefaults;
}

namespace lumora::conversationonboarding {

class ConversationOnboardingSurface final : public windowmanagement::ConversationBindingSurface,
                                            public std::enable_shared_from_this<ConversationOnboardingSurface> {
    struct Private {};

public:
    struct Kit {
        // The panels' owners; none shows nothing there.
        std::unique_ptr<HeadPillPresenting> headPill;
        std::unique_ptr<MemoryCardPresenting> memoryCard;
        // Where the launch counts live; none: the standard store.
        std::shared_ptr<platform::UserDefaults> defaults;
        // The talk key's store; none: the process's.
        std::shared_ptr<hotkeys::HotkeyBindings> bindings;
    };

    // Followed directly by the user id.
    static constexpr std::string_view talkHintLaunchCountKeyPrefix = "conversationOnboarding.talkHintLaunchCount.";
    // The hint shows while the stored count, this launch included, stays below this.
    static constexpr std::int64_t talkHintLaunchLimit = 6;

    static std::shared_ptr<ConversationOnboardingSurface> make(Kit kit = {});
    ConversationOnboardingSurface(Private, Kit kit);
    ~ConversationOnboardingSurface() override;

    // AppSurface: stopping is unbinding.
    void stop() override { unbind(); }

    // ConversationBindingSurface
    bool bindsWhileSessionPending() const override { return false; }
    void bind(const ui::ConversationComposition& composition, const std::shared_ptr<ui::MainCoordinator>& main) override;
    void unbind() override;

    // The camera view model's report that it turned the camera on.
    void cameraDidStart();

    // For the owners of the hint and for tests.
    void refreshHeadPill();
    void refreshMemoryCard();
    std::optional<HeadPillContent> headPillContent() const;
    // The talk key's parts joined by spaces; its default when switched off.
    std::string talkKeyLabel() const;

    const std::optional<ui::ConversationComposition>& composition() const noexcept { return composition_; }
    std::int64_t observationGeneration() const noexcept { return observationGeneration_; }
    bool isTalkHintActive() const noexcept { return isTalkHintActive_; }
    bool userHasTakenATurn() const noexcept { return userHasTakenATurn_; }
    // Whether a talk-hint task still runs.
    bool hasTalkHintTasks() const {
        return (userTurnTask_ && !userTurnTask_->isDone()) || (replyDoneTask_ && !replyDoneTask_->isDone());
    }
    HeadPillPresenting* headPill() const noexcept { return kit_.headPill.get(); }
    MemoryCardPresenting* memoryCard() const noexcept { return kit_.memoryCard.get(); }

private:
    struct Observation;
    enum class ApplyStep { headPill, memoryCard };

    void installCameraStartHandler();
    void countTalkHintLaunch(const std::string& userId);
    void startTalkHintTasks(const ui::ConversationComposition& composition);
    void cancelTalkHintTasks();
    void observe(ApplyStep step, std::int64_t generation);
    void apply(ApplyStep step);
    const std::shared_ptr<hotkeys::HotkeyBindings>& bindings() const;
    const std::shared_ptr<platform::UserDefaults>& defaults() const;

    static concurrencykit::Task<void> watchUserTurn(std::shared_ptr<core::CallControlling> call,
                                                    std::weak_ptr<ConversationOnboardingSurface> weak);
    static concurrencykit::Task<void> watchReplyDone(std::weak_ptr<ConversationOnboardingSurface> weak,
                                                     std::weak_ptr<windowmanagement::WindowCoordinator> coordinator);

    Kit kit_;
    mutable std::shared_ptr<hotkeys::HotkeyBindings> sharedBindings_;
    mutable std::shared_ptr<platform::UserDefaults> standardDefaults_;
    std::optional<ui::ConversationComposition> composition_;
    std::optional<concurrencykit::TaskHandle<void>> userTurnTask_;
    std::optional<concurrencykit::TaskHandle<void>> replyDoneTask_;
    std::int64_t observationGeneration_ = 0;
    bool isTalkHintActive_ = false;
    bool userHasTakenATurn_ = false;
    std::set<std::string> countedTalkHintUserIds_;
    // The two loops of the current generation; released with it.
    std::unique_ptr<Observation> headPillObservation_;
    std::unique_ptr<Observation> memoryCardObservation_;
};

}  // namespace lumora::conversationonboarding
