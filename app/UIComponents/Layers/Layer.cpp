/*
 * Evaluates a layer tree at a given media time instead of stepping it: presentation() copies each
 * layer's model, applies its animations in list order and computes its live particles. Each layer
 * maps its parent's time through beginTime, speed and timeOffset, and its animations and sublayers
 * take the result as their parent time. Finished animations stay listed until
 * removeFinishedAnimations() sweeps them out, and preferredFramesPerSecond() tells whether the
 * tree still changes and how often to redraw. Shared pointers lead down the tree, raw ones lead
 * up.
 */
#include "UIComponents/Layers/Layer.h"

#include <algorithm>
#include <cmath>

#include "ConcurrencyKit/MainThread.h"
#include "UIComponents/FrameTicker.h"

namespace lumora::uicomponents::layers {
namespace layer_time {

constexpr double infinity = std::numeric_limits<double>::infinity();

// The length of all passes in the animation's own time, before speed counts. A duration that is
// not positive falls back to 0.25 and such a repeat count to 1; duration 2 with autoreverses and
// repeatCount 3 gives 2 × 2 × 3 = 12.
double activeDuration(const AnimationTiming& timing) {
    const double duration = timing.duration > 0 ? timing.duration : 0.25;
    if (timing.repeatForever) return infinity;
    const double cycle = duration * (timing.autoreverses ? 2 : 1);
    return cycle * (timing.repeatCount > 0 ? timing.repeatCount : 1);
}

double animationTime(const AnimationTiming& timing, double parentTime) {
    return (parentTime - timing.beginTime) * timing.speed + timing.timeOffset;
}

// An animation that has not begun is not finished either. At speed 0 its time stands at
// timeOffset, so the parent's time no longer brings the end nearer.
bool finished(const AnimationTiming& timing, double parentTime) {
    return animationTime(timing, parentTime) >= activeDuration(timing);
}

// The animation's time within one pass of its duration, or none while it has
// no effect.
std::optional<double> activeTime(const AnimationTiming& timing, double parentTime) {
    const double duration = timing.duration > 0 ? timing.duration : 0.25;
    double local = animationTime(timing, parentTime);
    if (local < 0) {
        if (!timing.fillBackwards) return std::nullopt;
        local = 0;
    }
    if (local >= activeDuration(timing)) {
        // removedOnCompletion overrides fillForwards, so a finished animation loses its effect at
        // once, even before removeFinishedAnimations() drops it.
        if (!timing.fillForwards || timing.removedOnCompletion) return std::nullopt;
        // A reversing animation ends back at its start, hence 0.
        return timing.autoreverses ? 0.0 : duration;
    }
    const double cycle = duration * (timing.autoreverses ? 2 : 1);
    double within = std::fmod(local, cycle);
    // The second half of a cycle runs backwards: with duration 1, a local time of 3.25 leaves 1.25
    // of the cycle of 2, which becomes 0.75.
    if (timing.autoreverses && within > duration) within = cycle - within;
    return within;
}

// Values of different kinds cannot be mixed, so `from` holds throughout. The fraction is not
// clamped: a curve that overshoots 1 carries the value past `to`.
AnimatedValue interpolate(const AnimatedValue& from, const AnimatedValue& to, double fraction) {
    if (from.index() != to.index()) return from;
    const auto mix = [fraction](double a, double b) { return a + (b - a) * fraction; };
    if (const auto* a = std::get_if<double>(&from)) return mix(*a, std::get<double>(to));
    if (const auto* a = std::get_if<Point>(&from)) {
        const auto& b = std::get<Point>(to);
        return Point{mix(a->x, b.x), mix(a->y, b.y)};
    }
    const auto& a = std::get<Color>(from);
    const auto& b = std::get<Color>(to);
    return Color{mix(a.red, b.red), mix(a.green, b.green), mix(a.blue, b.blue), mix(a.alpha, b.alpha)};
}

AnimatedValue keyframeValue(const KeyframeAnimation& animation, double fraction) {
    const auto& values = animation.values;
    const std::size_t count = values.size();
    if (count == 1) return values.front();
    const auto keyTime = [&](std::size_t i) {
        return animation.keyTimes.size() == count ? animation.keyTimes[i] : double(i) / double(count - 1);
    };
    if (fraction <= keyTime(0)) return values.front();
    if (fraction >= keyTime(count - 1)) return values.back();
    // Finds the last segment that has started. With those five even key times, fraction 0.6 stops
    // at segment 2, which starts at 0.5 and is 0.25 wide, so its share is 0.1 / 0.25 = 0.4.
    std::size_t segment = 0;
    while (segment + 2 < count && fraction >= keyTime(segment + 1)) ++segment;
    const double start = keyTime(segment);
    const double width = keyTime(segment + 1) - start;
    // Two equal key times make a jump; this also avoids dividing by zero.
    if (width <= 0) return values[segment + 1];
    const double eased = segment < animation.timingFunctions.size()
                             ? animation.timingFunctions[segment].fraction((fraction - start) / width)
                             : (fraction - start) / width;
    return interpolate(values[segment], values[segment + 1], eased);
}

// A value whose kind does not fit the key path changes nothing. Additive values are added to what
// the model and earlier animations left in the state; others replace it.
void applyValue(KeyPath keyPath, const AnimatedValue& value, bool additive, LayerState& state) {
    const auto number = [&](double& field) {
        if (const auto* v = std::get_if<double>(&value)) field = additive ? field + *v : *v;
    };
    switch (keyPath) {
        case KeyPath::opacity: number(state.opacity); break;
        case KeyPath::positionX: number(state.position.x); break;
        case KeyPath::positionY: number(state.position.y); break;
        case KeyPath::rotationZ: number(state.rotationZ); break;
        case KeyPath::scaleX: number(state.scaleX); break;
        case KeyPath::scaleY: number(state.scaleY); break;
        case KeyPath::scale:
            number(state.scaleX);
            number(state.scaleY);
            break;
        case KeyPath::position:
            if (const auto* v = std::get_if<Point>(&value)) {
                state.position = additive ? Point{state.position.x + v->x, state.position.y + v->y} : *v;
            }
            break;
        case KeyPath::backgroundColor:
            if (const auto* v = std::get_if<Color>(&value)) {
                const Color base = state.backgroundColor.value_or(Color{0, 0, 0, 0});
                state.backgroundColor = additive ? Color{base.red + v->red, base.green + v->green, base.blue + v->blue,
                                                         base.alpha + v->alpha}
                                                 : *v;
            }
            break;
    }
}

// Whether the animation still changes something later, and its rate.
bool stillRunning(const LayerAnimation& animation, double parentTime, int& fps) {
    if (layer_time::finished(animation.timing, parentTime)) return false;
    // Raises the caller's rate rather than setting it, so the fastest running animation wins. Each
    // asks for 30 at most: preferences of 20 and 60 give 30.
    fps = std::max(fps, std::min(animation.timing.preferredFramesPerSecond, 30));
    return true;
}

}  // namespace layer_time

namespace layer_particles {

// splitmix64: a stream of draws from one 64-bit state.
struct Draws {
    std::uint64_t state;
    double next() {
        std::uint64_t z = (state += 0x9E3779B97F4A7C15ULL);
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
        z ^= z >> 31;
        return double(z >> 11) * 0x1.0p-53;  // [0, 1)
    }
    // Maps a draw from [0, 1) to [-range, range): with range 10, a draw of 0.75 gives 5.
    double spread(double range) { return range * (2 * next() - 1); }
};

// Births of a cell fall at n / rate seconds (n = 1, 2, …) after the cells were set.
template <typename Visit>
void forEachLiveParticle(const Emitter& emitter, double layerTime, Visit&& visit) {
    const double elapsed = layerTime - emitter.cellsTime;
    if (!(elapsed > 0)) return;
    for (std::size_t c = 0; c < emitter.cells.size(); ++c) {
        const EmitterCell& cell = emitter.cells[c];
        if (!(cell.birthRate > 0) || !(cell.lifetime + std::abs(cell.lifetimeRange) > 0)) continue;
        const double longest = cell.lifetime + std::abs(cell.lifetimeRange);
        const auto last = std::uint64_t(std::floor(elapsed * cell.birthRate));
        // Skips births too old to be alive even with the longest lifetime. At rate 10, elapsed
        // 2.55 and longest 1, births 15 to 25 are visited; number 15, aged 1.05, then fails the
        // age check below.
        const double firstReal = std::max(1.0, std::floor((elapsed - longest) * cell.birthRate));
        for (auto n = std::uint64_t(firstReal); n <= last && n > 0; ++n) {
            const double age = elapsed - double(n) / cell.birthRate;
            // Seeding from the emitter, the cell index and the birth number gives a particle the
            // same draws at any instant, so nothing about it has to be stored between frames.
            Draws draws{emitter.seed ^ (std::uint64_t(c + 1) * 0xD1B54A32D192ED03ULL) ^ (n * 0x8CB92BA72F3D8DD7ULL)};
            // The draws are told apart only by their order. Adding, skipping or moving one changes
            // the later properties of each particle, so a range of 0 still uses up its draw.
            const double lifetime = cell.lifetime + draws.spread(cell.lifetimeRange);
            const double x = emitter.position.x + (draws.next() - 0.5) * emitter.size.width;
            const double y = emitter.position.y + (draws.next() - 0.5) * emitter.size.height;
            const double speed = cell.velocity + draws.spread(cell.velocityRange);
            const double angle = cell.emissionLongitude + draws.spread(cell.emissionRange / 2);
            const double scale = cell.scale + draws.spread(cell.scaleRange);
            const Color color{cell.color.red + draws.spread(cell.redRange), cell.color.green + draws.spread(cell.greenRange),
                              cell.color.blue + draws.spread(cell.blueRange), cell.color.alpha};
            if (age < 0 || age >= lifetime) continue;
            const auto clamp = [](double v) { return std::clamp(v, 0.0, 1.0); };
            Particle particle;
            particle.position = {x + speed * std::cos(angle) * age + 0.5 * cell.xAcceleration * age * age,
                                 y + speed * std::sin(angle) * age + 0.5 * cell.yAcceleration * age * age};
            particle.scale = std::max(0.0, scale);
            particle.color = {clamp(color.red + cell.redSpeed * age), clamp(color.green + cell.greenSpeed * age),
                              clamp(color.blue + cell.blueSpeed * age), clamp(color.alpha + cell.alphaSpeed * age)};
            // Points into the emitter's own cells, so the particle must not be used after those
            // are replaced or destroyed.
            particle.cell = &cell;
            visit(double(n) / cell.birthRate, particle);
        }
    }
}

}  // namespace layer_particles

// Cells are visited one after another, so their particles are merged here by birth time, with
// visiting order settling ties. Above the maximum, the oldest are left out.
std::vector<Particle> liveParticles(const Emitter& emitter, double layerTime) {
    struct Born {
        double time;
        std::size_t order;
        Particle particle;
    };
    std::vector<Born> born;
    layer_particles::forEachLiveParticle(emitter, layerTime, [&](double birth, const Particle& particle) {
        born.push_back({birth, born.size(), particle});
    });
    std::sort(born.begin(), born.end(), [](const Born& a, const Born& b) {
        return a.time != b.time ? a.time < b.time : a.order < b.order;
    });
    const std::size_t skip = born.size() > Emitter::maximumLiveParticles ? born.size() - Emitter::maximumLiveParticles : 0;
    std::vector<Particle> particles;
    particles.reserve(born.size() - skip);
    for (std::size_t i = skip; i < born.size(); ++i) particles.push_back(born[i].particle);
    return particles;
}

std::uint64_t particlesBorn(const Emitter& emitter, double layerTime) {
    const double elapsed = layerTime - emitter.cellsTime;
    std::uint64_t count = 0;
    if (!(elapsed > 0)) return 0;
    for (const EmitterCell& cell : emitter.cells) {
        if (cell.birthRate > 0) count += std::uint64_t(std::floor(elapsed * cell.birthRate));
    }
    return count;
}

std::optional<KeyPath> keyPathNamed(std::string_view name) {
    static constexpr std::pair<std::string_view, KeyPath> names[] = {
        {"opacity", KeyPath::opacity},
        {"backgroundColor", KeyPath::backgroundColor},
        {"position", KeyPath::position},
        {"position.x", KeyPath::positionX},
        {"position.y", KeyPath::positionY},
        {"transform.rotation.z", KeyPath::rotationZ},
        {"transform.scale", KeyPath::scale},
        {"transform.scale.x", KeyPath::scaleX},
        {"transform.scale.y", KeyPath::scaleY},
    };
    for (const auto& [text, path] : names) {
        if (text == name) return path;
    }
    return std::nullopt;
}

// These curves last 1 second because callers pass fraction() a share of the pass from 0 to 1, not
// seconds.
Curve easeOutTiming() { return Curve::easeOut(1); }
Curve easeInEaseOutTiming() { return Curve::easeInOut(1); }
Curve linearTiming() { return Curve::linear(1); }

void applyAnimation(const LayerAnimation& animation, double parentTime, LayerState& state) {
    const auto time = layer_time::activeTime(animation.timing, parentTime);
    if (!time) return;
    const double duration = animation.timing.duration > 0 ? animation.timing.duration : 0.25;
    if (const auto* keyframes = std::get_if<KeyframeAnimation>(&animation.kind)) {
        if (keyframes->values.empty()) return;
        layer_time::applyValue(keyframes->keyPath, layer_time::keyframeValue(*keyframes, *time / duration),
                               keyframes->additive, state);
    } else if (const auto* basic = std::get_if<BasicAnimation>(&animation.kind)) {
        const double eased = basic->timingFunction.fraction(*time / duration);
        layer_time::applyValue(basic->keyPath, layer_time::interpolate(basic->from, basic->to, eased), basic->additive,
                               state);
    } else {
        // Members take the group's active time as their parent time, so a beginTime of 0 starts
        // with the group, and members stop having an effect when the group does. They apply in
        // order, each on top of the state the previous one left.
        for (const auto& member : std::get<AnimationGroup>(animation.kind).animations) {
            applyAnimation(member, *time, state);
        }
    }
}

void Layer::setEmitterCells(std::vector<EmitterCell> cells) {
    if (!emitter) emitter.emplace();
    emitter->cells = std::move(cells);
    // Births are counted from this moment, so setting cells drops the particles on screen and
    // starts afresh.
    emitter->cellsTime = localTime(currentMediaTime());
}

std::shared_ptr<Layer> Layer::make() {
    concurrencykit::assertMainThread(); return std::shared_ptr<Layer>(new Layer()); }

Layer::~Layer() {
    // A sublayer may be shared elsewhere and outlive this layer, so its raw pointer upwards must
    // not dangle.
    for (const auto& sublayer : sublayers_) sublayer->superlayer_ = nullptr;
}

// Derived from position, anchor point and size alone, without rotation or scale: position x 100,
// anchor 0.5 and width 40 give a left edge of 80.
Rect Layer::frame() const {
    const Size size = model.bounds.size;
    return {{model.position.x - model.anchorPoint.x * size.width, model.position.y - model.anchorPoint.y * size.height},
            size};
}

void Layer::setFrame(const Rect& frame) {
    model.bounds.size = frame.size;
    model.position = {frame.origin.x + model.anchorPoint.x * frame.size.width,
                      frame.origin.y + model.anchorPoint.y * frame.size.height};
}

void Layer::addSublayer(std::shared_ptr<Layer> layer) {
    if (!layer || layer.get() == this) return;
    const auto keep = layer;  // it may be our own sublayer already
    layer->removeFromSuperlayer();
    layer->superlayer_ = this;
    sublayers_.push_back(std::move(layer));
}

void Layer::removeFromSuperlayer() {
    if (superlayer_ == nullptr) return;
    auto& siblings = superlayer_->sublayers_;
    // Cleared before the erase, which may release the last reference and destroy this layer; no
    // member is touched after that.
    superlayer_ = nullptr;
    std::erase_if(siblings, [this](const std::shared_ptr<Layer>& sibling) { return sibling.get() == this; });
}

void Layer::addAnimation(const std::string& key, LayerAnimation animation) {
    // A beginTime of 0 stands for now in this layer's time, the time base present() hands to its
    // animations.
    if (animation.timing.beginTime == 0) animation.timing.beginTime = localTime(currentMediaTime());
    // Replacing a key puts the new animation at the end of the list, so it is applied after the
    // others.
    removeAnimation(key);
    animations_.emplace_back(key, std::move(animation));
}

void Layer::removeAnimation(const std::string& key) {
    std::erase_if(animations_, [&](const auto& entry) { return entry.first == key; });
}

// The pointer leads into the animation list, so adding or removing an animation can invalidate it.
const LayerAnimation* Layer::animation(const std::string& key) const {
    for (const auto& [name, animation] : animations_) {
        if (name == key) return &animation;
    }
    return nullptr;
}

std::vector<std::string> Layer::animationKeys() const {
    std::vector<std::string> keys;
    for (const auto& entry : animations_) keys.push_back(entry.first);
    return keys;
}

// Works down from the root, whose parent time is the media time. For a root with beginTime 5,
// speed 2 and timeOffset 1, media time 8 gives (8 - 5) × 2 + 1 = 7.
double Layer::localTime(double mediaTime) const {
    const double parentTime = superlayer_ != nullptr ? superlayer_->localTime(mediaTime) : mediaTime;
    return (parentTime - beginTime) * speed + timeOffset;
}

Presentation Layer::presentation(double mediaTime) const {
    Presentation result;
    present(superlayer_ != nullptr ? superlayer_->localTime(mediaTime) : mediaTime, result);
    return result;
}

void Layer::present(double parentTime, Presentation& into) const {
    const double time = (parentTime - beginTime) * speed + timeOffset;
    into.state = model;
    // Works on the copy, leaving the model as it was; where two animations set the same property,
    // the later one wins unless it is additive.
    for (const auto& entry : animations_) applyAnimation(entry.second, time, into.state);
    if (emitter) {
        into.particles = liveParticles(*emitter, time);
        into.additiveParticles = emitter->additive;
    }
    into.sublayers.resize(sublayers_.size());
    for (std::size_t i = 0; i < sublayers_.size(); ++i) sublayers_[i]->present(time, into.sublayers[i]);
}

bool Layer::animating(double parentTime, bool moving, int& fps) const {
    const double time = (parentTime - beginTime) * speed + timeOffset;
    moving = moving && speed != 0;
    bool any = false;
    if (moving) {
        if (emitter) {
            for (const EmitterCell& cell : emitter->cells) {
                if (cell.birthRate > 0) {
                    fps = std::max(fps, 30);
                    any = true;
                }
            }
        }
        for (const auto& entry : animations_) {
            if (entry.second.timing.speed != 0 && layer_time::stillRunning(entry.second, time, fps)) any = true;
        }
    }
    // The sublayer is asked before `any` is tested, so short-circuiting cannot skip it and its
    // rate still counts.
    for (const auto& sublayer : sublayers_) any = sublayer->animating(time, moving, fps) || any;
    return any;
}

bool Layer::isAnimating(double mediaTime) const { return preferredFramesPerSecond(mediaTime) > 0; }

int Layer::preferredFramesPerSecond(double mediaTime) const {
    int fps = 0;
    const double parentTime = superlayer_ != nullptr ? superlayer_->localTime(mediaTime) : mediaTime;
    bool moving = true;
    // animating() sees speeds only from this layer down, so a stopped layer further up has to be
    // found here.
    for (const Layer* above = superlayer_; above != nullptr; above = above->superlayer_) moving = moving && above->speed != 0;
    if (!animating(parentTime, moving, fps)) return 0;
    // Something moves even if no animation names a rate, and isAnimating() relies on a result
    // above 0 for that.
    return std::max(fps, 1);
}

void Layer::removeFinishedAnimations(double mediaTime) {
    const double time = localTime(mediaTime);
    std::erase_if(animations_, [time](const auto& entry) {
        return entry.second.timing.removedOnCompletion && layer_time::finished(entry.second.timing, time);
    });
    // Passes the media time on unchanged because each layer converts it with localTime(), unlike
    // present(), which hands down converted time.
    for (const auto& sublayer : sublayers_) sublayer->removeFinishedAnimations(mediaTime);
}

double mediaTime(concurrencykit::Clock::Instant instant) {
    return std::chrono::duration<double>(instant.time_since_epoch()).count();
}

// Reads the shared ticker's clock, so a clock swapped in there also drives the layers.
double currentMediaTime() { return mediaTime(FrameTicker::shared().now()); }

void setAnimationsRunning(Layer& layer, bool running) {
    if ((layer.speed != 0) == running) return;
    if (!running) {
        const double now = layer.localTime(currentMediaTime());
        layer.speed = 0;
        // At speed 0 localTime() returns timeOffset alone, so storing the current time there
        // freezes the layer without a jump.
        layer.timeOffset = now;
        return;
    }
    const double paused = layer.timeOffset;
    layer.speed = 1;
    layer.timeOffset = 0;
    layer.beginTime = 0;
    // After the resets above, localTime() returns the parent's time, so they must come first.
    // Paused at 7 and resumed at parent time 20, beginTime becomes 13 and the layer goes on from
    // 20 - 13 = 7.
    layer.beginTime = layer.localTime(currentMediaTime()) - paused;
}

}  // namespace lumora::uicomponents::layers
