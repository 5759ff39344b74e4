#pragma once

// The kit's notice strip and its pieces: Banner (a rounded strip with an
// optional leading view, a headline, an optional message and a trailing
// view, in a standard or compact look), the white capsule action button, the
// small round dismiss button, the seasonal theme banner and the default
// background.

#include <QColor>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <optional>

#include "Core/Characters/CharacterTheme.h"
#include "Core/Common/StringTable.h"
#include "UI/BannerMetrics.h"
#include "UI/widgets/Buttons.h"

namespace lumora::uicomponents::layers {
template <typename Content>
class LayerView;
}  // namespace lumora::uicomponents::layers

namespace lumora::ui {

class Banner : public QWidget {
public:
    // `leading` and `trailing` may be null; the banner takes them over.
    Banner(core::LocalizedText headline, std::optional<core::LocalizedText> message, BannerStyle style, QWidget* leading,
           QWidget* trailing, QWidget* parent = nullptr);

    BannerStyle style() const noexcept { return style_; }
    void setTexts(core::LocalizedText headline, std::optional<core::LocalizedText> message);

    // The shape S: a rounded rectangle of radius minHeight / 2.
    QPainterPath shape() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    struct Layout;
    Layout layoutFor(int width) const;
    core::LocalizedText headline_;
    std::optional<core::LocalizedText> message_;
    BannerStyle style_;
    QWidget* leading_;
    QWidget* trailing_;
};

// A dark word on a white pill.
class BannerActionButton : public uicomponents::ShapedButton {
public:
    BannerActionButton(core::LocalizedText title, std::function<void()> action, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QPainterPath hitShape() const override;

protected:
    // A pill of a fixed height (none: the text's height and padding) with its word in `textColor`.
    BannerActionButton(core::LocalizedText title, std::function<void()> action, QColor textColor,
                       std::optional<int> height, QWidget* parent);
    void paintEvent(QPaintEvent* event) override;

private:
    core::LocalizedText title_;
    std::function<void()> action_;
    QColor textColor_;
    std::optional<int> height_;
};

// The round dismiss button that screens float over a banner's corner, or null
// when not shown. Callers place its top-left at the corner plus
// `bannerDismissButtonOffset` (2 px left and up).
BlurButton* bannerDismissButton(bool isShown, std::function<void()> action, QWidget* parent);
inline constexpr QPoint bannerDismissButtonOffset{-2, -2};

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

// A transparent backdrop filling all the space offered, with `content` over it, centred.
class DefaultBackground : public QWidget {
public:
    explicit DefaultBackground(QWidget* content, QWidget* parent = nullptr);
};

}  // namespace lumora::ui
