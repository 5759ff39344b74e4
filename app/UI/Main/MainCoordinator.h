#pragma once

// The signed-in session: its user, its character store, the conversation of
// the selected character, and the ways the session ends (sign-out, account
// deletion). Compared by identity. Main thread only.
//
// What is here is what the window layer uses; the session's own services
// (calls, push routing, the messenger link) join it with the main window.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "API/SessionCredentials.h"
#include "ConcurrencyKit/Task.h"
#include "Core/Analytics/AccountAnalytics.h"
#include "Core/Characters/AnimationCharacter.h"
#include "UI/Main/ConversationComposition.h"

namespace lumora::core {
class AuthorizedAPI;
class CharacterStore;
}  // namespace lumora::core

namespace lumora::ui {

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
    };

    static std::shared_ptr<MainCoordinator> make(Dependencies dependencies);
    MainCoordinator(Private, Dependencies dependencies);

    const std::string& userId() const noexcept { return dependencies_.credentials.userId; }
    const std::shared_ptr<core::CharacterStore>& characterStore() const noexcept { return dependencies_.characterStore; }

    // Ends the current character's conversation, so the next request builds a new one.
    concurrencykit::Task<void> shutdown();
    void signOut(SignOutReason reason);
    // Asks the backend to delete the account, then signs out with
    // accountDeleted; the request's failure is thrown and nothing is signed out.
    concurrencykit::Task<void> deleteAccount();

    // The cached composition when it is the selected character's, else a new
    // one for the selected character; none when no character is selected.
    concurrencykit::Task<std::optional<ConversationComposition>> conversationComposition();
    // Whether `composition` is the selected character's (by id); false when none is selected.
    bool isCurrentCharacter(const ConversationComposition& composition) const;

private:
    static concurrencykit::Task<std::optional<ConversationComposition>> build(std::weak_ptr<MainCoordinator> weak,
                                                                              core::AnimationCharacter character);

    Dependencies dependencies_;
    std::optional<ConversationComposition> cached_;
};

}  // namespace lumora::ui
