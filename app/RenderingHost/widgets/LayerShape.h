#pragma once

// The character window's shape, taken from the pixels of the hosted layer.
// The renderer draws into a 32-bit window: where the view mode hides its
// background the pixels are clear. The shape follows the covered pixels,
// coarsened to cells so it stays a few hundred rectangles and is cheap to set:
// - the input shape is the covered cells, so a click on the figure reaches
//   the window and one beside it passes to the window below, whatever the
//   renderer's click-through state says at that moment;
// - without a compositing manager (no owner of _NET_WM_CM_S<screen>, watched:
//   one may start or stop later) the bounding shape is the same cells, so the
//   desktop shows around the figure instead of an unblended box.
// Where the layer covers every pixel (a mode with its background) or its
// pixels have no alpha, no shape is set: with the background shown the whole
// window takes the pointer (the card a person sees), else the renderer's
// click-through wish decides: an empty input shape, or the whole window.
// The layer's changes arrive as Damage events, their areas gathered into a
// region (XFixes) until the next read: a read takes only those areas (grown
// to whole cells) and updates the kept cells there, so a blink costs its own
// pixels, not the window's (an expose of the presenter has its area copied
// again: what we copied there is lost, the layer's pixels are not). The whole layer is
// read at the first read, after a resize, a remap or reparent, a change of
// the redirect or of the compositing manager, after a read that failed, and
// where the areas cover much of the window. Copied by hand, a frame's
// changed areas alone reach the presenter.
// While the bounding shape is
// ours its pixels are read after every frame, at once; under a compositing
// manager, where only the input shape follows, at most every
// `minimumInterval`. The pixels come through a shared memory segment sized
// for the layer (re-made when the size changes), so a frame's read allocates
// nothing; where the server cannot share memory (one on another host), by
// GetImage. The segment is as large as the layer's pixels: once the frames
// stop for `segmentKept` it is given back, and made again at the next frame.
// The layer is redirected (Composite) so that the window's shape never clips
// what the next shape is read from. While the bounding shape is ours the
// redirect is manual: a frame reaches the screen only when we copy it, from
// the layer's pixmap into a window of ours over the layer, in one server
// grab with the frame's shape. Shown by the server as it draws, a frame
// would stand inside the last frame's shape until the read: black where the
// figure was, cut where it went. Under a compositing manager, and in a mode
// that shows its background once a frame covers the window, the server
// shows the frames itself (automatic), as it does when another client holds
// the manual redirect. Main thread only, on Qt's own connection; the layer's
// structure events must reach that connection (the frame view asks for them).

#include <QAbstractNativeEventFilter>
#include <QTimer>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <utility>
#include <vector>

#include "FernhollowLogger/Logger.h"
#include "WindowSystem/CompositorSelection.h"
#include "WindowSystem/SharedImage.h"

struct xcb_connection_t;
struct xcb_get_image_reply_t;
struct xcb_get_image_cookie_t;
struct xcb_xfixes_fetch_region_reply_t;

namespace lumora::renderinghost {

// Device pixels, window coordinates, top-left origin.
struct ShapeRect {
    int x = 0, y = 0, width = 0, height = 0;
    bool operator==(const ShapeRect&) const = default;
};

// What an image covers, in cells of `cell` × `cell` pixels: a cell counts when
// any of its pixels has an alpha of at least `minimumAlpha`. Runs of covered
// cells along a row are one rectangle; a row's runs that repeat the row above
// extend its rectangles. `whole` when every cell is covered.
struct CoveredCells {
    std::vector<ShapeRect> rectangles;
    bool whole = false;
    bool operator==(const CoveredCells&) const = default;
};
// `pixels`: ARGB32 words (alpha in the top byte), `stride` words a row.
CoveredCells coveredCells(const std::uint32_t* pixels, int width, int height, int stride, int cell = 4,
                          std::uint8_t minimumAlpha = 16);

// The covered cells of a whole image, kept between reads so that a read of
// part of it updates only the cells that part lies on; `covered()` is what
// `coveredCells` finds in the whole image as it stands now.
class CoveredGrid {
public:
    // `width` × `height` pixels, nothing covered.
    void reset(int width, int height, int cell = 4, std::uint8_t minimumAlpha = 16);
    int width() const noexcept { return width_; }
    int height() const noexcept { return height_; }
    // `box` grown to whole cells and clipped to the image: the area a read
    // must cover for `update` to take it.
    ShapeRect onCells(const ShapeRect& box) const;
    // The cells of `box` (on whole cells, as `onCells` gives it) taken from
    // `pixels`, the box's own ARGB32 words, `stride` a row.
    void update(const ShapeRect& box, const std::uint32_t* pixels, int stride);
    CoveredCells covered() const;

private:
    int width_ = 0, height_ = 0, cell_ = 4, columns_ = 0;
    std::uint32_t least_ = 0;
    std::vector<std::uint8_t> cells_;  // one a cell, row by row
    // Each row's runs of covered cells: [first, last) columns.
    std::vector<std::vector<std::pair<int, int>>> runs_;
};

class LayerShape final : private QAbstractNativeEventFilter {
public:
    static constexpr std::chrono::milliseconds minimumInterval{33};
    static constexpr std::chrono::milliseconds segmentKept{1000};
    // Device pixels a side of a shape's cell.
    static constexpr int cell = 2;
    // Beyond this many areas changed since the last read, their bounding box
    // is read; beyond half the window, the whole layer.
    static constexpr int areasApart = 16;

