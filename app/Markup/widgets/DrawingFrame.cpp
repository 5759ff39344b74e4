/*
 * Turns mark fragments into timed drawings and paints them for a given elapsed time. The
 * constructor groups the fragments, looks up a color and an effect for each group, and places the
 * timed drawings one after another; after that the frame is only read. draw() converts elapsed
 * seconds into the eased progress of each item, and matches() compares the inputs, so that a
 * caller can keep a frame instead of building it again.
 */
#include "Markup/widgets/DrawingFrame.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <numbers>
#include <unordered_map>
#include <utility>

#include <QPainter>

#include "Foundation/Hashing.h"
#include "Markup/ThemeApplication.h"
#include "Markup/widgets/MarkFragments.h"
#include "Markup/widgets/ThemeConversion.h"

namespace lumora::markup {
namespace {

// A negative zero hashes as zero, as it compares.
double positiveZero(double value) noexcept { return value == 0 ? 0.0 : value; }

// The union of two rectangles, both standardized; unlike QRectF::united an
// empty rectangle still counts with its position.
QRectF unionOf(const QRectF& a, const QRectF& b) {
    // Normalizing turns a negative width or height into a positive one over the same area, so left
    // and top really are the smaller edges.
    const QRectF first = a.normalized();
    const QRectF second = b.normalized();
    const double left = std::min(first.left(), second.left());
    const double top = std::min(first.top(), second.top());
    const double right = std::max(first.right(), second.right());
    const double bottom = std::max(first.bottom(), second.bottom());
    return {left, top, right - left, bottom - top};
}

// Looks at both edges because a rectangle of negative width has its left() beyond its right().
double minX(const QRectF& rect) noexcept { return std::min(rect.left(), rect.right()); }
double maxX(const QRectF& rect) noexcept { return std::max(rect.left(), rect.right()); }

// A strict order with NaN after every number, so bad geometry cannot break
// the sort.
bool lessWithNaNLast(double a, double b) noexcept {
    // A plain < is false for each comparison with NaN, which would make NaN tie with all numbers
    // and break the ordering std::sort relies on. Here 3 sorts before NaN, NaN before nothing, and
    // two NaNs tie.
    if (std::isnan(a)) return false;
    return std::isnan(b) || a < b;
}

double seconds(concurrencykit::Clock::Duration duration) {
    return std::chrono::duration<double>(duration).count();
}

}  // namespace

// A rectangle with a NaN component is unequal even to itself, so a frame holding one does not
// match and is built again.
bool DrawingFragment::operator==(const DrawingFragment& other) const noexcept {
    return line == other.line && rect.x() == other.rect.x() && rect.y() == other.rect.y() &&
           rect.width() == other.rect.width() && rect.height() == other.rect.height() && rule == other.rule &&
           reference == other.reference && variation == other.variation;
}

// Equal fragments hash equally, which is why zeros are unified. Unequal ones may share a hash: x
// 10 with width -4 normalizes to x 6 with width 4, an ordinary collision that operator== resolves.
std::size_t hashValue(const DrawingFragment& fragment) noexcept {
    const QRectF rect = fragment.rect.normalized();
    std::size_t seed = 0;
    platform::hashCombine(seed, fragment.line);
    for (const double component : {rect.x(), rect.y(), rect.width(), rect.height()}) {
        platform::hashCombine(seed, positiveZero(component));
    }
    platform::hashCombine(seed, fragment.rule);
    platform::hashCombine(seed, fragment.reference.id);
    platform::hashCombine(seed, fragment.reference.key);
    platform::hashCombine(seed, fragment.variation);
    return seed;
}

std::size_t DrawingFrame::KeyHash::operator()(const Key& key) const noexcept {
    std::size_t seed = 0;
    platform::hashCombine(seed, key.line);
    platform::hashCombine(seed, key.rule);
    platform::hashCombine(seed, key.id);
    platform::hashCombine(seed, key.variation);
    return seed;
}

// Makes one pass over the fragments and then sorts. A fragment joins the newest group of its key
// if its left edge lies less than 1 from that group's right edge: 10 to 30 and 30.5 to 50 become
// one mark from 10 to 50, while 32 to 50 would start another. Older groups of the key are not
// tried, so the order of the fragments matters.
std::vector<DrawingFrame::Group> DrawingFrame::groups(const std::vector<DrawingFragment>& fragments) {
    std::vector<Group> groups;
    std::unordered_map<Key, std::size_t, KeyHash> latest;
    latest.reserve(fragments.size());
    for (const DrawingFragment& fragment : fragments) {
        // The style name is not part of the key, so touching fragments of one id merge even if
        // their names differ; the constructor then takes the color from the first one's name.
        Key key{fragment.line, fragment.rule, fragment.reference.id, fragment.variation};
        if (const auto found = latest.find(key); found != latest.end()) {
            Group& group = groups[found->second];
            if (std::abs(maxX(group.bounds) - minX(fragment.rect)) < 1) {
                group.fragments.push_back(fragment);
                group.bounds = unionOf(group.bounds, fragment.rect);
                continue;
            }
        }
        const std::size_t position = groups.size();
        // Replaces the index of an older group with this key, and must copy the key before the
        // next line moves it away. Indices are stored because growing the vector would invalidate
        // pointers.
        latest.insert_or_assign(key, position);
        groups.push_back(Group{std::move(key), position, {fragment}, fragment.rect.normalized()});
    }
    // Orders by line, left edge, id and finally insertion, since std::sort does not keep ties in
    // place. The indices in `latest` are void from here on.
    std::sort(groups.begin(), groups.end(), [](const Group& a, const Group& b) {
        if (a.key.line != b.key.line) return a.key.line < b.key.line;
        const double aX = minX(a.bounds);
        const double bX = minX(b.bounds);
        if (lessWithNaNLast(aX, bX)) return true;
        if (lessWithNaNLast(bX, aX)) return false;
        if (a.key.id != b.key.id) return a.key.id < b.key.id;
        return a.insertion < b.insertion;
    });
    return groups;
}

DrawingFrame::DrawingFrame(std::vector<DrawingFragment> fragments, ThemePresentation theme, Animation animation)
    : fragments_(std::move(fragments)), animation_(animation), theme_(std::move(theme)) {
    // Seconds per 100 units of playback length. With 0.35 s, a length of 200 and a pause of 0.1 s,
    // a mark lasts 200 * 0.35 / 100 + 0.1 = 0.8 s, and the next timed mark starts 0.8 s later.
    const double baseline = animation_.isDisabled() ? 0.0 : std::max(seconds(animation_.baseline()), 0.0);
    double cursor = 0;
    // Reads the member, because the parameter of similar name has been moved from.
    for (const Group& group : groups(fragments_)) {
        const auto color = markColor(group.key.rule, group.fragments.front().reference.key, theme_.styles());
        const markupeffects::DrawingProcessor* effect = rules::effect(group.key.rule);
        // A skipped group takes no time, so later marks do not wait for it.
        if (!color || effect == nullptr) continue;
        std::vector<QRectF> rects;
        rects.reserve(group.fragments.size());
        for (const DrawingFragment& fragment : group.fragments) rects.push_back(fragment.rect);
        Drawing drawing = effect->makeDrawing(rects, toQColor(*color), group.key.variation);
        // Immediate drawings leave the cursor alone and so do not delay the timed marks after
        // them.
        if (drawing.playback.kind == Drawing::Playback::Kind::immediate) {
            items_.push_back(DrawingItem{std::move(drawing), 0, 0, Animation::disabled()});
            continue;
        }
        const double length = drawing.playback.length > 0 ? drawing.playback.length : 0.0;  // NaN too
        const double duration = length * baseline / 100 + drawing.playback.pause;
        items_.push_back(DrawingItem{std::move(drawing), cursor, duration, animation_});
        cursor += duration;
    }
    duration_ = cursor;
}

const DrawingFrame& DrawingFrame::empty() {
    static const DrawingFrame frame;
    return frame;
}

bool DrawingFrame::matches(const std::vector<DrawingFragment>& fragments, const ThemePresentation& theme,
                           const Animation& animation) const {
    return animation_ == animation && fragments_ == fragments && theme_ == theme;
}

// The clamp holds a mark at 0 before its start and at 1 after its end. In between, 0.25 becomes
// about 0.123, 0.5 stays 0.5 and 0.75 becomes about 0.877.
double DrawingFrame::easedProgress(double linear) noexcept {
    const double p = std::clamp(linear, 0.0, 1.0);
    constexpr double turn = 2 * std::numbers::pi;
    return p - 0.8 * std::sin(turn * p) / turn;
}

double DrawingFrame::progress(const DrawingItem& item, bool drawsFully, double elapsed) noexcept {
    // Writing !(duration > 0) also catches NaN, and it keeps the division below from dividing by
    // zero.
    if (drawsFully || item.drawing.playback.kind == Drawing::Playback::Kind::immediate ||
        item.animation.isDisabled() || !(item.duration > 0)) {
        return 1;
    }
    const double linear = (elapsed - item.start) / item.duration;
    return std::isnan(linear) ? 0.0 : easedProgress(linear);
}

void DrawingFrame::draw(Drawing::Layer layer, QPainter& painter, bool drawsFully, double elapsed) const {
    // Items that have not started yet are passed on too, with progress 0.
    for (const DrawingItem& item : items_) {
        if (item.drawing.layer != layer) continue;
        item.drawing.draw(painter, progress(item, drawsFully, elapsed), item.duration);
    }
}

}  // namespace lumora::markup
