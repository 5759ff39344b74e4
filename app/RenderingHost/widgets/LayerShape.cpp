#include "RenderingHost/widgets/LayerShape.h"

#include <QByteArray>
#include <QCoreApplication>
#include <QGuiApplication>

#include <xcb/composite.h>
#include <xcb/damage.h>
#include <xcb/shape.h>
#include <xcb/xcb.h>
#include <xcb/xfixes.h>

#include <algorithm>
#include <cstdlib>
#include <string>

#include "ConcurrencyKit/MainThread.h"

namespace lumora::renderinghost {
namespace layershape {
namespace {

xcb_connection_t* qtConnection() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

std::vector<xcb_rectangle_t> toX(const std::vector<ShapeRect>& rectangles) {
    std::vector<xcb_rectangle_t> out;
    out.reserve(rectangles.size());
    for (const auto& r : rectangles) {
        out.push_back({static_cast<std::int16_t>(r.x), static_cast<std::int16_t>(r.y), static_cast<std::uint16_t>(r.width),
                       static_cast<std::uint16_t>(r.height)});
    }
    return out;
}

}  // namespace
}  // namespace layershape

CoveredCells coveredCells(const std::uint32_t* pixels, int width, int height, int stride, int cell,
                          std::uint8_t minimumAlpha) {
    if (!pixels || width <= 0 || height <= 0 || cell <= 0 || stride < width) return {};
    CoveredGrid grid;
    grid.reset(width, height, cell, minimumAlpha);
    grid.update({0, 0, width, height}, pixels, stride);
    return grid.covered();
}

void CoveredGrid::reset(int width, int height, int cell, std::uint8_t minimumAlpha) {
    width_ = std::max(0, width);
    height_ = std::max(0, height);
    cell_ = std::max(1, cell);
    least_ = std::uint32_t{minimumAlpha} << 24;
    columns_ = (width_ + cell_ - 1) / cell_;
    const int rows = (height_ + cell_ - 1) / cell_;
    cells_.assign(static_cast<std::size_t>(columns_) * static_cast<std::size_t>(rows), 0);
    runs_.assign(static_cast<std::size_t>(rows), {});
}

ShapeRect CoveredGrid::onCells(const ShapeRect& box) const {
    const int left = std::clamp(box.x, 0, width_) / cell_ * cell_;
    const int top = std::clamp(box.y, 0, height_) / cell_ * cell_;
    const int right = std::min(width_, (std::clamp(box.x + box.width, 0, width_) + cell_ - 1) / cell_ * cell_);
    const int bottom = std::min(height_, (std::clamp(box.y + box.height, 0, height_) + cell_ - 1) / cell_ * cell_);
    return {left, top, std::max(0, right - left), std::max(0, bottom - top)};
}

void CoveredGrid::update(const ShapeRect& box, const std::uint32_t* pixels, int stride) {
    if (!pixels || box.width <= 0 || box.height <= 0 || box != onCells(box) || stride < box.width) return;
    const int firstColumn = box.x / cell_, lastColumn = (box.x + box.width + cell_ - 1) / cell_;
    const int firstRow = box.y / cell_, lastRow = (box.y + box.height + cell_ - 1) / cell_;
    for (int row = firstRow; row < lastRow; ++row) {
        std::uint8_t* cells = cells_.data() + static_cast<std::size_t>(row) * static_cast<std::size_t>(columns_);
        std::fill(cells + firstColumn, cells + lastColumn, std::uint8_t{0});
        const int top = row * cell_, bottom = std::min(height_, top + cell_);
        for (int y = top; y < bottom; ++y) {
            const std::uint32_t* line = pixels + static_cast<std::size_t>(y - box.y) * static_cast<std::size_t>(stride);
            for (int x = 0; x < box.width; ++x) {
                if ((line[x] & 0xff000000u) >= least_) cells[(box.x + x) / cell_] = 1;
            }
        }
        auto& runs = runs_[static_cast<std::size_t>(row)];
        runs.clear();
        for (int column = 0; column < columns_;) {
            if (!cells[column]) {
                ++column;
                continue;
            }
            const int first = column;
            while (column < columns_ && cells[column]) ++column;
            runs.emplace_back(first, column);
        }
    }
}

CoveredCells CoveredGrid::covered() const {
    CoveredCells out;
    if (runs_.empty() || columns_ == 0) return out;
    std::size_t coveredCount = 0;
    // Rectangles still open below, with the runs they were made of.
    std::vector<std::pair<std::pair<int, int>, std::size_t>> open, next;
    for (std::size_t row = 0; row < runs_.size(); ++row) {
        const int top = static_cast<int>(row) * cell_, bottom = std::min(height_, top + cell_);
        next.clear();
        for (const auto& run : runs_[row]) {
            coveredCount += static_cast<std::size_t>(run.second - run.first);
            const auto same = std::find_if(open.begin(), open.end(), [&](const auto& o) { return o.first == run; });
            if (same != open.end()) {
                out.rectangles[same->second].height = bottom - out.rectangles[same->second].y;
                next.push_back(*same);
                continue;
            }
            const int left = run.first * cell_, right = std::min(width_, run.second * cell_);
            out.rectangles.push_back({left, top, right - left, bottom - top});
            next.emplace_back(run, out.rectangles.size() - 1);
        }
        std::swap(open, next);
    }
    out.whole = coveredCount == cells_.size();
    return out;
}

LayerShape::LayerShape(std::uint32_t window, std::function<bool()> shapesItself)
    : window_(window), shapesItself_(std::move(shapesItself)), connection_(window ? layershape::qtConnection() : nullptr) {
    concurrencykit::assertMainThread();
    readTimer_.setSingleShot(true);
    QObject::connect(&readTimer_, &QTimer::timeout, [this] { readLayer(); });
    releaseTimer_.setSingleShot(true);
    releaseTimer_.setInterval(segmentKept);
    QObject::connect(&releaseTimer_, &QTimer::timeout, [this] {
        if (!readTimer_.isActive()) shared_.reset();
    });
    if (!connection_) return;
    watchCompositor();
    QCoreApplication::instance()->installNativeEventFilter(this);
}

LayerShape::~LayerShape() {
    if (!connection_) return;
    QCoreApplication::instance()->removeNativeEventFilter(this);
    follow(std::nullopt);
    releaseTimer_.stop();
    shared_.reset();
}

void LayerShape::watchCompositor() {
    compositor_.emplace(connection_, window_);
    if (!compositor_->watched()) {
        logger_.warning([] { return std::string("no XFixes: a compositing manager that starts or stops later goes unseen"); });
    }
}

void LayerShape::follow(std::optional<std::uint32_t> layer) {
    if (!connection_ || layer == layer_) return;
    if (damage_) {
        // The layer may be gone, and its damage with it: the error is ours to drop.
        std::free(xcb_request_check(connection_, xcb_damage_destroy_checked(connection_, damage_)));
        damage_ = 0;
    }
    for (std::uint32_t* region : {&reported_, &changed_}) {
        if (*region) xcb_xfixes_destroy_region(connection_, *region);
        *region = 0;
    }
    readWhole_ = true;
    setRedirect(Redirect::none);
    layer_ = layer;
    manualRefused_ = false;
    covered_.reset();
    readTimer_.stop();
    layerParent_ = 0;
    layerVisual_ = 0;
    if (layer_) {
        const xcb_query_extension_reply_t* damage = xcb_get_extension_data(connection_, &xcb_damage_id);
        const xcb_query_extension_reply_t* composite = xcb_get_extension_data(connection_, &xcb_composite_id);
        if (composite && composite->present && !composite_) {
            std::free(xcb_composite_query_version_reply(connection_, xcb_composite_query_version(connection_, 0, 4), nullptr));
            composite_ = true;
        }
        // Where and in what format its frames are shown when we copy them.
        const auto treeCookie = xcb_query_tree(connection_, *layer_);
        const auto geometryCookie = xcb_get_geometry(connection_, *layer_);
        if (auto* attributes = xcb_get_window_attributes_reply(connection_, xcb_get_window_attributes(connection_, *layer_), nullptr)) {
            layerVisual_ = attributes->visual;
            std::free(attributes);
        }
        if (auto* geometry = xcb_get_geometry_reply(connection_, geometryCookie, nullptr)) {
            layerDepth_ = geometry->depth;
            std::free(geometry);
        }
        if (auto* tree = xcb_query_tree_reply(connection_, treeCookie, nullptr)) {
            // A window manager may hold it still: the window itself until
            // it comes into a window of ours.
            layerParent_ = insideWindow(tree->parent) ? tree->parent : window_;
            std::free(tree);
        }
        if (damage && damage->present) {
            std::free(xcb_damage_query_version_reply(connection_, xcb_damage_query_version(connection_, 1, 1), nullptr));
            damageEvent_ = damage->first_event;
            damage_ = xcb_generate_id(connection_);
            if (auto* error = xcb_request_check(connection_, xcb_damage_create_checked(connection_, damage_, *layer_,
                                                                                         XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY))) {
                std::free(error);
                damage_ = 0;
            }
        }
        const xcb_query_extension_reply_t* fixes = xcb_get_extension_data(connection_, &xcb_xfixes_id);
        if (damage_ && fixes && fixes->present) {
            std::free(xcb_xfixes_query_version_reply(connection_, xcb_xfixes_query_version(connection_, 2, 0), nullptr));
            reported_ = xcb_generate_id(connection_);
            changed_ = xcb_generate_id(connection_);
            xcb_xfixes_create_region(connection_, reported_, 0, nullptr);
            xcb_xfixes_create_region(connection_, changed_, 0, nullptr);
        }
        if (!damage_) {
            logger_.warning([&] {
                return "no Damage on the character layer " + std::to_string(*layer_) + ": the window keeps no shape of the figure";
            });
        }
        redirectLayer();
        scheduleRead();
    }
    apply();
}

LayerShape::Redirect LayerShape::wantedRedirect() const {
    if (!layer_ || !composite_) return Redirect::none;
    // Copied by us only where we can and where it matters: while the bounding
    // shape is ours, unless the mode shows its background and the last frame
    // read covers the whole window (no shape to keep in step then; the
    // server shows frames even while this thread is busy).
    const bool shapeIsOurs = !compositorRunning() && !(backgroundShown_ && covered_ && covered_->whole);
    const bool canCopy = damage_ && layerVisual_ && layerParent_ && !manualRefused_;
    return shapeIsOurs && canCopy ? Redirect::manual : Redirect::automatic;
}

void LayerShape::redirectLayer() {
    const Redirect want = wantedRedirect();
    if (want == redirect_) return;
    setRedirect(want);
    // Nothing reaches the window now but what we copy: the current pixels at once.
    if (redirect_ == Redirect::manual) scheduleRead();
}

void LayerShape::setRedirect(Redirect want) {
    if (want == redirect_ || !layer_) return;
    // The layer's pixels move to another pixmap, or to the window: read again whole.
    readWhole_ = true;
    const auto mode = [](Redirect redirect) {
        return static_cast<std::uint8_t>(redirect == Redirect::manual ? XCB_COMPOSITE_REDIRECT_MANUAL : XCB_COMPOSITE_REDIRECT_AUTOMATIC);
    };
    // The layer may be gone: its errors are ours to drop.
    if (redirect_ != Redirect::none) {
        std::free(xcb_request_check(connection_, xcb_composite_unredirect_window_checked(connection_, *layer_, mode(redirect_))));
    }
    if (redirect_ == Redirect::manual) hidePresenter();
    redirect_ = Redirect::none;
    if (want == Redirect::none) return;
    if (auto* error = xcb_request_check(connection_, xcb_composite_redirect_window_checked(connection_, *layer_, mode(want)))) {
        std::free(error);
        if (want != Redirect::manual) return;
        // Only one client may copy a window's pixels by hand.
        manualRefused_ = true;
        logger_.warning([&] {
            return "another client redirects the character layer " + std::to_string(*layer_) +
                   ": the server shows its frames, the shape follows a frame later";
        });
        setRedirect(Redirect::automatic);
        return;
    }
    redirect_ = want;
    if (want == Redirect::manual) showPresenter();
    logger_.debug([&] {
        return std::string(want == Redirect::manual ? "the character layer's frames are copied into the window with their shape"
                                                    : "the character layer's frames are shown by the server");
    });
}

void LayerShape::setBackgroundShown(bool shown) {
    if (shown == backgroundShown_) return;
    backgroundShown_ = shown;
    // Hidden: copied by hand before the renderer draws its first clear frame.
    // Shown: once a frame covering the window has been read and copied.
    redirectLayer();
    apply();
}

void LayerShape::setClickThrough(bool enabled) {
    if (enabled == clickThrough_) return;
    clickThrough_ = enabled;
    apply();
}

bool LayerShape::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    const std::uint8_t type = event->response_type & 0x7f;
    if (damage_ && type == damageEvent_ + XCB_DAMAGE_NOTIFY) {
        const auto* notify = reinterpret_cast<const xcb_damage_notify_event_t*>(event);
        if (notify->damage != damage_) return false;
        if (changed_) {
            // No round trip: the areas gather on the server until the read.
            xcb_damage_subtract(connection_, damage_, XCB_NONE, reported_);
            xcb_xfixes_union_region(connection_, changed_, reported_, changed_);
        } else {
            xcb_damage_subtract(connection_, damage_, XCB_NONE, XCB_NONE);
        }
        scheduleRead();
        return true;
    }
    if (const auto running = compositor_ ? compositor_->follow(event) : std::nullopt) {
        logger_.info([&] {
            return std::string(*running ? "a compositing manager started: the character window blends"
                                        : "the compositing manager stopped: the character window takes the figure's shape");
        });
        readWhole_ = true;
        apply();
        redirectLayer();
        return false;  // Qt watches the same selection
    }
    if (presenter_ && (type == XCB_UNMAP_NOTIFY || type == XCB_MAP_NOTIFY || type == XCB_REPARENT_NOTIFY)) {
        // The layer hidden or moved away takes its copy with it at once;
        // back, it is copied again.
        bool gone = type == XCB_UNMAP_NOTIFY;
        xcb_window_t window = reinterpret_cast<const xcb_unmap_notify_event_t*>(event)->window;
        if (type == XCB_MAP_NOTIFY) window = reinterpret_cast<const xcb_map_notify_event_t*>(event)->window;
        if (type == XCB_REPARENT_NOTIFY) {
            const auto* reparent = reinterpret_cast<const xcb_reparent_notify_event_t*>(event);
            window = reparent->window;
            gone = reparent->parent != layerParent_;  // checked at the read: it may be another of ours
        }
        if (window != *layer_) return false;
        readWhole_ = true;
        if (gone) hideCopy();
        scheduleRead();
        return false;
    }
    if (type == XCB_EXPOSE && presenter_) {
        // What we copied there is lost (the window was covered, mapped
        // again, or the shape grew over it): copied again. The layer's
        // pixels did not change: its area is copied with the changed ones,
        // not read (the presenter lies over the layer, in its coordinates).
        const auto* expose = reinterpret_cast<const xcb_expose_event_t*>(event);
        if (expose->window != presenter_) return false;
        exposed_.push_back({expose->x, expose->y, expose->width, expose->height});
        if (exposed_.size() > static_cast<std::size_t>(areasApart)) {
            ShapeRect box = exposed_.front();
            for (const auto& area : exposed_) {
                const int right = std::max(box.x + box.width, area.x + area.width);
                const int bottom = std::max(box.y + box.height, area.y + area.height);
                box.x = std::min(box.x, area.x);
                box.y = std::min(box.y, area.y);
                box.width = right - box.x;
                box.height = bottom - box.y;
            }
            exposed_.assign(1, box);
        }
        if (expose->count == 0) scheduleRead();
        return true;
    }
    return false;
}