    // Shapes the top-level X window `window` (0: nothing is shaped).
    // `shapesItself` tells whether the window has a bounding shape of its own
    // now (rounded corners cut without a compositing manager): then its
    // bounding shape is left to it.
    LayerShape(std::uint32_t window, std::function<bool()> shapesItself);
    ~LayerShape() override;
    LayerShape(const LayerShape&) = delete;
    LayerShape& operator=(const LayerShape&) = delete;

    // Follows the pixels of `layer`, a child filling the window; none stops.
    void follow(std::optional<std::uint32_t> layer);
    // The renderer's wish, for when the pixels tell nothing.
    void setClickThrough(bool enabled);
    // Whether the mode shows the renderer's background, told before the
    // renderer is; unknown counts as hidden.
    void setBackgroundShown(bool shown);

    // How the layer's frames reach the window (Composite): mirrored by the
    // server, or copied by us after each read, together with the shape.
    enum class Redirect { none, automatic, manual };
    Redirect redirect() const noexcept { return redirect_; }

    // What the last read of the layer found; none before one, or when the
    // layer has no alpha.
    const std::optional<CoveredCells>& covered() const noexcept { return covered_; }
    bool compositorRunning() const noexcept { return compositor_ && compositor_->running(); }
    // Whether the input shape is empty now.
    bool passesEveryClick() const noexcept { return applied_.input && applied_.input->empty(); }
    // How often the layer's pixels were read, and how many of those reads
    // took the whole layer.
    int reads() const noexcept { return reads_; }
    int wholeReads() const noexcept { return wholeReads_; }
    // Whether a shared memory segment for the reads is held now.
    bool holdsSegment() const noexcept { return shared_ != nullptr; }

private:
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;
    void readLayer();
    // The areas changed since the last read, on whole cells of a layer of
    // `width` × `height`; none when the whole layer is the better read.
    std::optional<std::vector<ShapeRect>> changedAreas(const xcb_xfixes_fetch_region_reply_t* region, int width, int height) const;
    // Reads `areas` of the layer into the kept cells; false when any failed.
    bool readAreas(const std::vector<ShapeRect>& areas, int width, int height);
    // Whether the segment is attached at `width` × `height`, attaching it
    // if not; false for good once the server refused one.
    bool shareImages(int width, int height);
    xcb_get_image_cookie_t askImage(int width, int height);
    xcb_get_image_reply_t* takeImage(xcb_get_image_cookie_t cookie);
    void scheduleRead();
    void apply();
    Redirect wantedRedirect() const;
    // Sets the redirect the state asks for; the layer's pixels are copied at
    // once when it becomes ours.
    void redirectLayer();
    void setRedirect(Redirect want);
    // Whether `candidate` is the window or lies inside it.
    bool insideWindow(std::uint32_t candidate);
    void showPresenter();
    void hidePresenter();
    // Unmaps the presenter until the next copy.
    void hideCopy();
    // Copies the layer's pixels in `areas` (none: all of them) into the
    // presenter, placed over the layer at `place` (the layer's geometry in
    // its parent); all of them where it was not in that place.
    void present(const ShapeRect& place, const std::optional<std::vector<ShapeRect>>& areas);
    void watchCompositor();

    std::uint32_t window_;
    std::function<bool()> shapesItself_;
    xcb_connection_t* connection_ = nullptr;
    std::optional<std::uint32_t> layer_;
    std::uint32_t layerParent_ = 0;
    std::uint8_t layerDepth_ = 0;
    std::uint32_t layerVisual_ = 0;
    bool composite_ = false;
    Redirect redirect_ = Redirect::none;
    bool manualRefused_ = false;  // another client copies the layer by hand
    bool backgroundShown_ = false;
    // Ours, over the layer while its frames are copied by hand.
    std::uint32_t presenter_ = 0;
    std::uint32_t presenterGc_ = 0;
    std::optional<ShapeRect> presented_;  // mapped once placed
    std::uint32_t damage_ = 0;
    std::uint8_t damageEvent_ = 0;
    // XFixes regions: each report's areas, and their union since the last
    // read (none without XFixes: every read takes the whole layer).
    std::uint32_t reported_ = 0;
    std::uint32_t changed_ = 0;
    // The next read takes the whole layer: what is kept no longer holds.
    bool readWhole_ = true;
    CoveredGrid grid_;
    // The presenter's areas exposed since the last copy: copied again from
    // the layer's pixmap, which they did not change.
    std::vector<ShapeRect> exposed_;
    std::optional<windowsystem::CompositorSelection> compositor_;
    bool clickThrough_ = false;
    std::optional<CoveredCells> covered_;
    QTimer readTimer_;
    QTimer releaseTimer_;  // gives the segment back once the frames stop
    std::chrono::steady_clock::time_point lastRead_{};
    int reads_ = 0;
    int wholeReads_ = 0;
    int width_ = 0, height_ = 0;  // the layer's, at the last read
    std::unique_ptr<windowsystem::SharedImage> shared_;
    bool sharingRefused_ = false;
    // What the server has now: none for no shape of that kind (the default).
    struct Applied {
        std::optional<std::vector<ShapeRect>> bounding;
        std::optional<std::vector<ShapeRect>> input;
    } applied_;
    bool boundingKnown_ = true;  // false while the window shaped itself: sent again whatever it was
    fernhollowlogger::Logger logger_{"character-window"};
};

}  // namespace lumora::renderinghost
