/*
 * Declares the gallery's interface and its observable implementation. Observers are told that
 * something changed but not what, so they read the getters again. The object has to be owned by a
 * shared_ptr, since its loads take shared ownership of it and keep it alive until they end.
 */
#pragma once

// A gallery of the backend's full character list: not filtered to loadable
// assets, not cached, and apart from the roster store's selection. It
// remembers which character the user chose to call. Main thread only.

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ConcurrencyKit/ChangeObservers.h"
#include "ConcurrencyKit/Task.h"
#include "CoreBase/AnimationCharacter.h"

namespace lumora::core {

// A forward declaration is enough because only a shared_ptr to it is held here; the source file
// that calls it includes the full type.
class AuthorizedAPI;

class CharacterGalleryViewModelType {
public:
    virtual ~CharacterGalleryViewModelType() = default;
    virtual const std::optional<AnimationCharacter>& calledCharacter() const = 0;
    virtual void setCalledCharacter(std::optional<AnimationCharacter> character) = 0;
    // The reference shows the current list. A load that brings a different list replaces the
    // vector, so references to its elements must not be kept across one.
    virtual const std::vector<AnimationCharacter>& characters() const = 0;
    virtual const std::optional<std::string>& error() const = 0;
    virtual void setError(std::optional<std::string> error) = 0;
    virtual bool isLoading() const = 0;
    virtual concurrencykit::Task<void> refresh() = 0;
    virtual void startCall(const AnimationCharacter& character) = 0;
    virtual concurrencykit::Task<void> viewDidAppear() = 0;
};

class CharacterGalleryViewModel final : public CharacterGalleryViewModelType,
                                        public std::enable_shared_from_this<CharacterGalleryViewModel> {
    // std::make_shared needs a public constructor; this private tag steers creation through make,
    // so that shared_from_this has an owner to work with.
    struct Private {};

public:
    static std::shared_ptr<CharacterGalleryViewModel> make(std::shared_ptr<AuthorizedAPI> api);
    CharacterGalleryViewModel(Private, std::shared_ptr<AuthorizedAPI> api) : api_(std::move(api)) {}

    const std::optional<AnimationCharacter>& calledCharacter() const override { return calledCharacter_; }
    void setCalledCharacter(std::optional<AnimationCharacter> character) override;
    const std::vector<AnimationCharacter>& characters() const override { return characters_; }
    const std::optional<std::string>& error() const override { return error_; }
    void setError(std::optional<std::string> error) override;
    bool isLoading() const override { return isLoading_; }
    // Returns at once while a load runs. A success keeps an earlier error:
    // whoever shows it clears it.
    concurrencykit::Task<void> refresh() override;
    // Only records the choice. The character is copied, so it outlasts a reload of the list, and
    // choosing an equal character again notifies nobody until the choice has been cleared or
    // changed.
    void startCall(const AnimationCharacter& character) override { setCalledCharacter(character); }
    concurrencykit::Task<void> viewDidAppear() override;

    concurrencykit::ChangeObservers::Token addObserver(std::function<void()> onChange) {
        return observers_.add(std::move(onChange));
    }
    void removeObserver(concurrencykit::ChangeObservers::Token token) { observers_.remove(token); }

private:
    // Static, with the owner passed by value, so that the coroutine frame holds a reference of its
    // own across the network wait; a member coroutine would hold just a bare this.
    static concurrencykit::Task<void> load(std::shared_ptr<CharacterGalleryViewModel> self);
    void setCharacters(std::vector<AnimationCharacter> characters);
    void setLoading(bool loading);

    std::optional<AnimationCharacter> calledCharacter_;
    std::optional<std::string> error_;
    std::vector<AnimationCharacter> characters_;
    // Both the state shown to observers and the guard against a second load.
    bool isLoading_ = false;
    std::shared_ptr<AuthorizedAPI> api_;
    concurrencykit::ChangeObservers observers_;
};

}  // namespace lumora::core