void LayerShape::scheduleRead() {
    if (readTimer_.isActive()) return;
    const auto since = std::chrono::steady_clock::now() - lastRead_;
    const auto wait = !compositorRunning() || since >= minimumInterval
                          ? std::chrono::milliseconds(0)
                          : std::chrono::duration_cast<std::chrono::milliseconds>(minimumInterval - since);
    // Even at once, after the events already queued: one read for a burst.
    readTimer_.start(wait);
}

void LayerShape::readLayer() {
    if (!layer_) return;
    lastRead_ = std::chrono::steady_clock::now();
    ++reads_;
    const auto geometryCookie = xcb_get_geometry(connection_, *layer_);
    std::optional<xcb_get_window_attributes_cookie_t> attributesCookie;
    std::optional<xcb_query_tree_cookie_t> treeCookie;
    if (presenter_) {
        attributesCookie = xcb_get_window_attributes(connection_, *layer_);
        treeCookie = xcb_query_tree(connection_, *layer_);
    }
    // The areas changed since the last read, and an empty region for the
    // reports after it (sent before them: none is lost between).
    std::optional<xcb_xfixes_fetch_region_cookie_t> regionCookie;
    if (changed_) {
        if (!readWhole_) regionCookie = xcb_xfixes_fetch_region(connection_, changed_);
        xcb_xfixes_set_region(connection_, changed_, 0, nullptr);
    }
    // A whole read is asked beside the geometry, at the size of the last
    // read: one round trip; again only when the size changed.
    const bool sized = width_ > 0 && height_ > 0;
    std::optional<windowsystem::SharedImage::Request> sharedCookie;
    std::optional<xcb_get_image_cookie_t> imageCookie;
    if (!regionCookie && sized) {
        shareImages(width_, height_);  // given back while the frames stopped
        if (shared_) sharedCookie = shared_->request(*layer_, 0, 0, width_, height_);
        else imageCookie = askImage(width_, height_);
    }
    xcb_generic_error_t* error = nullptr;
    auto* geometry = xcb_get_geometry_reply(connection_, geometryCookie, &error);
    std::free(error);
    xcb_xfixes_fetch_region_reply_t* region =
        regionCookie ? xcb_xfixes_fetch_region_reply(connection_, *regionCookie, nullptr) : nullptr;
    std::optional<windowsystem::SharedImage::Pixels> pixels = sharedCookie ? shared_->take(*sharedCookie) : std::nullopt;
    xcb_get_image_reply_t* image = imageCookie ? takeImage(*imageCookie) : nullptr;
    bool read = false;
    std::optional<std::vector<ShapeRect>> areas;  // what was read, when not the whole layer
    if (geometry && geometry->depth == 32 && geometry->width > 0 && geometry->height > 0) {
        const bool resized = geometry->width != width_ || geometry->height != height_ || geometry->width != grid_.width() ||
                             geometry->height != grid_.height();
        if (region && !resized) areas = changedAreas(region, geometry->width, geometry->height);
        read = areas && readAreas(*areas, geometry->width, geometry->height);
        if (!read) {
            areas.reset();
            if (resized || (!pixels && !image)) {
                std::free(image);
                image = nullptr;
                pixels.reset();
                if (shareImages(geometry->width, geometry->height))
                    pixels = shared_->take(shared_->request(*layer_, 0, 0, geometry->width, geometry->height));
                else image = takeImage(askImage(geometry->width, geometry->height));
            }
            if (image && image->depth == 32) {
                pixels = windowsystem::SharedImage::Pixels{
                    xcb_get_image_data(image), static_cast<std::size_t>(std::max(0, xcb_get_image_data_length(image))), image->depth};
            }
            const std::size_t words = std::size_t{geometry->width} * geometry->height;
            if (pixels && pixels->depth == 32 && pixels->bytes >= words * 4) {
                grid_.reset(geometry->width, geometry->height, cell);
                grid_.update({0, 0, geometry->width, geometry->height}, reinterpret_cast<const std::uint32_t*>(pixels->data),
                             geometry->width);
                ++wholeReads_;
                read = true;
            }
        }
    }
    std::free(region);
    std::free(image);
    // What is kept holds only after a read that worked.
    readWhole_ = !read;
    std::optional<CoveredCells> found;
    if (read) found = grid_.covered();
    std::optional<ShapeRect> place;
    if (geometry) {
        width_ = geometry->width;
        height_ = geometry->height;
        place = ShapeRect{geometry->x, geometry->y, geometry->width, geometry->height};
    }
    std::free(geometry);
    const bool changed = found != covered_;
    if (changed) covered_ = std::move(found);
    // Shown by us only where the layer is shown: mapped, in its place.
    bool shown = false;
    if (attributesCookie) {
        auto* attributes = xcb_get_window_attributes_reply(connection_, *attributesCookie, &error);
        std::free(error);
        auto* tree = xcb_query_tree_reply(connection_, *treeCookie, &error);
        std::free(error);
        if (tree && tree->parent != layerParent_ && insideWindow(tree->parent)) {
            // Hosted in another of our windows: the presenter goes with it.
            layerParent_ = tree->parent;
            xcb_reparent_window(connection_, presenter_, layerParent_, 0, 0);
            presented_.reset();
        }
        shown = attributes && attributes->map_state == XCB_MAP_STATE_VIEWABLE && tree && tree->parent == layerParent_;
        std::free(attributes);
        std::free(tree);
    }
    if (!shown) hideCopy();
    if (presenter_ && shown && place && place->width > 0 && place->height > 0) {
        // The shape and the pixels change together: no other client draws or
        // reads the screen between them.
        xcb_grab_server(connection_);
        if (changed) apply();
        present(*place, areas);
        xcb_ungrab_server(connection_);
        xcb_flush(connection_);
    } else if (changed) {
        apply();
    }
    // A frame covering the whole window, in a mode that shows its background,
    // is the server's to show from now on.
    if (changed) redirectLayer();
    if (shared_) releaseTimer_.start();
}

