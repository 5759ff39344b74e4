/*
 * Works out the look a scene should have from the theme and background settings, and brings the
 * scene there by commands to the wardrobe and the background callback. A launch records its look
 * under the scene id; the loaded event for that id makes the record the baseline, and later
 * applications send the difference and move the baseline on. Events arrive through a task on the
 * main executor, settings changes through two observers. The task, the observers and the queued
 * work hold the controller weakly, so it can be destroyed while they wait.
 */
#include "Core/Characters/SceneLookController.h"

#include <utility>

#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/MainThread.h"
#include "Core/Settings/BackgroundSettings.h"
#include "Core/Characters/ThemeSettings.h"
#include "FernhollowLogger/Logger.h"
#include "FernhollowLogger/UntrustedText.h"
#include "RenderingContracts/RenderingEngine.h"

namespace lumora::core {
namespace scenelookcontroller {
namespace {

const fernhollowlogger::Logger& log() {
    static const fernhollowlogger::Logger logger("scene-look");
    return logger;
}

// The background a look shows: its outfit's own, when it has one and a background is visible.
SceneLookCommand effectiveBackground(const SceneLook& look) {
    if (look.outfit && look.outfit->background && look.isBackgroundVisible) {
        return {SceneLookCommand::OutfitBackground{*look.outfit->background}};
    }
    return {SceneLookCommand::Background{look.backgroundIndex}};
}

}  // namespace
}  // namespace scenelookcontroller

std::vector<SceneLookCommand> SceneLookCommand::between(const SceneLook& applied, const SceneLook& target) {
    std::vector<SceneLookCommand> commands;
    if (applied.outfit != target.outfit) {
        // The old outfit's defaults first, then the new outfit.
        if (applied.outfit) {
            // Example: from an outfit with default cloth d1 and default hair h1 to one with cloth
            // c2 and no hair, the commands are Cloth d1, Hair h1, Cloth c2. Without the reset the
            // earlier hair would remain.
            commands.push_back({Cloth{applied.outfit->defaultCloth}});
            if (applied.outfit->defaultHair) commands.push_back({Hair{*applied.outfit->defaultHair}});
        }
        if (target.outfit) {
            commands.push_back({Cloth{target.outfit->cloth}});
            if (target.outfit->hair) commands.push_back({Hair{*target.outfit->hair}});
        }
    }
    const SceneLookCommand background = scenelookcontroller::effectiveBackground(target);
    // What is shown is compared, not the raw fields: turning the solid background on under an
    // outfit with background b changes both index and visibility, yet yields the single command
    // OutfitBackground b.
    if (background != scenelookcontroller::effectiveBackground(applied)) commands.push_back(background);
    return commands;
}

std::shared_ptr<SceneLookController> SceneLookController::make(
    std::shared_ptr<renderingcontracts::CharacterWardrobe> wardrobe, SetBackground setBackground,
    concurrencykit::AsyncStream<renderingcontracts::RenderingEvent> events,
    std::shared_ptr<BackgroundSettings> backgroundSettings, std::shared_ptr<ThemeSettings> themes) {
    auto controller = std::make_shared<SceneLookController>(Private{}, std::move(wardrobe), std::move(setBackground),
                                                            std::move(backgroundSettings), std::move(themes));
    // This cannot run in the constructor, because weak_from_this yields an empty pointer until a
    // shared_ptr owns the object.
    controller->start(std::move(events));
    return controller;
}

SceneLookController::SceneLookController(Private, std::shared_ptr<renderingcontracts::CharacterWardrobe> wardrobe,
                                         SetBackground setBackground, std::shared_ptr<BackgroundSettings> backgroundSettings,
                                         std::shared_ptr<ThemeSettings> themes)
    : wardrobe_(std::move(wardrobe)),
      setBackground_(std::move(setBackground)),
      backgroundSettings_(std::move(backgroundSettings)),
      themes_(std::move(themes)) {
    concurrencykit::assertMainThread();
}

SceneLookController::~SceneLookController() {
    eventsTask_.cancel();
    themes_->removeObserver(themesObservation_);
    backgroundSettings_->removeObserver(backgroundObservation_);
}

void SceneLookController::start(concurrencykit::AsyncStream<renderingcontracts::RenderingEvent> stream) {
    // The lambda captures nothing: its arguments move into the coroutine frame, whereas captures
    // would go with the lambda object when start returns.
    auto follow = [](std::weak_ptr<SceneLookController> weak,
                     concurrencykit::AsyncStream<renderingcontracts::RenderingEvent> stream) -> concurrencykit::Task<void> {
        while (std::optional<renderingcontracts::RenderingEvent> event = co_await stream.next()) {
            // Strong only while one event is handled.
            if (const auto self = weak.lock()) self->handle(*event);
        }
    };
    eventsTask_ = concurrencykit::spawn(concurrencykit::mainExecutor(), follow(weak_from_this(), std::move(stream)),
                                        {.name = "scene-look.events"});
    // Everything the desired look depends on: the theme switches with the
    // roster's themes, and the background preference with the view mode.
    const auto changed = [weak = weak_from_this()] {
        if (const auto self = weak.lock()) self->scheduleApply();
    };
    themesObservation_ = themes_->addObserver(changed);
    backgroundObservation_ = backgroundSettings_->addObserver(changed);
}

void SceneLookController::scheduleApply() {
    // Further changes before the queued call runs find the flag set and add nothing; that call
    // reads the settings when it runs, so it picks them up too.
    if (applyScheduled_) return;
    applyScheduled_ = true;
    concurrencykit::mainExecutor()->enqueue([weak = weak_from_this()] {
        const auto self = weak.lock();
        if (!self) return;
        // Cleared before apply, so a change that arrives during it can queue another run.
        self->applyScheduled_ = false;
        self->apply();
    });
}

SceneLook SceneLookController::desiredLook(const std::string& characterId) const {
    SceneLook look;
    if (const std::optional<CharacterTheme> theme = themes_->activeTheme(characterId)) look.outfit = theme->outfit;
    // This one preference drives both fields: on gives index 1 and visible, off gives index 0 and
    // hidden. An outfit's own background therefore shows just while the solid background is
    // active.
    const bool solid = backgroundSettings_->isSolidBackgroundActive();
    look.backgroundIndex = solid ? 1 : 0;
    look.isBackgroundVisible = solid;
    return look;
}

void SceneLookController::send(const SceneLookCommand& command) {
    std::visit(
        [this](const auto& c) {
            using C = std::decay_t<decltype(c)>;
            if constexpr (std::is_same_v<C, SceneLookCommand::Cloth>) {
                wardrobe_->changeCloth(c.id, false);
            } else if constexpr (std::is_same_v<C, SceneLookCommand::Hair>) {
                wardrobe_->changeHair(c.id);
            } else if constexpr (std::is_same_v<C, SceneLookCommand::OutfitBackground>) {
                wardrobe_->changeOutfitBackground(c.id);
            } else {
                // An empty callback is skipped, since calling an empty std::function throws.
                if (setBackground_) setBackground_(c.index);
            }
        },
        command.value);
}

void SceneLookController::apply() {
    // Until a scene launched here has loaded there is no baseline to compare with; handle calls
    // again once there is one.
    if (!loaded_ || !applied_) return;
    const SceneLook target = desiredLook(loaded_->characterId);
    for (const SceneLookCommand& command : SceneLookCommand::between(*applied_, target)) send(command);
    // The baseline moves on as soon as the commands are sent, without word from the renderer, so
    // the next application does not repeat them.
    applied_ = target;
}

std::optional<sdk::DefaultLaunchConfig> SceneLookController::launchLook(std::optional<sdk::DefaultLaunchConfig> base,
                                                                      const std::string& characterId,
                                                                      const std::string& sceneId) {
    if (!base) return std::nullopt;
    const SceneLook look = desiredLook(characterId);
    // Keyed by scene id because the loaded event is looked up by it; a later launch of the same
    // scene replaces the entry.
    launchLooks_.insert_or_assign(sceneId, LaunchLook{characterId, look});
    if (loaded_ && loaded_->sceneId == sceneId) {
        // The scene is already loaded, so the new look goes to it straight away. The character id
        // has to be replaced first, because apply derives the wanted look from it.
        loaded_->characterId = characterId;
        apply();
    }
    sdk::DefaultLaunchConfig config = std::move(*base);
    // Cloth and hair replace whatever the base held, with none when no outfit is in force. The
    // base's background setting stays unless an outfit background is visible.
    config.clothId = look.outfit ? std::optional(look.outfit->cloth) : std::nullopt;
    config.hairId = look.outfit ? look.outfit->hair : std::nullopt;
    if (look.outfit && look.outfit->background && look.isBackgroundVisible) {
        config.backgroundsConfig = sdk::BackgroundsConfig::outfit(*look.outfit->background);
    }
    return config;
}

void SceneLookController::handle(const renderingcontracts::RenderingEvent& event) {
    namespace events = renderingcontracts::renderingevent;
    if (const auto* loadedEvent = std::get_if<events::CharacterLoaded>(&event)) {
        const auto launched = launchLooks_.find(loadedEvent->characterId);
        if (launched == launchLooks_.end()) {
            // A scene this controller did not launch is not followed.
            loaded_.reset();
            applied_.reset();
            return;
        }
        loaded_ = Scene{loadedEvent->characterId, launched->second.characterId};
        // The baseline is the look at launch, not the look wanted now. If the theme went off while
        // the scene was loading, the apply below sends the outfit's default cloth.
        applied_ = launched->second.look;
        apply();
    } else if (const auto* unloaded = std::get_if<events::CharacterUnloaded>(&event)) {
        // A late unload of a scene that another has already replaced must not clear the new one.
        if (loaded_ && loaded_->sceneId == unloaded->characterId) {
            loaded_.reset();
            applied_.reset();
        }
    } else if (const auto* outfit = std::get_if<events::OutfitLoadingFailed>(&event)) {
        scenelookcontroller::log().warning([&] { return "Outfit " + fernhollowlogger::untrusted(outfit->outfitID) + " failed to load"; });
    } else if (const auto* background = std::get_if<events::OutfitBackgroundLoadingFailed>(&event)) {
        scenelookcontroller::log().warning([&] { return "Outfit " + fernhollowlogger::untrusted(background->outfitID) + " failed to load"; });
    }
}

}  // namespace lumora::core
