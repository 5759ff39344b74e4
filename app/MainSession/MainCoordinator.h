#pragma once

// The signed-in session: its user, its character store, the conversation of
// the selected character, and the ways the session ends (sign-out, account
// deletion). Compared by identity. Main thread only.
//
// With a call factory it composes each character's conversation itself: the
// main view model, the call and its view model, the onboarding model; a
// replaced call is retired, not left running. It also turns the renderer's
// load events into committed or rolled-back character selections.

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "API/SessionCredentials.h"
#include "ConcurrencyKit/Task.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "Core/Analytics/AccountAnalytics.h"
#include "Core/App/AppLaunchLink.h"
#include "Core/App/Router.h"
#include "CoreBase/AnimationCharacter.h"
#include "Core/Characters/CharacterService.h"
#include "MainSession/CallFactory.h"
#include "MainSession/ConversationComposition.h"

namespace lumora::audioengine {
class AudioEngine;
}
namespace lumora::core {
class AuthorizedAPI;
class CallViewModel;
class CameraService;
class CharacterStore;
class CurrentUserStore;
class MainViewModel;
class MessageDraftStore;
class ScreenRecordingService;
class TelegramLinkService;
}  // namespace lumora::core
namespace lumora::platform {
class ApplicationActivation;
class Workspace;
}  // namespace lumora::platform
namespace lumora::sdk {
class SessionManager;
}
namespace lumora::ui {

// A part of the session that a layer above adds (the composition root's
// diary): kept as long as the session's coordinator and shut down with it.
class SessionPart {
public:
    virtual ~SessionPart() = default;
    // Run by the coordinator's shutdown, after its own.
    virtual concurrencykit::Task<void> shutdown() = 0;
};

class MainCoordinator : public std::enable_shared_from_this<MainCoordinator> {
    struct Private {};

public:
    using SignOutReason = core::AccountAnalytics::SignOutReason;
    // Builds one character's conversation; none when it cannot be built.
    using ConversationFactory =
        std::function<concurrencykit::Task<std::optional<ConversationComposition>>(core::AnimationCharacter)>;

    struct Dependencies {
        api::SessionCredentials credentials;
        std::shared_ptr<core::CharacterStore> characterStore;
        // The session's signed-in backend facade.
        std::shared_ptr<core::AuthorizedAPI> api;
        // Absent: no conversation can be built yet.
        ConversationFactory makeConversation;
        // Ends the session with a reason; eventually tells whoever made it.
        std::function<void(SignOutReason)> signOutHandler;
        // Builds each character's call when `makeConversation` is absent.
        std::optional<CallFactory> callFactory;
        // The renderer's events (render confirmation) and the engine wait of the main view model.
        std::shared_ptr<sdk::SessionManager> sessionManager;
        std::shared_ptr<core::MessageDraftStore> messageDrafts;
        std::shared_ptr<core::CameraService> cameraService;
        // The screen-capture service of the process; none: conversations share no screen.
        std::shared_ptr<core::ScreenRecordingService> screenCapturing;
        // The level of the user's voice (the app coordinator's glow meter); none: always 0.
        std::function<float()> voiceActivity;
        // The app version the roster is fetched for.
        std::string buildVersion;
        // The messenger link: the desktop that opens its links (null: the
        // desktop's own opener), the activation its refreshes follow (null:
        // none), and the folder of the linked-bot cache (empty: the
        // application's support folder).
        std::shared_ptr<platform::Workspace> workspace;
        std::shared_ptr<platform::ApplicationActivation> activation;
        std::filesystem::path telegramLinksFolder;
        // Told when a refresh of the signed-in user shows another e-mail address.
        std::function<void(std::optional<std::string>)> emailChanged;
        // The process's audio engine (the settings' device and volume rows); none: no audio rows.
        std::shared_ptr<audioengine::AudioEngine> audioEngine;
    };

    // Starts the render-confirmation loop when there is a session manager.
    static std::shared_ptr<MainCoordinator> make(Dependencies dependencies);
    MainCoordinator(Private, Dependencies dependencies);
    ~MainCoordinator();