std::optional<std::vector<ShapeRect>> LayerShape::changedAreas(const xcb_xfixes_fetch_region_reply_t* region, int width, int height) const {
    const xcb_rectangle_t* rectangles = xcb_xfixes_fetch_region_rectangles(region);
    const int count = xcb_xfixes_fetch_region_rectangles_length(region);
    const auto onCells = [&](const xcb_rectangle_t& r) { return grid_.onCells({r.x, r.y, r.width, r.height}); };
    std::vector<ShapeRect> areas;
    if (count > areasApart) {
        areas.push_back(onCells(region->extents));
    } else {
        for (int index = 0; index < count; ++index) areas.push_back(onCells(rectangles[index]));
    }
    std::erase_if(areas, [](const ShapeRect& r) { return r.width <= 0 || r.height <= 0; });
    std::size_t pixels = 0;
    for (const auto& area : areas) pixels += std::size_t(area.width) * std::size_t(area.height);
    if (pixels * 2 > std::size_t(width) * std::size_t(height)) return std::nullopt;
    return areas;
}

bool LayerShape::readAreas(const std::vector<ShapeRect>& areas, int width, int height) {
    if (areas.empty()) return true;
    // Side by side in the segment, which holds the whole layer: they cover at most half of it.
    if (shareImages(width, height)) {
        std::vector<windowsystem::SharedImage::Request> requests;
        std::size_t offset = 0;
        for (const auto& area : areas) {
            requests.push_back(shared_->request(*layer_, area.x, area.y, area.width, area.height, offset));
            offset += std::size_t(area.width) * std::size_t(area.height) * 4;
        }
        bool all = true;
        for (std::size_t index = 0; index < areas.size(); ++index) {
            const auto pixels = shared_->take(requests[index]);
            const auto& area = areas[index];
            if (!all || !pixels || pixels->depth != 32 || pixels->bytes < std::size_t(area.width) * std::size_t(area.height) * 4) {
                all = false;
                continue;
            }
            grid_.update(area, reinterpret_cast<const std::uint32_t*>(pixels->data), area.width);
        }
        return all;
    }
    std::vector<xcb_get_image_cookie_t> cookies;
    for (const auto& area : areas) {
        cookies.push_back(xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, *layer_, static_cast<std::int16_t>(area.x),
                                        static_cast<std::int16_t>(area.y), static_cast<std::uint16_t>(area.width),
                                        static_cast<std::uint16_t>(area.height), ~0u));
    }
    bool all = true;
    for (std::size_t index = 0; index < areas.size(); ++index) {
        auto* image = takeImage(cookies[index]);
        const auto& area = areas[index];
        if (all && image && image->depth == 32 &&
            std::size_t(std::max(0, xcb_get_image_data_length(image))) >= std::size_t(area.width) * std::size_t(area.height) * 4) {
            grid_.update(area, reinterpret_cast<const std::uint32_t*>(xcb_get_image_data(image)), area.width);
        } else {
            all = false;
        }
        std::free(image);
    }
    return all;
}

