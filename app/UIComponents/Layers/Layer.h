#pragma once

// A retained tree of layers whose animated properties are functions of the
// media clock (the frame ticker's clock), in points with the origin at the
// top left and y growing downwards. Nothing advances by itself: a painter
// asks for the tree's presentation at a media time and draws it. Main thread
// only, like the views that host the trees.
//
// Layer time follows a hierarchy: a layer's local time is
// (parent time - beginTime) x speed + timeOffset, the root's parent time
// being the media time; an animation's time is derived from its layer's time
// the same way, so a layer with speed 0 freezes every animation below it.

#include <cstdint>
#include <limits>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

#include "UIComponents/Animation.h"

namespace lumora::uicomponents::layers {

struct Point {
    double x = 0;
    double y = 0;
    friend bool operator==(const Point&, const Point&) = default;
};

struct Size {
    double width = 0;
    double height = 0;
    friend bool operator==(const Size&, const Size&) = default;
};

struct Rect {
    Point origin;
    Size size;
    friend bool operator==(const Rect&, const Rect&) = default;
    // Grown by dx on the left and right and dy at the top and bottom (shrunk when negative).
    Rect insetBy(double dx, double dy) const {
        return {{origin.x + dx, origin.y + dy}, {size.width - 2 * dx, size.height - 2 * dy}};
    }
};

// sRGB components and alpha, each 0 to 1.
struct Color {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;
    friend bool operator==(const Color&, const Color&) = default;
    static Color rgb255(int red, int green, int blue, double alpha = 1) {
        return {red / 255.0, green / 255.0, blue / 255.0, alpha};
    }
};

// A rectangle with elliptic corners: a layer's shadow path.
struct RoundedRect {
    Rect rect;
    double cornerWidth = 0;
    double cornerHeight = 0;
    friend bool operator==(const RoundedRect&, const RoundedRect&) = default;
};

// A layer's image: the painter's half says what it holds (a bitmap).
class LayerContents {
public:
    virtual ~LayerContents() = default;
};

enum class Compositing { normal, plusLighter, overlay };

struct Shadow {
    Color color{0, 0, 0, 1};
    double opacity = 0;  // no shadow at 0
    double radius = 3;
    Point offset{0, -3};
    std::optional<RoundedRect> path;  // the layer's own bounds' shape when absent
    friend bool operator==(const Shadow&, const Shadow&) = default;
};

// Everything a layer draws with: the model values, and in a presentation the
// values the animations give at an instant.
struct LayerState {
    Rect bounds;
    Point position;
    Point anchorPoint{0.5, 0.5};
    double rotationZ = 0;  // radians, clockwise on screen (y grows downwards)
    double scaleX = 1;
    double scaleY = 1;
    double opacity = 1;
    std::optional<Color> backgroundColor;
    std::shared_ptr<const LayerContents> contents;
    double contentsScale = 1;
    Compositing compositing = Compositing::normal;
    bool masksToBounds = false;
    double cornerRadius = 0;
    Shadow shadow;
};

// The animatable properties, by their key paths ("opacity",
// "backgroundColor", "position", "position.x", "position.y",
// "transform.rotation.z", "transform.scale", "transform.scale.x",
// "transform.scale.y").
enum class KeyPath { opacity, backgroundColor, position, positionX, positionY, rotationZ, scale, scaleX, scaleY };
std::optional<KeyPath> keyPathNamed(std::string_view name);

using AnimatedValue = std::variant<double, Point, Color>;

// The timing every kind of animation has, in its parent's time (the layer's,
// or a group's).
struct AnimationTiming {
    double beginTime = 0;  // 0 when added: the layer's time at that moment
    double duration = 0.25;
    double speed = 1;
    double timeOffset = 0;
    double repeatCount = 1;
    bool repeatForever = false;
    bool autoreverses = false;
    bool fillBackwards = false;  // before the begin time, show the first values
    bool fillForwards = false;   // after the end, keep the last values
    bool removedOnCompletion = true;
    int preferredFramesPerSecond = 30;
};

struct KeyframeAnimation {
    KeyPath keyPath = KeyPath::opacity;
    std::vector<AnimatedValue> values;
    std::vector<double> keyTimes;   // 0 to 1 of the duration; evenly spread when empty
    std::vector<Curve> timingFunctions;  // one per segment, of duration 1; linear where missing
    bool additive = false;
};

struct BasicAnimation {
    KeyPath keyPath = KeyPath::opacity;
    AnimatedValue from = 0.0;
    AnimatedValue to = 0.0;
    Curve timingFunction = Curve::linear(1);
    bool additive = false;
};

struct LayerAnimation;

struct AnimationGroup {
    std::vector<LayerAnimation> animations;
};

struct LayerAnimation {
    AnimationTiming timing;
    std::variant<KeyframeAnimation, BasicAnimation, AnimationGroup> kind;
};

// The kit's timing functions: Animation's cubic Béziers over one unit of time.
Curve easeOutTiming();
Curve easeInEaseOutTiming();
Curve linearTiming();

// One kind of particle an emitter gives off. Ranges spread a value evenly
// by up to that much either way (emissionRange is the whole cone's angle);
// speeds change a colour component per second of age.
struct EmitterCell {
    double birthRate = 0;  // per second
    double lifetime = 0;
    double lifetimeRange = 0;
    double velocity = 0;  // points per second
    double velocityRange = 0;
    double emissionLongitude = 0;  // radians; -pi/2 is up (y grows downwards)
    double emissionRange = 0;
    double xAcceleration = 0;
    double yAcceleration = 0;
    double scale = 1;
    double scaleRange = 0;
    Color color{1, 1, 1, 1};
    double redRange = 0;
    double greenRange = 0;
    double blueRange = 0;
    double redSpeed = 0;
    double greenSpeed = 0;
    double blueSpeed = 0;
    double alphaSpeed = 0;
    std::shared_ptr<const LayerContents> contents;
    double contentsScale = 1;
};

// A layer's particle source: a rectangle centred on `position` (in the
// layer's bounds) from which each cell's particles are born at its rate.
// Each particle is a closed-form function of its birth (position = start +
// v·age + ½·a·age², colour by speed × age) and its draws from a generator
// seeded by the emitter's seed, the cell and the birth's number, so the
// particles follow the layer's time: a frozen layer freezes them.
struct Emitter {
    static constexpr std::size_t maximumLiveParticles = 256;
    Point position;
    Size size;
    bool additive = false;
    std::uint64_t seed = 0;
    std::vector<EmitterCell> cells;
    double cellsTime = 0;  // the layer's time when the cells were set: births count from there
};

struct Particle {
    Point position;
    double scale = 1;
    Color color;
    const EmitterCell* cell = nullptr;  // valid while the emitter's cells stay
};

// The particles alive at `layerTime`, the newest last, at most maximumLiveParticles.
std::vector<Particle> liveParticles(const Emitter& emitter, double layerTime);
// How many particles all cells have given off by `layerTime`.
std::uint64_t particlesBorn(const Emitter& emitter, double layerTime);

struct Presentation {
    LayerState state;
    std::vector<Particle> particles;
    bool additiveParticles = false;
    std::vector<Presentation> sublayers;
};

class Layer : public std::enable_shared_from_this<Layer> {
public:
    static std::shared_ptr<Layer> make();
    Layer(const Layer&) = delete;
    Layer& operator=(const Layer&) = delete;
    ~Layer();

