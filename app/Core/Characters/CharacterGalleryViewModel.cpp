/*
 * Loads the character list through the signed-in API and publishes it, with the loading flag and
 * any error, to observers. Each setter compares first and notifies only on a real change, so one
 * load can notify several times: loading on, new list or error, loading off.
 */
#include "Core/Characters/CharacterGalleryViewModel.h"

#include <exception>
#include <utility>

#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/MainThread.h"
#include "Core/Backend/APIClient.h"
#include "FernhollowLogger/ExceptionText.h"

namespace lumora::core {

std::shared_ptr<CharacterGalleryViewModel> CharacterGalleryViewModel::make(std::shared_ptr<AuthorizedAPI> api) {
    concurrencykit::assertMainThread();
    return std::make_shared<CharacterGalleryViewModel>(Private{}, std::move(api));
}

void CharacterGalleryViewModel::setCalledCharacter(std::optional<AnimationCharacter> character) {
    if (character == calledCharacter_) return;
    calledCharacter_ = std::move(character);
    observers_.notify();
}

void CharacterGalleryViewModel::setError(std::optional<std::string> error) {
    if (error == error_) return;
    error_ = std::move(error);
    observers_.notify();
}

void CharacterGalleryViewModel::setCharacters(std::vector<AnimationCharacter> characters) {
    if (characters == characters_) return;
    characters_ = std::move(characters);
    observers_.notify();
}

void CharacterGalleryViewModel::setLoading(bool loading) {
    if (loading == isLoading_) return;
    isLoading_ = loading;
    observers_.notify();
}

concurrencykit::Task<void> CharacterGalleryViewModel::refresh() { return load(shared_from_this()); }

concurrencykit::Task<void> CharacterGalleryViewModel::viewDidAppear() {
    // The view model is a parameter and not a capture, because a coroutine's frame keeps its
    // parameters but not the lambda object, which is gone once this method returns.
    auto onMain = [](std::shared_ptr<CharacterGalleryViewModel> self) -> concurrencykit::Task<void> {
        co_await concurrencykit::on(concurrencykit::mainExecutor());
        co_await load(std::move(self));
    };
    return onMain(shared_from_this());
}

concurrencykit::Task<void> CharacterGalleryViewModel::load(std::shared_ptr<CharacterGalleryViewModel> self) {
    // The flag is tested and set with no suspension in between, so on the main thread two loads
    // cannot both pass.
    if (self->isLoading_) co_return;
    self->setLoading(true);
    try {
        self->setCharacters(co_await self->api_->characterList("", ""));
    } catch (...) {
        // A failed load leaves the previous characters in place and only sets the error.
        self->setError(fernhollowlogger::describeCurrentException("The characters could not be loaded"));
    }
    self->setLoading(false);
}

}  // namespace lumora::core