bool LayerShape::insideWindow(std::uint32_t candidate) {
    // A few levels at most: the window, Qt's containers, the layer.
    for (int level = 0; level < 8 && candidate != XCB_WINDOW_NONE; ++level) {
        if (candidate == window_) return true;
        auto* tree = xcb_query_tree_reply(connection_, xcb_query_tree(connection_, candidate), nullptr);
        if (!tree) return false;
        candidate = tree->parent == tree->root ? XCB_WINDOW_NONE : tree->parent;
        std::free(tree);
    }
    return false;
}

void LayerShape::showPresenter() {
    // A window of ours over the layer, in its format, that takes no input:
    // the frames are copied into it. Into the window itself they would not
    // stay: Qt paints its own (clear) pixels over a child redirected by
    // hand, as the server no longer keeps them out of the parent.
    const xcb_colormap_t colormap = xcb_generate_id(connection_);
    xcb_create_colormap(connection_, XCB_COLORMAP_ALLOC_NONE, colormap, layerParent_, layerVisual_);
    presenter_ = xcb_generate_id(connection_);
    const std::uint32_t values[] = {XCB_BACK_PIXMAP_NONE, 0, XCB_EVENT_MASK_EXPOSURE, colormap};
    xcb_create_window(connection_, layerDepth_, presenter_, layerParent_, 0, 0, 1, 1, 0, XCB_WINDOW_CLASS_INPUT_OUTPUT,
                      layerVisual_, XCB_CW_BACK_PIXMAP | XCB_CW_BORDER_PIXEL | XCB_CW_EVENT_MASK | XCB_CW_COLORMAP, values);
    xcb_free_colormap(connection_, colormap);
    xcb_shape_rectangles(connection_, XCB_SHAPE_SO_SET, XCB_SHAPE_SK_INPUT, XCB_CLIP_ORDERING_UNSORTED, presenter_, 0, 0, 0,
                         nullptr);
    presenterGc_ = xcb_generate_id(connection_);
    const std::uint32_t noExposures = 0;
    xcb_create_gc(connection_, presenterGc_, presenter_, XCB_GC_GRAPHICS_EXPOSURES, &noExposures);
    presented_.reset();
    xcb_flush(connection_);
}

