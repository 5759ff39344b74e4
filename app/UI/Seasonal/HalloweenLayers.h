#pragma once

// The seasonal layer contents: the banner's glow and shadow, and the ray
// burst around the pumpkin toggle. Each owns its layer tree; make them with
// their make() so that their teardown runs on the main thread. The host is
// HalloweenLayerView (a LayerView over the content type).

#include <memory>
#include <optional>
#include <vector>

#include "UI/Seasonal/HalloweenTables.h"
#include "UIComponents/Layers/LayerContent.h"
#include "UIComponents/widgets/LayerHostWidget.h"

namespace lumora::ui {

using HalloweenLayerContent = uicomponents::layers::LayerContent;
using HalloweenLayerHostView = uicomponents::layers::LayerHostWidget;
template <typename Content>
using HalloweenLayerView = uicomponents::layers::LayerView<Content>;

// The banner's back: a dark warm colour and two glow sheets whose brightness
// rises and falls, on one 16-second loop. Created frozen; runs while motion
// is allowed and the host is on screen, and freezes on the current frame
// otherwise.
class HalloweenBannerGlow final : public HalloweenLayerContent {
public:
    static std::shared_ptr<HalloweenBannerGlow> make();

    const std::shared_ptr<uicomponents::layers::Layer>& layer() const override { return layer_; }
    void layout(const uicomponents::layers::Rect& bounds) override;
    void setScreenState(bool isOnScreen, double scale) override;
    // The banner's update step.
    void update(bool reduceMotion);

    bool isAnimating() const noexcept { return isAnimating_; }
    bool isOnScreen() const noexcept { return isOnScreen_; }
    const std::shared_ptr<uicomponents::layers::Layer>& voice() const noexcept { return voice_; }
    const std::shared_ptr<uicomponents::layers::Layer>& blurXL() const noexcept { return blurXL_; }
    const std::shared_ptr<uicomponents::layers::Layer>& blurL() const noexcept { return blurL_; }

private:
    template <typename T, typename... A>
    friend std::shared_ptr<T> uicomponents::layers::makeMainThreadShared(A&&...);
    HalloweenBannerGlow();
    void applyRunningRule();
    std::shared_ptr<uicomponents::layers::Layer> layer_;
    std::shared_ptr<uicomponents::layers::Layer> voice_;
    std::shared_ptr<uicomponents::layers::Layer> blurXL_;
    std::shared_ptr<uicomponents::layers::Layer> blurL_;
    bool isAnimating_ = false;
    bool isOnScreen_ = false;
};

// The banner's soft drop shadow from a rounded-rectangle path.
class HalloweenBannerShadow final : public HalloweenLayerContent {
public:
    static std::shared_ptr<HalloweenBannerShadow> make();

    const std::shared_ptr<uicomponents::layers::Layer>& layer() const override { return layer_; }
    void layout(const uicomponents::layers::Rect& bounds) override;
    void setScreenState(bool, double) override {}
    // The banner's update step: its layout's corner radius.
    void update(double cornerRadius);
    double cornerRadius() const noexcept { return cornerRadius_; }

private:
    template <typename T, typename... A>
    friend std::shared_ptr<T> uicomponents::layers::makeMainThreadShared(A&&...);
    HalloweenBannerShadow();
    std::shared_ptr<uicomponents::layers::Layer> layer_;
    double cornerRadius_ = 0;
};

// Eight rays that shoot out around the toggle each time the burst count
// grows; invisible between bursts.
class HalloweenRays final : public HalloweenLayerContent {
public:
    struct Ray {
        HalloweenRay spec;
        std::shared_ptr<uicomponents::layers::Layer> layer;  // opacity 0 at rest
        std::shared_ptr<uicomponents::layers::Layer> image;  // the artwork and its rotation
    };
    // Seconds from a ray's start to its end.
    static constexpr double burstDuration = 0.65;

    static std::shared_ptr<HalloweenRays> make();

    const std::shared_ptr<uicomponents::layers::Layer>& layer() const override { return layer_; }
    void layout(const uicomponents::layers::Rect& bounds) override;
    // The visibility is not used; a new scale renders the rays again.
    void setScreenState(bool isOnScreen, double scale) override;

    void setOrigin(uicomponents::layers::Point origin);
    uicomponents::layers::Point origin() const noexcept { return origin_; }
    // Plays a burst when the count grows from a known value.
    void setBurstCount(int count);
    std::optional<int> burstCount() const noexcept { return burstCount_; }
    double scale() const noexcept { return scale_; }
    const std::vector<Ray>& rays() const noexcept { return rays_; }

private:
    template <typename T, typename... A>
    friend std::shared_ptr<T> uicomponents::layers::makeMainThreadShared(A&&...);
    HalloweenRays();
    void layoutRays();
    void playBurst();
    std::shared_ptr<uicomponents::layers::Layer> layer_;
    uicomponents::layers::Point origin_;
    std::optional<int> burstCount_;
    std::vector<Ray> rays_;
    double scale_ = 0;
};

}  // namespace lumora::ui
