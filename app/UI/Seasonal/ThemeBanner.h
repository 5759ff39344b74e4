#pragma once

// The banner of a character's seasonal theme, and the halloween banner it
// shows; apart from the kit's other banners, so only the windows that show a
// theme link the seasonal views.

#include <QPointer>
#include <QWidget>

#include <functional>

#include "CoreBase/CharacterTheme.h"
#include "UI/widgets/Banners.h"

namespace lumora::uicomponents::layers {
template <typename Content>
class LayerView;
}  // namespace lumora::uicomponents::layers

namespace lumora::ui {

enum class ThemeBannerStyle { nudge, settings };

struct HalloweenBannerLayout;
class HalloweenBannerText;
class HalloweenPumpkinToggle;
class HalloweenBannerShadow;
class HalloweenBannerGlow;
class HalloweenBannerParticles;

// The seasonal halloween banner: a dark rounded strip (a pill when large)
// with a drifting warm glow, embers and two bats at its leading end, the
// title (and, large, the subtitle and a gear) and the pumpkin switch at its
// trailing end. It never changes its own state: the switch calls `onToggle`
// and the owner passes the new state back with setOn. It takes the full
// width offered at its style's fixed height, and is always drawn dark.
class HalloweenBanner : public QWidget {
public:
    HalloweenBanner(ThemeBannerStyle style, bool isOn, std::function<void()> onToggle, QWidget* parent = nullptr);
    ~HalloweenBanner() override;

    static const HalloweenBannerLayout& layoutFor(ThemeBannerStyle style);

    ThemeBannerStyle style() const noexcept { return style_; }
    bool isOn() const noexcept { return isOn_; }
    // A switch-on while motion is allowed counts one more burst.
    void setOn(bool isOn);
    void setOnToggle(std::function<void()> onToggle);
    bool reduceMotion() const;
    int burstCount() const noexcept { return burstCount_; }
    // Reads the environment again (after reduce motion changed) and pushes
    // it into the decorations.
    void refresh();
    // A wrapper that holds the banner edge to edge: the shadow then lies
    // under the wrapper in the wrapper's parent, so the wrapper cannot clip it.
    void setShadowAnchor(QWidget* anchor);

    HalloweenPumpkinToggle* toggle() const noexcept { return toggle_; }
    QWidget* textBlock() const;
    uicomponents::layers::LayerView<HalloweenBannerShadow>* shadowView() const noexcept;
    uicomponents::layers::LayerView<HalloweenBannerGlow>* glowView() const noexcept { return glow_; }
    uicomponents::layers::LayerView<HalloweenBannerParticles>* particlesView() const noexcept { return particles_; }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void moveEvent(QMoveEvent* event) override;
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;
    void changeEvent(QEvent* event) override;
    // The desktop's reduce-motion follower repaints the window after a
    // change; a paint that finds another value pushes it into the decorations.
    void paintEvent(QPaintEvent* event) override;

private:
    void place();
    QWidget* shadowHost() const;
    void hostShadow();
    void placeShadow();
    void showShadow();
    ThemeBannerStyle style_;
    bool isOn_;
    std::function<void()> onToggle_;
    int burstCount_ = 0;
    bool pushedReduceMotion_ = false;
    // A sibling stacked just under the banner or its anchor (the banner's own
    // child while there is no parent), so the shadow falls outside it; owned
    // by that parent.
    QPointer<uicomponents::layers::LayerView<HalloweenBannerShadow>> shadow_;
    QPointer<QWidget> shadowAnchor_;
    uicomponents::layers::LayerView<HalloweenBannerGlow>* glow_ = nullptr;
    uicomponents::layers::LayerView<HalloweenBannerParticles>* particles_ = nullptr;
    HalloweenBannerText* text_ = nullptr;
    HalloweenPumpkinToggle* toggle_ = nullptr;
};

// The banner of a character's seasonal theme.
class ThemeBanner : public QWidget {
public:
    ThemeBanner(core::CharacterTheme::Kind kind, ThemeBannerStyle style, bool isOn, std::function<void()> onToggle,
                QWidget* parent = nullptr);
    QWidget* content() const noexcept { return content_; }

private:
    QWidget* content_ = nullptr;
};

}  // namespace lumora::ui