void LayerShape::hidePresenter() {
    if (!presenter_) return;
    xcb_free_gc(connection_, presenterGc_);
    // Gone already with the window, perhaps: the error is ours to drop.
    xcb_discard_reply(connection_, xcb_destroy_window_checked(connection_, presenter_).sequence);
    xcb_flush(connection_);
    presenter_ = presenterGc_ = 0;
    presented_.reset();
    exposed_.clear();
}

void LayerShape::hideCopy() {
    exposed_.clear();  // copied whole when shown again
    if (!presenter_ || !presented_) return;
    xcb_unmap_window(connection_, presenter_);
    xcb_flush(connection_);
    presented_.reset();
}

void LayerShape::present(const ShapeRect& place, const std::optional<std::vector<ShapeRect>>& areas) {
    const bool placed = presented_ == place;
    if (placed && areas && areas->empty() && exposed_.empty()) return;
    if (!placed) {
        // At the layer's place, above it; mapped once placed.
        const std::uint32_t geometry[] = {static_cast<std::uint32_t>(place.x), static_cast<std::uint32_t>(place.y),
                                          static_cast<std::uint32_t>(place.width), static_cast<std::uint32_t>(place.height),
                                          *layer_, XCB_STACK_MODE_ABOVE};
        const auto placed = xcb_configure_window_checked(
            connection_, presenter_,
            XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT |
                XCB_CONFIG_WINDOW_SIBLING | XCB_CONFIG_WINDOW_STACK_MODE,
            geometry);
        xcb_discard_reply(connection_, placed.sequence);
        if (!presented_) xcb_map_window(connection_, presenter_);
        presented_ = place;
    }
    // From the layer's own pixmap (named afresh: the server makes a new one
    // when the layer is mapped or resized). A layer gone, unmapped or moved
    // away by a window manager has none or no place here: its errors are dropped.
    const xcb_pixmap_t pixmap = xcb_generate_id(connection_);
    const auto named = xcb_composite_name_window_pixmap_checked(connection_, *layer_, pixmap);
    xcb_discard_reply(connection_, named.sequence);
    const auto copy = [&](const ShapeRect& area) {
        const auto x = static_cast<std::int16_t>(area.x), y = static_cast<std::int16_t>(area.y);
        xcb_discard_reply(connection_, xcb_copy_area_checked(connection_, pixmap, presenter_, presenterGc_, x, y, x, y,
                                                             static_cast<std::uint16_t>(area.width),
                                                             static_cast<std::uint16_t>(area.height))
                                           .sequence);
    };
    // Only what changed or was exposed, where the rest stands from the copies before.
    if (placed && areas) {
        std::for_each(areas->begin(), areas->end(), copy);
        std::for_each(exposed_.begin(), exposed_.end(), copy);
    } else {
        copy({0, 0, place.width, place.height});
    }
    exposed_.clear();
    xcb_discard_reply(connection_, xcb_free_pixmap_checked(connection_, pixmap).sequence);
}

