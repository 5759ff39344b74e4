#pragma once

// Connects the store-review prompt to the window layer in App Store builds:
// it owns the feature's store, feeds it the bound conversation's completed
// character turns and the user's speech starts with the eligibility of the
// moment, and keeps the prompt in a 1 x 1 host over the character window
// (drawn by the widgets). A Linux build is "direct": the shipped factory
// gives no surface. Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ConcurrencyKit/TaskHandle.h"
#include "Core/FeatureStore/ObservedField.h"
#include "RemoteConfig/FeatureConfigValue.h"
#include "StoreReview/StoreReviewFeature.h"
#include "WindowManagement/AppSurface.h"

namespace lumora::core {
struct AppConfig;
}
namespace lumora::windowsystem {
class ManagedWindow;
}

namespace lumora::windowmanagement {

// The prompt's host in the character window; it watches the flag itself.
class StoreReviewHost {
public:
    virtual ~StoreReviewHost() = default;
};
using StoreReviewHostFactory = std::function<std::unique_ptr<StoreReviewHost>(
    const core::Observed<bool>& shouldRequestReview, const std::shared_ptr<windowsystem::ManagedWindow>& window)>;

class StoreReviewSurface final : public ConversationBindingSurface, public std::enable_shared_from_this<StoreReviewSurface> {
public:
    using RequiredTurns = std::function<remoteconfig::FeatureConfigValue<std::optional<std::int64_t>>()>;

    struct Options {
        StoreReviewHostFactory makeHost;
        // The remote "store-review-after-character-turns"; none: the remote configuration's.
        RequiredTurns requiredCharacterTurns;
        // Whether the application is active; none: the app coordinator's lifecycle says foreground.
        std::function<bool()> isApplicationActive;
    };

    // A surface only for the App Store channel.
    static std::shared_ptr<StoreReviewSurface> makeIfAvailable(const core::AppConfig& config, Options options);

    explicit StoreReviewSurface(Options options);
    ~StoreReviewSurface() override;

    void stop() override;
    void phaseDidChange(const AppPhase& phase) override;
    void sessionWillEnd(const std::string& userID, SessionEndReason reason) override;
    void bind(const ui::ConversationComposition& composition, const std::shared_ptr<ui::MainCoordinator>& main) override;
    void unbind() override;

    // Built on first use.
    storereview::StoreReviewStore& store();
    storereview::StoreReviewEligibility eligibilityNow();
    bool hasHost() const noexcept { return host_ != nullptr; }
    const std::optional<std::string>& sessionCharacterID() const noexcept { return sessionCharacterID_; }

private:
    void installHostIfNeeded();
    void cancelTasks();
    void resetSession();

    Options options_;
    std::unique_ptr<StoreReviewHost> host_;
    std::optional<concurrencykit::TaskHandle<void>> characterTurnTask_;
    std::optional<concurrencykit::TaskHandle<void>> userSpeechTask_;
    std::optional<std::string> sessionCharacterID_;
    std::unique_ptr<storereview::StoreReviewStore> store_;
};

}  // namespace lumora::windowmanagement
