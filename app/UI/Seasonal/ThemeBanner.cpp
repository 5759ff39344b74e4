/*
 * Fills itself edge to edge with the banner for the given theme kind and names itself as the
 * shadow's anchor, which relies on the zero margins.
 */
#include "UI/Seasonal/ThemeBanner.h"

#include <QGridLayout>

namespace lumora::ui {

ThemeBanner::ThemeBanner(core::CharacterTheme::Kind kind, ThemeBannerStyle style, bool isOn, std::function<void()> onToggle,
                         QWidget* parent)
    : QWidget(parent) {
    auto* layout = new QGridLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    switch (kind) {
        case core::CharacterTheme::Kind::halloween: {
            auto* banner = new HalloweenBanner(style, isOn, std::move(onToggle), this);
            banner->setShadowAnchor(this);
            content_ = banner;
            break;
        }
    }
    // A kind without a case leaves the widget empty.
    if (content_ != nullptr) layout->addWidget(content_);
}

}  // namespace lumora::ui
