/*
 * Configures five particle emitters and two bats from three inputs: the layout, the size and the
 * pixel scale. These arrive through separate calls in no required order, and each call that
 * changes one of them tries a rebuild, which does nothing until all are usable. Reduce motion and
 * screen visibility go another way, through a rule that pauses or resumes the whole tree without
 * rebuilding it.
 */
#include "UI/Seasonal/HalloweenParticles.h"

#include <cmath>
#include <numbers>

#include "UI/Seasonal/HalloweenImages.h"
#include "UIComponents/widgets/LayerPainter.h"

namespace lumora::ui {

namespace layers = uicomponents::layers;
using layers::Layer;

namespace halloween_particles {

constexpr double pi = std::numbers::pi;

// An endless back-and-forth of a property along a wave, starting where
// A sin(r t + p) would be.
layers::LayerAnimation wave(layers::KeyPath keyPath, double from, double to, bool additive, const HalloweenWave& w) {
    // One run covers half a period and the autoreverse supplies the other half, so a rate of 2
    // gives 1.57 seconds each way. The rate must not be zero.
    layers::LayerAnimation animation;
    animation.timing.duration = pi / w.rate;
    animation.timing.autoreverses = true;
    animation.timing.repeatForever = true;
    // The run starts at the sine's lowest point, a quarter period before its zero crossing. With
    // phase 0 and rate 2 the offset is 0.785 seconds, which is halfway from the low value to the
    // high one and rising, just like sin(0).
    animation.timing.timeOffset = std::fmod((w.phase + pi / 2) / w.rate, 2 * pi / w.rate);
    animation.timing.removedOnCompletion = false;
    animation.timing.preferredFramesPerSecond = bannerFrameRateRange().preferred;
    animation.kind = layers::BasicAnimation{keyPath, from, to, layers::easeInEaseOutTiming(), additive};
    return animation;
}

}  // namespace halloween_particles

std::shared_ptr<HalloweenBannerParticles> HalloweenBannerParticles::make() {
    return layers::makeMainThreadShared<HalloweenBannerParticles>();
}

// The emitters go inside the clip and the bats beside it, so the rounded shape cuts the embers but
// not the bats. Each bat is a chain of three layers, so that its drift, its tilt and its wing beat
// animate separately.
HalloweenBannerParticles::HalloweenBannerParticles()
    : layer_(Layer::make()),
      clip_(Layer::make()),
      bats_{Bat{largeBat(), Layer::make(), Layer::make(), Layer::make()},
            Bat{smallBat(), Layer::make(), Layer::make(), Layer::make()}} {
    clip_->model.masksToBounds = true;
    layer_->addSublayer(clip_);
    for (std::size_t i = 0; i < emitters_.size(); ++i) {
        emitters_[i] = Layer::make();
        emitters_[i]->emitter.emplace();
        emitters_[i]->emitter->additive = true;
        // A different seed for each emitter.
        emitters_[i]->emitter->seed = 0x5EA5'0000 + i;
        clip_->addSublayer(emitters_[i]);
    }
    for (Bat& bat : bats_) {
        bat.tilter->addSublayer(bat.body);
        bat.mover->addSublayer(bat.tilter);
        layer_->addSublayer(bat.mover);
    }
    applyRunningRule();
}

// The frame follows every call, but a mere move keeps the size and so does not rebuild.
void HalloweenBannerParticles::layout(const layers::Rect& bounds) {
    layer_->setFrame(bounds);
    if (bounds.size == size_) return;
    size_ = bounds.size;
    rebuild();
}

void HalloweenBannerParticles::setScreenState(bool isOnScreen, double scale) {
    isOnScreen_ = isOnScreen;
    if (scale != scale_) {
        scale_ = scale;
        rebuild();
    }
    applyRunningRule();
}

void HalloweenBannerParticles::update(const Layout& layout, bool reduceMotion) {
    if (!layout_ || !(*layout_ == layout)) {
        layout_ = layout;
        rebuild();
    }
    isAnimating_ = !reduceMotion;
    applyRunningRule();
}

void HalloweenBannerParticles::applyRunningRule() { layers::setAnimationsRunning(*layer_, isAnimating_ && isOnScreen_); }

void HalloweenBannerParticles::rebuild() {
    // Counted after this test, so rebuilds_ leaves out the attempts made while an input is still
    // unknown or empty.
    if (!layout_ || !(size_.width > 0) || !(size_.height > 0) || !(scale_ > 0)) return;
    ++rebuilds_;
    clip_->setFrame({{0, 0}, size_});
    clip_->model.cornerRadius = layout_->cornerRadius;
    buildEmbers();
    for (Bat& bat : bats_) buildBat(bat);
}

void HalloweenBannerParticles::buildEmbers() {
    // Vertical measures, speeds and particle sizes follow the height, while the emitters'
    // horizontal places and widths follow the width. At 386 x 76 both factors are 1.
    const double kh = size_.height / 76;
    const double kw = size_.width / 386;
    // The sprite is white so that each cell's own colour tints it, and one bitmap serves all the
    // cells.
    const auto sprite = layers::imageContents(radialSprite({1, 1, 1}, {1, 1, 1}, spriteSize, scale_));
    const auto slots = emitterSlots();
    for (std::size_t i = 0; i < emitters_.size(); ++i) {
        const EmitterSlot& slot = slots[i];
        Layer& emitter = *emitters_[i];
        emitter.setFrame({{0, 0}, size_});
        // Placed below the lower edge, at y = 79.5 for a height of 76, so the clip hides the
        // particles' birth.
        emitter.emitter->position = {kw * slot.x, size_.height + 3.5 * kh};
        emitter.emitter->size = {kw * slot.width, 5 * kh};
        // The slot's share of the total rate. A slot with a quarter of the weight gets 1.6812
        // particles a second: about 0.799 for each of the two ember cells and 0.084 for sparks.
        const double base = float(slot.weight * particleRate / emitterWeightTotal());

        layers::EmitterCell ember;
        ember.birthRate = base * 0.95 * 0.5;
        ember.lifetime = 3;
        ember.lifetimeRange = 1;
        ember.velocity = 17 * kh;
        ember.velocityRange = 7 * kh;
        ember.yAcceleration = -3 * kh;
        // Scale is relative to the sprite, so dividing by its size makes an ember about 9.5 points
        // wide at the design height.
        ember.scale = 9.5 * kh / spriteSize;
        ember.scaleRange = 4 * kh / spriteSize;
        ember.color = {1, 0.76, 0.42, 1};
        ember.greenRange = 0.08;
        ember.blueRange = 0.08;
        ember.redSpeed = -0.08;
        ember.greenSpeed = -0.22;
        ember.blueSpeed = -0.13;
        // Over the mean lifetime of 3 seconds alpha falls from 1 to 0.34 and green from 0.76 to
        // 0.10, so embers redden as they fade.
        ember.alphaSpeed = -0.22;

        layers::EmitterCell spark;
        spark.birthRate = base * 0.05;
        spark.lifetime = 1.1;
        spark.lifetimeRange = 0.3;
        spark.velocity = 45 * kh;
        spark.velocityRange = 10 * kh;
        spark.yAcceleration = -3 * kh;
        spark.scale = 5.6 * kh / spriteSize;
        spark.scaleRange = 1.6 * kh / spriteSize;
        spark.color = {1, 0.92, 0.75, 1};
        spark.greenSpeed = -0.5;
        spark.blueSpeed = -0.6;
        spark.alphaSpeed = -0.8;

        // The embers are split into two halves that drift apart sideways, which is why each has
        // half the ember rate.
        layers::EmitterCell left = ember, right = ember;
        left.xAcceleration = -2 * kh;
        right.xAcceleration = 2 * kh;
        std::vector<layers::EmitterCell> cells{left, right, spark};
        for (layers::EmitterCell& cell : cells) {
            cell.contents = sprite;
            cell.contentsScale = scale_;
            // Points up, since y grows downwards here.
            cell.emissionLongitude = -std::numbers::pi / 2;
            cell.emissionRange = 0.2;
        }
        emitter.setEmitterCells(std::move(cells));
    }
}

void HalloweenBannerParticles::buildBat(Bat& bat) {
    using halloween_particles::pi;
    using halloween_particles::wave;
    const HalloweenBatMotion& m = bat.motion;
    // The bats' measures are designed for a slot of 44 points, so a slot of 22 halves them.
    const double a = layout_->batsSize / 44;
    const layers::Point origin = layout_->batsOrigin;
    const double w = a * m.size.width, h = a * m.size.height, t = m.rotation * pi / 180;
    // The layers turn about the point 0.6, 0.45 of the picture instead of its middle. This offset
    // from the middle to that pivot, rotated by the resting angle, keeps the middle where the
    // table puts it. A 20 x 10 bat has an offset of (2, -0.5) unrotated and (0.5, 2) at 90
    // degrees.
    const double dx = (0.6 - 0.5) * w, dy = (0.45 - 0.5) * h;
    const layers::Point d{dx * std::cos(t) - dy * std::sin(t), dx * std::sin(t) + dy * std::cos(t)};
    // With empty bounds the mover is just a point at the pivot, and the tilter hangs on it at
    // zero.
    bat.mover->model.bounds = {};
    bat.mover->model.position = {origin.x + a * m.center.x + d.x, origin.y + a * m.center.y + d.y};
    bat.tilter->model.bounds = {{0, 0}, {w, h}};
    bat.tilter->model.anchorPoint = {0.6, 0.45};
    bat.tilter->model.position = {0, 0};
    bat.tilter->model.rotationZ = t;
    auto& body = bat.body->model;
    body.bounds = {{0, 0}, {w, h}};
    body.anchorPoint = {0.6, 0.45};
    // The body's anchor lies on the tilter's, so tilt and wing beat share one pivot.
    body.position = {0.6 * w, 0.45 * h};
    body.contents = layers::imageContents(renderImage(m.image, {w, h}, scale_));
    body.contentsScale = scale_;
    // Falls straight down on screen whatever the bat's angle.
    body.shadow = layers::Shadow{{1, 110 / 255.0, 40 / 255.0, 1}, 0.45, 1.4 * a, {1.2 * a * std::sin(t), 1.2 * a * std::cos(t)},
                                 std::nullopt};
    using layers::KeyPath;
    // Sway and bob are additive offsets around the resting position, whereas the tilt below runs
    // between absolute angles around the resting one.
    bat.mover->addAnimation("sway", wave(KeyPath::positionX, -a * m.sway.amplitude, a * m.sway.amplitude, true, m.sway));
    bat.mover->addAnimation("bob", wave(KeyPath::positionY, -a * m.bob.amplitude, a * m.bob.amplitude, true, m.bob));
    const double tilt = m.tilt.amplitude * pi / 180;
    bat.tilter->addAnimation("tilt", wave(KeyPath::rotationZ, t - tilt, t + tilt, false, m.tilt));
    // Width and height beat in opposite directions on the same wave. An amplitude of 0.1 goes from
    // 1.03 wide and 0.9 high to 0.97 wide and 1.1 high.
    bat.body->addAnimation("wingX", wave(KeyPath::scaleX, 1 + 0.3 * m.wing.amplitude, 1 - 0.3 * m.wing.amplitude, false, m.wing));
    bat.body->addAnimation("wingY", wave(KeyPath::scaleY, 1 - m.wing.amplitude, 1 + m.wing.amplitude, false, m.wing));
}

}  // namespace lumora::ui
