#pragma once

// What the conversation onboarding shows beside the character window: the
// head pill's content, the two panel owners the surface drives (their Qt
// forms are in widgets/), and where each panel goes. Geometry in the
// bottom-left convention; main thread only.

#include <memory>
#include <string>
#include <variant>

#include "WindowManagement/ConversationSigns.h"
#include "WindowManagement/WindowPlacement.h"
#include "WindowSystem/ScreenGeometry.h"

namespace lumora::ui {
class InteractiveOnboardingModel;
}
namespace lumora::windowsystem {
class ManagedWindow;
}

namespace lumora::conversationonboarding {

// What the pill above the head says: hold the talk key, right-click to open
// the menu, or the conversation's signs (the screen shared, the voice muted).
struct HeadPillContent {
    struct HoldToTalk {
        std::string keyLabel;
        bool operator==(const HoldToTalk&) const = default;
    };
    struct OpenMenu {
        bool operator==(const OpenMenu&) const = default;
    };
    struct Signs {
        windowmanagement::ConversationSigns signs;
        bool operator==(const Signs&) const = default;
    };
    std::variant<HoldToTalk, OpenMenu, Signs> value;

    static HeadPillContent holdToTalk(std::string keyLabel) { return {HoldToTalk{std::move(keyLabel)}}; }
    static HeadPillContent openMenu() { return {OpenMenu{}}; }
    static HeadPillContent signsOf(windowmanagement::ConversationSigns signs) { return {Signs{signs}}; }
    bool operator==(const HeadPillContent&) const = default;
};

// The owner of the head-pill panel.
class HeadPillPresenting {
public:
    virtual ~HeadPillPresenting() = default;
    // Shows the pill above the character's head, or updates it in place.
    virtual void show(const HeadPillContent& content, const std::shared_ptr<windowsystem::ManagedWindow>& characterWindow) = 0;
    virtual void hide() = 0;
};

// The owner of the memory-card panel.
class MemoryCardPresenting {
public:
    virtual ~MemoryCardPresenting() = default;
    // Shows the model's card beside the character; placed once per panel.
    virtual void show(const std::shared_ptr<ui::InteractiveOnboardingModel>& model,
                      const std::shared_ptr<windowsystem::ManagedWindow>& characterWindow) = 0;
    virtual void hide() = 0;
};

// The pill's bottom edge 12 above the head line, centred on the window, kept on screen.
windowsystem::Point headPillOrigin(const windowsystem::Rect& characterFrame, const windowsystem::Size& pill,
                                   const windowmanagement::ScreenLayout& layout) noexcept;

// The card's top edge on the head line, 16 beside the body: on the right,
// or on the left when the right would leave the screen; kept on screen.
windowsystem::Point memoryCardOrigin(const windowsystem::Rect& characterFrame, const windowsystem::Size& card,
                                     const windowmanagement::ScreenLayout& layout) noexcept;

}  // namespace lumora::conversationonboarding
