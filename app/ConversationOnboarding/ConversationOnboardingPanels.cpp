/*
 * Works out the bottom-left origin of each panel from the character's frame, then clamps it to the
 * screen; y grows upwards, so adding to it raises a panel.
 */
#include "ConversationOnboarding/ConversationOnboardingPanels.h"

namespace lumora::conversationonboarding {

namespace wm = windowmanagement;
namespace ws = windowsystem;

ws::Point headPillOrigin(const ws::Rect& characterFrame, const ws::Size& pill, const wm::ScreenLayout& layout) noexcept {
    const double x = characterFrame.x + characterFrame.width / 2 - pill.width / 2;
    const double y = wm::charactergeometry::headLineY(characterFrame) + 12;
    return wm::screenclamp::clamp({x, y}, pill, characterFrame, layout);
}

ws::Point memoryCardOrigin(const ws::Rect& characterFrame, const ws::Size& card, const wm::ScreenLayout& layout) noexcept {
    const double inset = wm::charactergeometry::sideInset(characterFrame);
    double x = characterFrame.x + characterFrame.width - inset + 16;
    // Without a visible frame the card stays on the right. A card that ends exactly at the visible
    // edge still fits there.
    if (const auto visible = wm::screenclamp::visibleFrame(characterFrame, layout);
        visible && visible->x + visible->width < x + card.width) {
        x = characterFrame.x + inset - 16 - card.width;
    }
    // The origin is the bottom edge, so the height comes off to put the top on the head line.
    const double y = wm::charactergeometry::headLineY(characterFrame) - card.height;
    return wm::screenclamp::clamp({x, y}, card, characterFrame, layout);
}

}  // namespace lumora::conversationonboarding