    const std::string& userId() const noexcept { return dependencies_.credentials.userId; }
    const std::shared_ptr<core::CharacterStore>& characterStore() const noexcept { return dependencies_.characterStore; }
    // The session's messenger links, over the signed-in user's own cache file.
    const std::shared_ptr<core::TelegramLinkService>& telegramLinkService() const noexcept { return telegramLinkService_; }
    // The session's screens (`settings`, `telegramConnection`); the window
    // layer shows the messenger window over it.
    const std::shared_ptr<core::Router<core::AppRoute>>& router() const noexcept { return router_; }
    float voiceActivity() const { return dependencies_.voiceActivity ? dependencies_.voiceActivity() : 0.0F; }
    // The signed-in user, seeded from the credential (no user without an e-mail).
    const std::shared_ptr<core::CurrentUserStore>& currentUserStore() const noexcept { return currentUserStore_; }
    const std::shared_ptr<audioengine::AudioEngine>& audioEngine() const noexcept { return dependencies_.audioEngine; }
    // The session's signed-in backend facade; null without one (window-layer tests).
    const std::shared_ptr<core::AuthorizedAPI>& api() const noexcept { return dependencies_.api; }
    // The session's part of type `Part`; null when none was added.
    template <class Part>
    std::shared_ptr<Part> part() const {
        for (const auto& added : parts_) {
            if (auto part = std::dynamic_pointer_cast<Part>(added)) return part;
        }
        return nullptr;
    }
    // Adds a part to the session.
    void addPart(std::shared_ptr<SessionPart> part);

    // Retires the current call (it ends for good), clears the conversation,
    // so the next request builds a new one, stops the messenger link (its
    // cache stays; the next composition starts it again, and a sign-out
    // resets it afterwards) and shuts the session's parts down (the diary
    // clears its cached snapshots).
    concurrencykit::Task<void> shutdown();
    // Loads the roster into the store (over the session's backend facade); none without one.
    const std::shared_ptr<core::CharacterService>& characterService() const noexcept { return characterService_; }
    void signOut(SignOutReason reason);
    // Asks the backend to delete the account, then signs out with
    // accountDeleted; the request's failure is thrown and nothing is signed out.
    concurrencykit::Task<void> deleteAccount();
    // Asks the backend to forget the character, then ends the running call
    // and starts it afresh, and reports "memory_reset" (also without a call).
    // The backend's failure is thrown and nothing else happens.
    concurrencykit::Task<void> resetMemory(std::string characterId);
    // The selected character's controller, whose memory reset is this
    // coordinator's (a no-op once it is gone); none without a selection.
    std::optional<core::CharacterController> makeCharacterController() const;

    // The cached composition when it is the selected character's, else a new
    // one for the selected character; none when no character is selected.
    // Built by the call factory: the roster is loaded first (a failure
    // ignored), and with no selection onboarding's character is selected.
    concurrencykit::Task<std::optional<ConversationComposition>> conversationComposition();
    // Whether `composition` is the selected character's (by id); false when none is selected.
    bool isCurrentCharacter(const ConversationComposition& composition) const;

    // Whether `characterId` is the selected character's id, exactly (letter
    // case counts); false when none is selected.
    bool isSelectedCharacter(const std::string& characterId) const;

private:
    static concurrencykit::Task<std::optional<ConversationComposition>> build(std::weak_ptr<MainCoordinator> weak,
                                                                              core::AnimationCharacter character);
    static concurrencykit::Task<std::optional<ConversationComposition>> compose(std::weak_ptr<MainCoordinator> weak);
    std::shared_ptr<core::MainViewModel> mainViewModel(const core::AnimationCharacter& character);
    std::shared_ptr<core::CallViewModel> callViewModel(const core::AnimationCharacter& character);
    std::shared_ptr<InteractiveOnboardingModel> onboardingModel(const core::AnimationCharacter& character);
    void startRenderConfirmation();
    void startTelegramLink();
    bool cacheMatchesSelection() const;

    Dependencies dependencies_;
    std::shared_ptr<core::CharacterService> characterService_;
    std::shared_ptr<core::TelegramLinkService> telegramLinkService_;
    std::shared_ptr<core::CurrentUserStore> currentUserStore_;
    std::vector<std::shared_ptr<SessionPart>> parts_;
    // Whether the link service is started: false after a shutdown until the next composition.
    bool telegramLinkStarted_ = false;
    std::optional<concurrencykit::TaskHandle<void>> telegramLinkStart_;
    std::shared_ptr<core::Router<core::AppRoute>> router_ = std::make_shared<core::Router<core::AppRoute>>();
    std::optional<ConversationComposition> cached_;
    std::optional<std::string> cachedCharacterId_;
    std::shared_ptr<core::MainViewModel> activeMainViewModel_;
    std::optional<std::string> activeMainViewModelCharacterId_;
    std::shared_ptr<core::CallViewModel> callViewModel_;
    std::shared_ptr<core::CallController> currentCall_;
    std::shared_ptr<core::CharacterMusicPlayer> musicPlayer_;
    std::optional<std::string> activeCallCharacterId_;
    std::shared_ptr<InteractiveOnboardingModel> onboarding_;
    concurrencykit::TaskHandle<void> renderConfirmation_;
};

}  // namespace lumora::ui
