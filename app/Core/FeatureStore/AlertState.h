#pragma once

// An alert a feature's state presents: texts resolved when shown, buttons with
// a role and, optionally, the action a press sends back to the feature.

#include <optional>
#include <utility>
#include <vector>

#include "CoreBase/StringTable.h"

namespace lumora::core {

enum class ButtonRole : std::uint8_t { none, cancel, destructive };

template <class Action>
struct AlertButton {
    ButtonRole role = ButtonRole::none;
    LocalizedText label;
    // Absent: the press only dismisses.
    std::optional<Action> action;
    bool operator==(const AlertButton&) const = default;
};

template <class Action>
struct AlertState {
    LocalizedText title;
    std::optional<LocalizedText> message;
    std::vector<AlertButton<Action>> buttons;
    bool operator==(const AlertState&) const = default;
};

// What a presented alert sends: a button's action, or its dismissal.
template <class Action>
struct PresentationAction {
    // Absent: dismissed.
    std::optional<Action> presented;

    static PresentationAction dismiss() { return {}; }
    static PresentationAction pressed(Action action) { return {std::move(action)}; }
    bool operator==(const PresentationAction&) const = default;
};

}  // namespace lumora::core