bool LayerShape::shareImages(int width, int height) {
    if (sharingRefused_) return false;
    const std::size_t bytes = std::size_t(width) * std::size_t(height) * 4;
    if (shared_ && shared_->size() == bytes) return true;
    shared_.reset();
    shared_ = windowsystem::SharedImage::attach(connection_, bytes);
    if (shared_) return true;
    sharingRefused_ = true;
    logger_.info(
        [] { return std::string("no shared memory with the X server (MIT-SHM): the character layer is read by GetImage"); });
    return false;
}

xcb_get_image_cookie_t LayerShape::askImage(int width, int height) {
    return xcb_get_image(connection_, XCB_IMAGE_FORMAT_Z_PIXMAP, *layer_, 0, 0, static_cast<std::uint16_t>(width),
                         static_cast<std::uint16_t>(height), ~0u);
}

xcb_get_image_reply_t* LayerShape::takeImage(xcb_get_image_cookie_t cookie) {
    xcb_generic_error_t* failure = nullptr;
    auto* image = xcb_get_image_reply(connection_, cookie, &failure);
    std::free(failure);
    return image;
}

void LayerShape::apply() {
    if (!connection_) return;
    const bool shaped = covered_ && !covered_->whole;
    Applied want;
    if (shaped && !compositorRunning()) want.bounding = covered_->rectangles;
    if (shaped) want.input = covered_->rectangles;
    // A mode with its background is a card the person sees whole: all of it
    // takes the pointer, beside the figure too.
    else if (clickThrough_ && !backgroundShown_) want.input = std::vector<ShapeRect>{};
    const auto send = [&](xcb_shape_kind_t kind, const std::optional<std::vector<ShapeRect>>& wanted) {
        if (wanted) {
            const auto rectangles = layershape::toX(*wanted);
            xcb_shape_rectangles(connection_, XCB_SHAPE_SO_SET, kind, XCB_CLIP_ORDERING_UNSORTED, window_, 0, 0,
                                 static_cast<std::uint32_t>(rectangles.size()), rectangles.data());
        } else {
            xcb_shape_mask(connection_, XCB_SHAPE_SO_SET, kind, window_, 0, 0, XCB_NONE);
        }
    };
    // While the window shapes itself its bounding shape is its own, and
    // what the server has of ours is unknown after.
    const bool ownShape = shapesItself_ && shapesItself_();
    const bool sendBounding = !ownShape && (!boundingKnown_ || applied_.bounding != want.bounding);
    const bool sendInput = applied_.input != want.input;
    if (sendBounding) send(XCB_SHAPE_SK_BOUNDING, want.bounding);
    if (sendInput) send(XCB_SHAPE_SK_INPUT, want.input);
    boundingKnown_ = !ownShape;
    if (sendBounding || sendInput) xcb_flush(connection_);
    applied_ = std::move(want);
}

}  // namespace lumora::renderinghost
