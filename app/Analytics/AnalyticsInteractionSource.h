/*
 * Pairs each origin of a user action with a fixed text and hooks that pairing into nlohmann::json
 * through two free functions. They sit in the enumeration's own namespace because the library
 * finds them by argument-dependent lookup.
 */
#pragma once

#include <nlohmann/json.hpp>

#include "Analytics/RawText.h"

namespace lumora::analytics {

// Where a user action came from; sent and encoded as its raw text.
enum class AnalyticsInteractionSource {
    settings,
    contextMenu,
    sideMenu,
    dropdown,
    autoBackground,
    onboarding,
    picker,
    conversation,
    hotkey,
    composer,
    inCall,
    appStart,
};

// Nothing in this header ties the two lists together, so a new enumerator needs its own row here.
// The texts are spelled by hand: inCall pairs with "in_call".
template <>
struct RawTextTable<AnalyticsInteractionSource> {
    using S = AnalyticsInteractionSource;
    static constexpr RawTextCase<S> cases[] = {
        {S::settings, "settings"},
        {S::contextMenu, "context_menu"},
        {S::sideMenu, "side_menu"},
        {S::dropdown, "dropdown"},
        {S::autoBackground, "auto_background"},
        {S::onboarding, "onboarding"},
        {S::picker, "picker"},
        {S::conversation, "conversation"},
        {S::hotkey, "hotkey"},
        {S::composer, "composer"},
        {S::inCall, "in_call"},
        {S::appStart, "app_start"},
    };
};

inline void to_json(nlohmann::json& json, AnalyticsInteractionSource value) { rawTextToJson(json, value); }
inline void from_json(const nlohmann::json& json, AnalyticsInteractionSource& value) { rawTextFromJson(json, value); }

}  // namespace lumora::analytics
