#pragma once

// The seasonal banner's front: embers and rare sparks rising from below its
// lower edge inside its rounded shape, and two bats hovering in the bats slot
// at its leading end. Designed for 386 x 76 points and scaled to the size it
// is given. Created frozen and unconfigured; built once the layout, a
// non-empty size and a positive scale are all known, rebuilt only when one of
// them really changes; runs while motion is allowed and the host is on
// screen, and freezes on the current frame otherwise.

#include <array>
#include <memory>
#include <optional>

#include "UI/Seasonal/HalloweenLayers.h"

namespace lumora::ui {

class HalloweenBannerParticles final : public HalloweenLayerContent {
public:
    struct Layout {
        double cornerRadius = 0;
        uicomponents::layers::Point batsOrigin;
        double batsSize = 0;
        friend bool operator==(const Layout&, const Layout&) = default;
    };
    struct Bat {
        HalloweenBatMotion motion;
        std::shared_ptr<uicomponents::layers::Layer> mover;
        std::shared_ptr<uicomponents::layers::Layer> tilter;
        std::shared_ptr<uicomponents::layers::Layer> body;
    };
    // The sprite every cell draws, in points.
    static constexpr double spriteSize = 12;
    // Particles a second across the five emitters, whatever the size.
    static constexpr double particleRate = 6.7248;

    static std::shared_ptr<HalloweenBannerParticles> make();

    const std::shared_ptr<uicomponents::layers::Layer>& layer() const override { return layer_; }
    void layout(const uicomponents::layers::Rect& bounds) override;
    void setScreenState(bool isOnScreen, double scale) override;
    // The banner's update step: its layout and whether reduce motion is on.
    void update(const Layout& layout, bool reduceMotion);

    const std::shared_ptr<uicomponents::layers::Layer>& clip() const noexcept { return clip_; }
    const std::array<std::shared_ptr<uicomponents::layers::Layer>, 5>& emitters() const noexcept { return emitters_; }
    const std::array<Bat, 2>& bats() const noexcept { return bats_; }
    bool isAnimating() const noexcept { return isAnimating_; }
    bool isOnScreen() const noexcept { return isOnScreen_; }
    // How many times the layers were configured (for tests: only real changes count).
    int rebuilds() const noexcept { return rebuilds_; }

private:
    template <typename T, typename... A>
    friend std::shared_ptr<T> uicomponents::layers::makeMainThreadShared(A&&...);
    HalloweenBannerParticles();
    void rebuild();
    void buildEmbers();
    void buildBat(Bat& bat);
    void applyRunningRule();
    std::shared_ptr<uicomponents::layers::Layer> layer_;
    std::shared_ptr<uicomponents::layers::Layer> clip_;
    std::array<std::shared_ptr<uicomponents::layers::Layer>, 5> emitters_;
    std::array<Bat, 2> bats_;
    std::optional<Layout> layout_;
    uicomponents::layers::Size size_;
    double scale_ = 0;
    bool isAnimating_ = false;
    bool isOnScreen_ = false;
    int rebuilds_ = 0;
};

}  // namespace lumora::ui
