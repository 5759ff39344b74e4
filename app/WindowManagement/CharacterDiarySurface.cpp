/*
 * Holds the state of one conversation binding and announces its changes through a binding id.
 * Binding fills in the coordinator, character and view model, starts the status task and then sets
 * a new id; stopping, unbinding, a phase that is not active and a session's end all clear that
 * state through reset(). Both coordinators are held weakly, so the availability check and the
 * making of a presentation test them afresh on each call.
 */
#include "WindowManagement/CharacterDiarySurface.h"

#include "CharacterDiary/DiaryFeature.h"
#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/MainThread.h"
#include "Core/Main/MainViewModel.h"
#include "Foundation/UUID.h"
#include "MainSession/ConversationComposition.h"
#include "MainSession/MainCoordinator.h"
#include "WindowManagement/WindowCoordinator.h"

namespace lumora::windowmanagement {

namespace ck = concurrencykit;

CharacterDiarySurface::CharacterDiarySurface(SessionDiary session) : session_(std::move(session)) {
    concurrencykit::assertMainThread();
}

CharacterDiarySurface::~CharacterDiarySurface() {
    if (statusTask_) statusTask_->cancel();
}

void CharacterDiarySurface::attach(const std::shared_ptr<WindowCoordinator>& coordinator) {
    AppSurface::attach(coordinator);
    heldCoordinator_ = coordinator;
}

void CharacterDiarySurface::stop() {
    reset(false);
    heldCoordinator_.reset();
}

void CharacterDiarySurface::phaseDidChange(const AppPhase& phase) {
    if (phase.kind() != AppPhase::Kind::sessionActive) reset(false);
}

void CharacterDiarySurface::sessionWillEnd(const std::string& /*userID*/, SessionEndReason /*reason*/) { reset(false); }

void CharacterDiarySurface::bind(const ui::ConversationComposition& composition,
                                 const std::shared_ptr<ui::MainCoordinator>& main) {
    // An incomplete composition leaves the previous binding as it was.
    if (!composition.mainViewModel || !main) return;
    const core::AnimationCharacter& character = composition.mainViewModel->character();
    const auto stored = main_.lock();
    // Binding the same coordinator and character id again refreshes the stored character and view
    // model but keeps the task and the id, so observers hear nothing. Going from character "a" to
    // "b" restarts both.
    const bool changed = !(stored && stored == main && character_ && character_->id == character.id);
    main_ = main;
    character_ = character;
    telegramViewModel_ = composition.mainViewModel->telegramConnectionViewModel();
    if (!changed) return;
    restartStatusTask(*main, character.id);
    // Comes last because it notifies at once: an observer that asks for a presentation from its
    // callback must find the new character, coordinator and view model in place.
    setBindingID(platform::makeUUIDString());
}

void CharacterDiarySurface::unbind() {
    const auto held = heldCoordinator_.lock();
    // During a character reload the old id stays, so observers are not told of an unbound moment
    // between two characters; the next bind that changes the character replaces it.
    reset(held && held->isReloadingCharacter());
}

void CharacterDiarySurface::restartStatusTask(ui::MainCoordinator& main, const std::string& characterId) {
    if (statusTask_) statusTask_->cancel();
    statusTask_.reset();
    if (!session_.observeDiaryStatus) return;
    statusTask_ = ck::spawn(ck::mainExecutor(), session_.observeDiaryStatus(main, characterId),
                            {.name = "CharacterDiarySurface.status"});
}

void CharacterDiarySurface::reset(bool keepToken) {
    if (statusTask_) statusTask_->cancel();
    statusTask_.reset();
    if (!keepToken) setBindingID(std::nullopt);
    telegramViewModel_.reset();
    character_.reset();
    main_.reset();
}

void CharacterDiarySurface::setBindingID(std::optional<std::string> id) {
    // Repeated resets notify once, since the id is already empty the second time.
    if (bindingID_ == id) return;
    bindingID_ = std::move(id);
    observers_.notify();
}

bool CharacterDiarySurface::isDiaryAvailable() const {
    const auto held = heldCoordinator_.lock();
    if (!held || held->phase().kind() != AppPhase::Kind::sessionActive) return false;
    // The null test matters: without it an absent phase coordinator would equal an expired one of
    // ours.
    const auto& phaseMain = held->phase().main();
    const auto main = main_.lock();
    if (!phaseMain || phaseMain != main || !character_) return false;
    if (!session_.isSelectedCharacter || !session_.isSelectedCharacter(*main, *character_)) return false;
    return telegramViewModel_ != nullptr;
}

std::optional<CharacterDiarySurface::Presentation> CharacterDiarySurface::makePresentation() const {
    const auto main = main_.lock();
    if (!main || !character_ || !telegramViewModel_ || !session_.makeDiaryStore) return std::nullopt;
    auto store = session_.makeDiaryStore(*main, *character_);
    if (!store) return std::nullopt;
    return Presentation{platform::makeUUIDString(), std::move(store), *character_, telegramViewModel_};
}

}  // namespace lumora::windowmanagement
