#pragma once

// Lays the loading overlay over the character window while the renderer
// loads a character's scene: the first load of a session, and a switch of
// character. It follows the load phase, picks the art the overlay shows,
// marks a switch as pending until the renderer has really started and
// finished the new scene, and lets the overlay go when that scene is ready
// or failed. The overlay is drawn by the widgets (a panel of the window's
// size pinned above it: a widget cannot paint over the renderer's window)
// from the model; this surface only feeds the model. Main thread only.

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "ConcurrencyKit/ChangeObservers.h"
#include "CoreBase/CharacterArt.h"
#include "SDK/CharacterLoadPhase.h"
#include "WindowManagement/AppSurface.h"

namespace lumora::windowsystem {
class ManagedWindow;
}

namespace lumora::windowmanagement {

class CharacterLoadingModel {
public:
    // Each setter notifies only on a real change; `beginTransition` always.
    std::int64_t transitionId() const noexcept { return transitionId_; }
    const std::optional<core::CharacterArt>& art() const noexcept { return art_; }
    const sdk::CharacterLoadPhase& loadPhase() const noexcept { return loadPhase_; }
    bool isPendingCharacter() const noexcept { return isPendingCharacter_; }
    bool showsBackground() const noexcept { return showsBackground_; }

    void setArt(std::optional<core::CharacterArt> art) { assign(art_, std::move(art)); }
    void setLoadPhase(sdk::CharacterLoadPhase phase) { assign(loadPhase_, std::move(phase)); }
    void setPendingCharacter(bool pending) { assign(isPendingCharacter_, pending); }
    void setShowsBackground(bool shows) { assign(showsBackground_, shows); }
    void beginTransition() {
        ++transitionId_;
        observers_.notify();
    }

    // The overlay shows: art, and a pending switch, a loading or idle phase,
    // or a finished phase of another scene.
    bool isOverlayVisible() const;

    concurrencykit::ChangeObservers::Token addObserver(std::function<void()> onChange) { return observers_.add(std::move(onChange)); }
    void removeObserver(concurrencykit::ChangeObservers::Token token) { observers_.remove(token); }

private:
    template <class T>
    void assign(T& field, T value) {
        if (field == value) return;
        field = std::move(value);
        observers_.notify();
    }

    std::int64_t transitionId_ = 0;
    std::optional<core::CharacterArt> art_;
    sdk::CharacterLoadPhase loadPhase_;
    bool isPendingCharacter_ = false;
    bool showsBackground_ = true;
    concurrencykit::ChangeObservers observers_;
};

// The overlay's host over the character window; it reads the model itself.
class CharacterLoadingHost {
public:
    virtual ~CharacterLoadingHost() = default;
};
using CharacterLoadingHostFactory = std::function<std::unique_ptr<CharacterLoadingHost>(
    std::shared_ptr<CharacterLoadingModel> model, const std::shared_ptr<windowsystem::ManagedWindow>& window)>;

// Where a session's renderer load phase is read and followed. The default
// reads the session manager's, which publishes it for every session.
struct LoadPhaseSource {
    std::function<sdk::CharacterLoadPhase(WindowCoordinator&, ui::MainCoordinator&)> read;
    // Calls `onChange` after each change until the returned token is released.
    std::function<std::shared_ptr<void>(WindowCoordinator&, ui::MainCoordinator&, std::function<void()> onChange)> observe;

    static LoadPhaseSource sessionManager();
};

class CharacterLoadingSurface final : public CharacterReloadingSurface,
                                      public std::enable_shared_from_this<CharacterLoadingSurface> {
public:
    // Without a factory (a process without a display) the model is fed but nothing draws it.
    explicit CharacterLoadingSurface(CharacterLoadingHostFactory makeHost,
                                     LoadPhaseSource loadPhase = LoadPhaseSource::sessionManager());
    ~CharacterLoadingSurface() override;

    void start() override;
    void stop() override;
    void phaseDidChange(const AppPhase& phase) override;
    void characterWillReload() override;

    const std::shared_ptr<CharacterLoadingModel>& model() const noexcept { return model_; }
    bool hasHost() const noexcept { return host_ != nullptr; }
    bool hasObservedTargetLoadStart() const noexcept { return hasObservedTargetLoadStart_; }
    std::int64_t observationGeneration() const noexcept { return observationGeneration_; }
    // Observations made so far (one per session followed).
    int observationCount() const noexcept { return observationCount_; }

private:
    void installHost();
    void refresh();
    void beginPending(const core::AnimationCharacter& character);
    std::optional<core::CharacterArt> targetArt() const;
    void observe(std::int64_t generation);
    void dropObservation();

    CharacterLoadingHostFactory makeHost_;
    LoadPhaseSource loadPhase_;
    std::weak_ptr<ui::MainCoordinator> main_;
    std::int64_t observationGeneration_ = 0;
    std::shared_ptr<CharacterLoadingModel> model_ = std::make_shared<CharacterLoadingModel>();
    std::unique_ptr<CharacterLoadingHost> host_;
    bool hasObservedTargetLoadStart_ = false;
    // What the current observation holds: the load phase's token, and the
    // coordinator's and view mode's.
    std::shared_ptr<void> phaseToken_;
    std::optional<concurrencykit::ChangeObservers::Token> coordinatorToken_;
    std::optional<concurrencykit::ChangeObservers::Token> viewModeToken_;
    bool refreshScheduled_ = false;
    int observationCount_ = 0;
};

}  // namespace lumora::windowmanagement
