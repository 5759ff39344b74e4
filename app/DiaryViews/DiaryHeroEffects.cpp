/*
 * Holds the fixed drawing data of each emotion's art and picks the right table by a switch on the
 * emotion. The tables are constants with static storage, so the returned spans stay valid for the
 * whole run. The ids are also layer names: changing one here means changing the required layers in
 * diaryMotionPresets() and the motion resource with it.
 */
#include "DiaryViews/DiaryHeroEffects.h"

#include <array>

namespace lumora::ui {
namespace diary_hero_effects {

using characterdiary::DiaryEmotion;
using P = DiaryHeroEffect::Placement;

// With no upright placement, placement() returns the tilted one for both poses.
constexpr std::array<DiaryHeroEffect, 2> love{{
    {"heartLarge", "diary/heart-large", {30, 33}, P{{185, 66.5}, 0}, std::nullopt, 180, 1},
    {"heartSmall", "diary/heart-small", {19, 16}, P{{195.5, 94}, 0}, std::nullopt, 180, 1},
}};
// This image has a place for each pose: going upright moves its centre from (134.17, 139.67) to
// (123.31, 135.79) and cuts its angle from 20 to 2 degrees.
constexpr std::array<DiaryHeroEffect, 1> shy{{
    {"shy", "diary/emotions/shy", {75.62, 20.47}, P{{134.17, 139.67}, 20}, P{{123.31, 135.79}, 2}, 0, 1},
}};
// The half turn and the mirroring together leave left and right as they were and turn the image
// upside down.
constexpr std::array<DiaryHeroEffect, 2> wow{{
    {"sparkleLarge", "diary/wow-large", {20, 32}, P{{212, 72}, 0}, std::nullopt, 180, -1},
    {"sparkleSmall", "diary/wow-small", {26, 34}, P{{189, 93}, 0}, std::nullopt, 180, -1},
}};
constexpr std::array<DiaryHeroEffect, 1> cry{{
    {"tear", "diary/emotions/cry", {23.1, 46.56}, P{{156.19, 162.06}, 15}, P{{143.19, 157.06}, 15}, 15, -1},
}};
constexpr std::array<DiaryHeroEffect, 1> rage{{
    {"rage", "diary/emotions/rage", {44, 48.07}, P{{196, 80.04}, 0}, std::nullopt, 0, 1},
}};

// The scale works about the top-leading corner and the position is added last: the large heart
// shrinks from 30 by 33 to 14.4 by 15.84 and then shifts by (-4, -11).
constexpr std::array<DiaryEntryPointEffect, 2> lovePoints{{
    {"heartLarge", "diary/heart-large", {30, 33}, {-4, -11}, 0.48, 180},
    {"heartSmall", "diary/heart-small", {19, 16}, {5, 4}, 0.41, 180},
}};
// Sizes are kept apart from the hero table (77 by 21 here, 75.62 by 20.47 there), so a change to
// one does not reach the other.
constexpr std::array<DiaryEntryPointEffect, 1> shyPoints{{{"shy", "diary/emotions/shy", {77, 21}, {-2, 18}, 0.6, 0}}};
constexpr std::array<DiaryEntryPointEffect, 2> wowPoints{{
    {"sparkleLarge", "diary/wow-large", {20, 32}, {-7, -11}, 0.48, 0},
    {"sparkleSmall", "diary/wow-small", {26, 34}, {3, -2}, 0.49, 0},
}};
constexpr std::array<DiaryEntryPointEffect, 1> cryPoints{{{"tear", "diary/emotions/cry", {24, 46}, {27, 20}, 0.41, 0}}};
constexpr std::array<DiaryEntryPointEffect, 1> ragePoints{{{"rage", "diary/emotions/rage", {44, 49}, {-7, -9}, 0.46, 0}}};

}  // namespace diary_hero_effects

std::span<const DiaryHeroEffect> DiaryHeroEffect::effects(characterdiary::DiaryEmotion emotion) {
    namespace t = diary_hero_effects;
    switch (emotion) {
    case t::DiaryEmotion::love: return t::love;
    case t::DiaryEmotion::shy: return t::shy;
    case t::DiaryEmotion::wow: return t::wow;
    case t::DiaryEmotion::cry: return t::cry;
    case t::DiaryEmotion::rage: return t::rage;
    }
    // The switch has no default, so a compiler can warn about an emotion without a case; at run
    // time such a value gets an empty span.
    return {};
}

DiaryPortraitTilt DiaryPortraitTilt::forAssetId(std::string_view) {
    // The per-character rows are artwork tuning of portraits we do not ship.
    return DiaryPortraitTilt{};
}

std::span<const DiaryEntryPointEffect> DiaryEntryPointEffect::points(characterdiary::DiaryEmotion emotion) {
    namespace t = diary_hero_effects;
    switch (emotion) {
    case t::DiaryEmotion::love: return t::lovePoints;
    case t::DiaryEmotion::shy: return t::shyPoints;
    case t::DiaryEmotion::wow: return t::wowPoints;
    case t::DiaryEmotion::cry: return t::cryPoints;
    case t::DiaryEmotion::rage: return t::ragePoints;
    }
    return {};
}

}  // namespace lumora::ui
