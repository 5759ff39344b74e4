/*
 * Builds three layer trees and the animations that drive them. The glow adds its endless loops
 * once, in its constructor, and from then on merely pauses or resumes them through one running
 * rule fed by two flags. The shadow recomputes its path when the bounds or the corner radius
 * change. The rays lay themselves out again when the scale or origin changes, and add one
 * animation group per ray when the burst count grows.
 */
#include "UI/Seasonal/HalloweenLayers.h"

#include <algorithm>
#include <numbers>

#include "UI/Seasonal/HalloweenImages.h"
#include "UIComponents/widgets/LayerPainter.h"

namespace lumora::ui {

namespace layers = uicomponents::layers;
using layers::Layer;

namespace halloween_layers {

// Must stay in step with the factor 0.0625 in loop(), which is 1/16 and turns seconds into the 0
// to 1 key times.
constexpr double loopSeconds = 16;

// A 16-second endless loop through a track, eased in and out between keys.
layers::LayerAnimation loop(layers::KeyPath keyPath, const std::vector<double>& times,
                            std::vector<layers::AnimatedValue> values) {
    // The track needs at least one value: the timing list below has one entry fewer than the
    // values, and that subtraction would wrap round on an empty list. A key at 4 seconds becomes 4
    // x 0.0625 = 0.25 of the loop.
    layers::KeyframeAnimation keyframes{keyPath, std::move(values), {}, {}, false};
    for (const double time : times) keyframes.keyTimes.push_back(time * 0.0625);
    keyframes.timingFunctions.assign(keyframes.values.size() - 1, layers::easeInEaseOutTiming());
    layers::LayerAnimation animation;
    animation.timing.duration = loopSeconds;
    animation.timing.repeatForever = true;
    animation.timing.removedOnCompletion = false;
    animation.timing.preferredFramesPerSecond = bannerFrameRateRange().preferred;
    animation.kind = std::move(keyframes);
    return animation;
}

// Sets the resting opacity to the track's first value as well, so the layer has the loop's
// starting look even without the animation. The track must not be empty.
void addOpacityLoop(Layer& layer, const std::string& key, const OpacityTrack& track) {
    layer.model.opacity = track.values.front();
    layer.addAnimation(key, loop(layers::KeyPath::opacity, track.times,
                                 std::vector<layers::AnimatedValue>(track.values.begin(), track.values.end())));
}

layers::LayerAnimation keyframes(layers::KeyPath keyPath, std::vector<std::pair<double, layers::AnimatedValue>> keys,
                                 std::vector<uicomponents::Curve> timings, bool additive = false) {
    layers::KeyframeAnimation animation{keyPath, {}, {}, std::move(timings), additive};
    for (auto& [time, value] : keys) {
        animation.keyTimes.push_back(time / HalloweenRays::burstDuration);
        animation.values.push_back(std::move(value));
    }
    layers::LayerAnimation result;
    result.timing.duration = HalloweenRays::burstDuration;
    result.kind = std::move(animation);
    return result;
}

}  // namespace halloween_layers

// --- glow

std::shared_ptr<HalloweenBannerGlow> HalloweenBannerGlow::make() {
    return layers::makeMainThreadShared<HalloweenBannerGlow>();
}

// The two sheets sit inside the voice layer, so its opacity loop dims both together on top of
// their own loops. The rule is applied last, with both flags still false, which leaves the
// finished tree frozen.
HalloweenBannerGlow::HalloweenBannerGlow()
    : layer_(Layer::make()), voice_(Layer::make()), blurXL_(Layer::make()), blurL_(Layer::make()) {
    voice_->addSublayer(blurXL_);
    voice_->addSublayer(blurL_);
    layer_->addSublayer(voice_);
    voice_->model.compositing = layers::Compositing::plusLighter;
    blurL_->model.compositing = layers::Compositing::plusLighter;
    const layers::Size sheet{402, 92};
    blurXL_->model.contents = layers::imageContents(renderImage(ImageResources::halloweenGlowXL, sheet, 1));
    blurL_->model.contents = layers::imageContents(renderImage(ImageResources::halloweenGlowL, sheet, 1));

    const ColorTrack& background = glowBackgroundCycle();
    layer_->model.backgroundColor = background.values.front();
    layer_->addAnimation("background",
                         halloween_layers::loop(layers::KeyPath::backgroundColor, background.times,
                                                std::vector<layers::AnimatedValue>(background.values.begin(),
                                                                                   background.values.end())));
    halloween_layers::addOpacityLoop(*voice_, "voice", voiceOpacityTrack());
    halloween_layers::addOpacityLoop(*blurXL_, "glow", blurXLOpacityTrack());
    halloween_layers::addOpacityLoop(*blurL_, "glow", blurLOpacityTrack());
    applyRunningRule();
}

// The voice reaches 8 points past the bounds on each side. Bounds of 386 x 76 therefore give 402 x
// 92, the size the sheets were rendered at; other bounds stretch them. The sheets' frames start at
// zero because they are relative to the voice.
void HalloweenBannerGlow::layout(const layers::Rect& bounds) {
    layer_->setFrame(bounds);
    const layers::Rect voice = bounds.insetBy(-8, -8);
    voice_->setFrame(voice);
    const layers::Rect sheet{{0, 0}, voice.size};
    blurXL_->setFrame(sheet);
    blurL_->setFrame(sheet);
}

// The scale is ignored because the sheets are rendered once at scale 1.
void HalloweenBannerGlow::setScreenState(bool isOnScreen, double) {
    isOnScreen_ = isOnScreen;
    applyRunningRule();
}

void HalloweenBannerGlow::update(bool reduceMotion) {
    isAnimating_ = !reduceMotion;
    applyRunningRule();
}

// Both conditions must hold for the loops to run. Every setter of either flag ends here, so the
// order in which they are called does not matter.
void HalloweenBannerGlow::applyRunningRule() { layers::setAnimationsRunning(*layer_, isAnimating_ && isOnScreen_); }

// --- shadow

std::shared_ptr<HalloweenBannerShadow> HalloweenBannerShadow::make() {
    return layers::makeMainThreadShared<HalloweenBannerShadow>();
}

HalloweenBannerShadow::HalloweenBannerShadow() : layer_(Layer::make()) {
    layer_->model.shadow = layers::Shadow{{0, 0, 0, 1}, 0.66, 12, {0, 10}, std::nullopt};
}

void HalloweenBannerShadow::layout(const layers::Rect& bounds) {
    layer_->setFrame(bounds);
    // Limits the radius to half the shorter side, so a radius of 60 on 386 x 76 becomes 38. The
    // outer max keeps it from going negative.
    const double radius = std::min({cornerRadius_, bounds.size.width / 2, bounds.size.height / 2});
    layer_->model.shadow.path = layers::RoundedRect{{{0, 0}, bounds.size}, std::max(0.0, radius), std::max(0.0, radius)};
}

// Lays out again with the current frame, since the path depends on the radius. A radius given
// before the first layout is kept and used by it.
void HalloweenBannerShadow::update(double cornerRadius) {
    if (cornerRadius == cornerRadius_) return;
    cornerRadius_ = cornerRadius;
    layout(layer_->frame());
}

// --- rays

std::shared_ptr<HalloweenRays> HalloweenRays::make() { return layers::makeMainThreadShared<HalloweenRays>(); }

// Each ray is two nested layers. The outer one takes the burst's opacity, movement and scale, and
// the inner one holds the fixed rotation and mirroring, so the animated scale does not overwrite
// the flip.
HalloweenRays::HalloweenRays() : layer_(Layer::make()) {
    for (const HalloweenRay& spec : burstRays()) {
        Ray ray{spec, Layer::make(), Layer::make()};
        ray.layer->model.opacity = 0;
        ray.layer->addSublayer(ray.image);
        rays_.push_back(std::move(ray));
    }
    for (const Ray& ray : rays_) layer_->addSublayer(ray.layer);
}

void HalloweenRays::layout(const layers::Rect& bounds) { layer_->setFrame(bounds); }

void HalloweenRays::setScreenState(bool, double scale) {
    if (scale == scale_) return;
    scale_ = scale;
    layoutRays();
}

void HalloweenRays::setOrigin(layers::Point origin) {
    if (origin == origin_) return;
    origin_ = origin;
    layoutRays();
}

// The first count is recorded without a burst, and so is a lower one: the sequence 3, 4, 2, 3
// plays at the 4 and at the last 3. The comparison has to come before the stored count is
// overwritten.
void HalloweenRays::setBurstCount(int count) {
    const bool grew = burstCount_.has_value() && *burstCount_ < count;
    burstCount_ = count;
    if (grew) playBurst();
}

void HalloweenRays::layoutRays() {
    // No scale is known until the first setScreenState, so an origin set earlier is just stored
    // and is used once the scale arrives.
    if (!(scale_ > 0)) return;
    for (const Ray& ray : rays_) {
        const layers::Size size = ray.spec.size;
        ray.layer->model.bounds = {{0, 0}, size};
        ray.layer->model.position = {origin_.x + ray.spec.center.x, origin_.y + ray.spec.center.y};
        ray.image->model.bounds = {{0, 0}, size};
        ray.image->model.position = {size.width / 2, size.height / 2};
        ray.image->model.contents = layers::imageContents(renderImage(ray.spec.image, size, scale_));
        // The table gives degrees and the layer takes radians.
        ray.image->model.rotationZ = ray.spec.rotation * std::numbers::pi / 180;
        ray.image->model.scaleY = ray.spec.flipped ? -1 : 1;
    }
}

void HalloweenRays::playBurst() {
    using halloween_layers::keyframes;
    using layers::KeyPath;
    const auto easeOut = layers::easeOutTiming();
    const auto easeInOut = layers::easeInEaseOutTiming();
    // Read once for the whole burst, so that the rays' delays count from the same moment.
    const double now = layer_->localTime(layers::currentMediaTime());
    for (const Ray& ray : rays_) {
        layers::AnimationGroup group;
        group.animations.push_back(keyframes(KeyPath::opacity, {{0, 0.0}, {0.055, 0.9}, {0.21, 0.9}, {0.65, 0.0}},
                                             {easeOut, layers::linearTiming(), easeInOut}));
        // Additive, so the three points are offsets from the ray's resting position and need no
        // knowledge of the origin.
        group.animations.push_back(keyframes(KeyPath::position,
                                             {{0, ray.spec.from}, {0.17, ray.spec.through}, {0.65, ray.spec.to}},
                                             {easeOut, easeOut}, true));
        group.animations.push_back(keyframes(KeyPath::scale, {{0, 0.72}, {0.13, 1.12}, {0.26, 1.02}, {0.65, 0.42}},
                                             {easeOut, easeInOut, easeInOut}));
        layers::LayerAnimation burst;
        burst.timing.beginTime = now + ray.spec.delay;
        burst.timing.duration = burstDuration;
        // Holds the first key during the ray's delay. The last opacity key is 0, the same as the
        // resting opacity, so the ray does not flash when the animation ends.
        burst.timing.fillBackwards = true;
        burst.timing.preferredFramesPerSecond = bannerFrameRateRange().preferred;
        burst.kind = std::move(group);
        ray.layer->addAnimation("burst", std::move(burst));
    }
}

}  // namespace lumora::ui
