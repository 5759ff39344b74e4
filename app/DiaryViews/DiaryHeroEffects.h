#pragma once

// The constant tables of the diary's emotion art: the hero artwork's effect
// images with their placements, the portrait tilt per character art, and the
// point-mood images of the side menu. Every effect and point id is a required
// layer of its emotion's motion timeline.

#include <optional>
#include <span>
#include <string_view>

#include "CharacterDiary/DiaryEntry.h"

namespace lumora::ui {

struct DiaryPoint {
    double x = 0;
    double y = 0;
    bool operator==(const DiaryPoint&) const = default;
};

struct DiarySize {
    double width = 0;
    double height = 0;
    bool operator==(const DiarySize&) const = default;
};

enum class DiaryPortraitPose { tilted, upright };

struct DiaryHeroEffect {
    struct Placement {
        DiaryPoint center;  // on the 240-point canvas
        double angle = 0;   // degrees, about the effect's centre
    };
    std::string_view id;     // also the timeline layer that moves it
    std::string_view asset;  // image asset name
    DiarySize size;
    Placement tilted;
    std::optional<Placement> upright;
    double rotation = 0;  // degrees, about the image's centre
    double scaleX = 1;    // −1 mirrors

    // In drawing order (later on top).
    static std::span<const DiaryHeroEffect> effects(characterdiary::DiaryEmotion emotion);
    const Placement& placement(DiaryPortraitPose pose) const noexcept {
        return pose == DiaryPortraitPose::upright && upright ? *upright : tilted;
    }
};

// How a character's portrait leans in the tilted pose, in canvas points.
struct DiaryPortraitTilt {
    DiaryPoint anchor{120, 175};
    double angle = 15;  // degrees, clockwise
    double scale = 1;
    DiaryPoint offset{0, 0};

    // Every asset id we ship leans by the default row.
    static DiaryPortraitTilt forAssetId(std::string_view assetId);
    bool operator==(const DiaryPortraitTilt&) const = default;
};

struct DiaryEntryPointEffect {
    std::string_view id;  // also the timeline layer that moves it
    std::string_view asset;
    DiarySize size;
    DiaryPoint position;  // offset after all else
    double scale = 1;     // about the top-leading corner
    double rotation = 0;  // degrees, about the image's centre

    // In drawing order (later on top).
    static std::span<const DiaryEntryPointEffect> points(characterdiary::DiaryEmotion emotion);
};

}  // namespace lumora::ui
