/*
 * Keeps one session's conversation and routes the ways the session ends to the sign-out handler. A
 * request either returns the cached composition or goes through build, which awaits the factory
 * and caches the result only if its character is still the selected one.
 */
#include "UI/Main/MainCoordinator.h"

#include "Core/App/MainViewModel.h"
#include "Core/Backend/APIClient.h"
#include "Core/Characters/CharacterStore.h"

namespace lumora::ui {

std::shared_ptr<MainCoordinator> MainCoordinator::make(Dependencies dependencies) {
    return std::make_shared<MainCoordinator>(Private{}, std::move(dependencies));
}

MainCoordinator::MainCoordinator(Private, Dependencies dependencies) : dependencies_(std::move(dependencies)) {}

concurrencykit::Task<void> MainCoordinator::shutdown() {
    // Drops only this coordinator's references; a caller still holding the composition keeps its
    // view models alive.
    cached_.reset();
    co_return;
}

void MainCoordinator::signOut(SignOutReason reason) {
    if (dependencies_.signOutHandler) dependencies_.signOutHandler(reason);
}

concurrencykit::Task<void> MainCoordinator::deleteAccount() {
    // Keeps the session alive across the request.
    auto self = shared_from_this();
    if (dependencies_.api) co_await dependencies_.api->deleteAccount();
    signOut(SignOutReason::accountDeleted);
}

concurrencykit::Task<std::optional<ConversationComposition>> MainCoordinator::conversationComposition() {
    // With A cached and B selected this falls through to a build; A stays cached until B's build
    // replaces it, so going back to A before then reuses it.
    if (cached_ && isCurrentCharacter(*cached_)) co_return cached_;
    const auto& selected = dependencies_.characterStore->selectedCharacter();
    if (!selected) co_return std::nullopt;
    co_return co_await build(weak_from_this(), *selected);
}

concurrencykit::Task<std::optional<ConversationComposition>> MainCoordinator::build(std::weak_ptr<MainCoordinator> weak,
                                                                                    core::AnimationCharacter character) {
    ConversationFactory factory;
    // The factory is copied out and the strong reference dropped, so a long build does not keep
    // the session alive.
    if (auto self = weak.lock()) factory = self->dependencies_.makeConversation;
    if (!factory) co_return std::nullopt;
    auto composition = co_await factory(character);
    auto self = weak.lock();
    if (!self || !composition || !composition->mainViewModel) co_return std::nullopt;
    // Another character may have been selected meanwhile: the newest build of
    // the selected character is the one kept.
    if (self->isCurrentCharacter(*composition)) self->cached_ = composition;
    // A build whose character is no longer selected still goes to its caller, just uncached.
    co_return composition;
}

bool MainCoordinator::isCurrentCharacter(const ConversationComposition& composition) const {
    const auto& selected = dependencies_.characterStore->selectedCharacter();
    return selected && composition.mainViewModel && composition.mainViewModel->character().id == selected->id;
}

}  // namespace lumora::ui
