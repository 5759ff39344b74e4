#pragma once

// Keeps the character's scene dressed as the settings call for: bakes the
// wanted look (themed outfit, outfit background, solid background) into the
// launch configuration, learns from the renderer's events which scene is
// loaded, and from then on sends only the differences between the look the
// scene has and the look the settings now want. A burst of settings changes
// becomes one re-application. Main thread only.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "ConcurrencyKit/AsyncStream.h"
#include "ConcurrencyKit/ChangeObservers.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "CoreBase/CharacterTheme.h"
#include "RenderingContracts/RenderingEvent.h"
#include "SDK/LaunchConfiguration.h"

namespace lumora::renderingcontracts {
class CharacterWardrobe;
}

namespace lumora::core {

class BackgroundSettings;
class ThemeSettings;

struct SceneLook {
    // None when no theme is in force.
    std::optional<CharacterTheme::Outfit> outfit;
    // 1 for the solid background, 0 for none.
    std::int64_t backgroundIndex = 0;
    bool isBackgroundVisible = false;

    bool operator==(const SceneLook&) const = default;
};

struct SceneLookCommand {
    struct Cloth {
        std::string id;
        bool operator==(const Cloth&) const = default;
    };
    struct Hair {
        std::string id;
        bool operator==(const Hair&) const = default;
    };
    struct OutfitBackground {
        std::string id;
        bool operator==(const OutfitBackground&) const = default;
    };
    struct Background {
        std::int64_t index = 0;
        bool operator==(const Background&) const = default;
    };

    std::variant<Cloth, Hair, OutfitBackground, Background> value;
    bool operator==(const SceneLookCommand&) const = default;

    // What turns `applied` into `target`, in sending order.
    static std::vector<SceneLookCommand> between(const SceneLook& applied, const SceneLook& target);
};

class SceneLookController : public std::enable_shared_from_this<SceneLookController> {
    struct Private {};

public:
    struct Scene {
        std::string sceneId;      // the identifier the renderer reports: the character's asset
        std::string characterId;  // the character's id
        bool operator==(const Scene&) const = default;
    };
    struct LaunchLook {
        std::string characterId;
        SceneLook look;
    };

    using SetBackground = std::function<void(std::int64_t index)>;

    static std::shared_ptr<SceneLookController> make(std::shared_ptr<renderingcontracts::CharacterWardrobe> wardrobe,
                                                     SetBackground setBackground,
                                                     concurrencykit::AsyncStream<renderingcontracts::RenderingEvent> events,
                                                     std::shared_ptr<BackgroundSettings> backgroundSettings,
                                                     std::shared_ptr<ThemeSettings> themes);
    SceneLookController(Private, std::shared_ptr<renderingcontracts::CharacterWardrobe> wardrobe,
                        SetBackground setBackground, std::shared_ptr<BackgroundSettings> backgroundSettings,
                        std::shared_ptr<ThemeSettings> themes);
    ~SceneLookController();

    // The configuration to load the character's scene with: none for no base.
    std::optional<sdk::DefaultLaunchConfig> launchLook(std::optional<sdk::DefaultLaunchConfig> base,
                                                       const std::string& characterId, const std::string& sceneId);

    const std::optional<Scene>& loaded() const noexcept { return loaded_; }
    const std::optional<SceneLook>& applied() const noexcept { return applied_; }

    void handle(const renderingcontracts::RenderingEvent& event);

private:
    void start(concurrencykit::AsyncStream<renderingcontracts::RenderingEvent> events);
    SceneLook desiredLook(const std::string& characterId) const;
    void apply();
    void send(const SceneLookCommand& command);
    void scheduleApply();

    std::shared_ptr<renderingcontracts::CharacterWardrobe> wardrobe_;
    SetBackground setBackground_;
    std::shared_ptr<BackgroundSettings> backgroundSettings_;
    std::shared_ptr<ThemeSettings> themes_;
    std::map<std::string, LaunchLook> launchLooks_;
    std::optional<Scene> loaded_;
    std::optional<SceneLook> applied_;
    concurrencykit::TaskHandle<void> eventsTask_;
    bool applyScheduled_ = false;
    concurrencykit::ChangeObservers::Token themesObservation_ = 0;
    concurrencykit::ChangeObservers::Token backgroundObservation_ = 0;
};

}  // namespace lumora::core