    LayerState model;
    // A particle source, drawn above the contents and below the sublayers.
    std::optional<Emitter> emitter;
    // Replaces the emitter's cells (making an emitter if there is none);
    // births count from the layer's time now.
    void setEmitterCells(std::vector<EmitterCell> cells);
    double speed = 1;
    double timeOffset = 0;
    double beginTime = 0;

    // The rectangle the layer covers in its parent (without rotation and scale).
    Rect frame() const;
    // Bounds become the frame's size (keeping their origin), the position its
    // anchor point.
    void setFrame(const Rect& frame);

    void addSublayer(std::shared_ptr<Layer> layer);
    void removeFromSuperlayer();
    const std::vector<std::shared_ptr<Layer>>& sublayers() const noexcept { return sublayers_; }
    Layer* superlayer() const noexcept { return superlayer_; }

    // Replaces any animation under `key`. A begin time of 0 becomes the
    // layer's time now (currentMediaTime()).
    void addAnimation(const std::string& key, LayerAnimation animation);
    void removeAnimation(const std::string& key);
    const LayerAnimation* animation(const std::string& key) const;
    std::vector<std::string> animationKeys() const;

    // This layer's local time at a media time.
    double localTime(double mediaTime) const;
    Presentation presentation(double mediaTime) const;
    // Whether an animation of the tree still changes something at or after
    // `mediaTime` while its time moves (frozen layers do not count).
    bool isAnimating(double mediaTime) const;
    // The highest preferred rate of the tree's running animations (0 when none).
    int preferredFramesPerSecond(double mediaTime) const;
    // Drops the tree's animations that ended and are removed on completion.
    void removeFinishedAnimations(double mediaTime);

private:
    Layer() = default;
    void present(double parentTime, Presentation& into) const;
    bool animating(double parentTime, bool moving, int& fps) const;
    Layer* superlayer_ = nullptr;
    std::vector<std::shared_ptr<Layer>> sublayers_;
    std::vector<std::pair<std::string, LayerAnimation>> animations_;
};

// The media clock: the frame ticker's clock, in seconds.
double currentMediaTime();
double mediaTime(concurrencykit::Clock::Instant instant);

// Freezes (`running` false) or resumes every animation of `layer`'s tree
// without losing their phase: a frozen layer keeps its local time; resuming
// continues from that time.
void setAnimationsRunning(Layer& layer, bool running);

// A's effect at its parent's time on `state` (which starts as the model
// values): none before its begin without backwards fill, or after its end.
void applyAnimation(const LayerAnimation& animation, double parentTime, LayerState& state);

}  // namespace lumora::uicomponents::layers
