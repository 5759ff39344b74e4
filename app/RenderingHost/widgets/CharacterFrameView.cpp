#include "RenderingHost/widgets/CharacterFrameView.h"

#include <QCoreApplication>
#include <QCursor>
#include <QGuiApplication>
#include <QMouseEvent>
#include <QScreen>
#include <QWindow>

#include <xcb/xcb.h>
#include <xcb/xinput.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <string>

#include "ConcurrencyKit/MainThread.h"
#include "RenderingHost/widgets/LayerShape.h"
#include "WindowSystem/ManagedWindow.h"
#include "WindowSystem/X11Display.h"

namespace lumora::renderinghost {
namespace {

// Device pixels a press must travel before it becomes a window drag.
constexpr double dragThreshold = 6;

// Qt's own connection: the hosted window's requests and ours must reach the
// server in one order.
xcb_connection_t* qtConnection() {
    auto* x11 = qGuiApp ? qGuiApp->nativeInterface<QNativeInterface::QX11Application>() : nullptr;
    return x11 ? x11->connection() : nullptr;
}

struct ServerPlacement {
    xcb_window_t parent = XCB_WINDOW_NONE;
    bool mapped = false;
    QSize size;
};

std::optional<ServerPlacement> placementOf(xcb_connection_t* connection, xcb_window_t window) {
    const auto treeCookie = xcb_query_tree(connection, window);
    const auto attributesCookie = xcb_get_window_attributes(connection, window);
    const auto geometryCookie = xcb_get_geometry(connection, window);
    xcb_query_tree_reply_t* tree = xcb_query_tree_reply(connection, treeCookie, nullptr);
    xcb_get_window_attributes_reply_t* attributes = xcb_get_window_attributes_reply(connection, attributesCookie, nullptr);
    xcb_get_geometry_reply_t* geometry = xcb_get_geometry_reply(connection, geometryCookie, nullptr);
    std::optional<ServerPlacement> placement;
    if (tree && attributes && geometry) {
        placement = ServerPlacement{tree->parent, attributes->map_state != XCB_MAP_STATE_UNMAPPED,
                                    QSize(geometry->width, geometry->height)};
    }
    std::free(tree);
    std::free(attributes);
    std::free(geometry);
    return placement;
}

// Adds the structure events of `window` to what Qt's connection hears.
bool watchStructure(xcb_connection_t* connection, xcb_window_t window) {
    xcb_get_window_attributes_reply_t* attributes =
        xcb_get_window_attributes_reply(connection, xcb_get_window_attributes(connection, window), nullptr);
    if (!attributes) return false;
    const std::uint32_t mask = attributes->your_event_mask | XCB_EVENT_MASK_STRUCTURE_NOTIFY;
    std::free(attributes);
    return xcb_request_check(connection, xcb_change_window_attributes_checked(connection, window, XCB_CW_EVENT_MASK, &mask)) ==
           nullptr;
}

}  // namespace

CharacterFrameView::CharacterFrameView(QRect frame, std::shared_ptr<windowsystem::X11Display> display, QWidget* parent)
    : QWidget(parent), display_(std::move(display)) {
    concurrencykit::assertMainThread();
    setGeometry(frame);
    setAttribute(Qt::WA_TranslucentBackground);
    displayLink_.setTimerType(Qt::PreciseTimer);
    displayLink_.setSingleShot(true);
    QObject::connect(&displayLink_, &QTimer::timeout, this, [this] { refresh(); });
    QCoreApplication::instance()->installNativeEventFilter(this);
}

CharacterFrameView::~CharacterFrameView() {
    QCoreApplication::instance()->removeNativeEventFilter(this);
    removeLayer();
}

LayerShape& CharacterFrameView::windowShape() {
    if (!shape_) {
        QWidget* top = window();
        shape_ = std::make_unique<LayerShape>(static_cast<std::uint32_t>(top->winId()),
                                              [top] { return !top->mask().isEmpty(); });
    }
    return *shape_;
}

void CharacterFrameView::watchPointer() {
    if (pointerWatched_) return;
    pointerWatched_ = true;
    xcb_connection_t* connection = qtConnection();
    const xcb_query_extension_reply_t* input = connection ? xcb_get_extension_data(connection, &xcb_input_id) : nullptr;
    if (input && input->present) {
        // Raw motion comes from every pointer movement, whichever window
        // holds the pointer and whatever our input shape is.
        struct {
            xcb_input_event_mask_t head;
            std::uint32_t bits;
        } mask{{XCB_INPUT_DEVICE_ALL_MASTER, 1}, XCB_INPUT_XI_EVENT_MASK_RAW_MOTION};
        const xcb_window_t root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data->root;
        if (auto* error = xcb_request_check(connection, xcb_input_xi_select_events_checked(connection, root, 1, &mask.head))) {
            std::free(error);
        } else {
            inputOpcode_ = input->major_opcode;
            return;
        }
    }
    // Without raw motion: sampled every display frame.
    logger_.warning([] { return std::string("no XInput raw motion: the pointer is sampled every frame"); });
    displayLink_.setSingleShot(false);
}

bool CharacterFrameView::nativeEventFilter(const QByteArray& eventType, void* message, qintptr*) {
    if (eventType != "xcb_generic_event_t") return false;
    const auto* event = static_cast<const xcb_generic_event_t*>(message);
    if (inputOpcode_ && (event->response_type & 0x7f) == XCB_GE_GENERIC) {
        const auto* generic = reinterpret_cast<const xcb_ge_generic_event_t*>(event);
        if (generic->extension == inputOpcode_ && generic->event_type == XCB_INPUT_RAW_MOTION) {
            if (isVisible() && !displayLink_.isActive()) displayLink_.start();
            return false;
        }
    }
    if (!hostedId_) return false;
    xcb_window_t window = XCB_WINDOW_NONE;
    switch (event->response_type & 0x7f) {
        case XCB_UNMAP_NOTIFY: window = reinterpret_cast<const xcb_unmap_notify_event_t*>(event)->window; break;
        case XCB_REPARENT_NOTIFY: window = reinterpret_cast<const xcb_reparent_notify_event_t*>(event)->window; break;
        case XCB_CONFIGURE_NOTIFY: window = reinterpret_cast<const xcb_configure_notify_event_t*>(event)->window; break;
        default: return false;
    }
    if (window != *hostedId_ || layerCheckQueued_) return false;
    // Checked once the events of this turn are in: Qt's own reparent and map
    // come as several events.
    layerCheckQueued_ = true;
    QMetaObject::invokeMethod(this, [this] {
        layerCheckQueued_ = false;
        keepLayer();
    }, Qt::QueuedConnection);
    return false;
}

void CharacterFrameView::keepLayer() {
    xcb_connection_t* connection = qtConnection();
    if (!connection || !hostedId_ || !hosted_ || !container_ || !container_->isVisible()) return;
    QWindow* expectedParent = hosted_->parent();
    if (!expectedParent || !expectedParent->handle()) return;
    const auto parent = static_cast<xcb_window_t>(expectedParent->winId());
    const auto window = static_cast<xcb_window_t>(*hostedId_);
    const auto placement = placementOf(connection, window);
    if (!placement) return;  // gone with its renderer
    const double scale = hosted_->devicePixelRatio();
    const QRect want = hosted_->geometry();
    const QSize wantedSize(std::max(1, static_cast<int>(std::lround(want.width() * scale))),
                           std::max(1, static_cast<int>(std::lround(want.height() * scale))));
    const bool moved = placement->parent != parent;
    const bool hidden = !placement->mapped && hosted_->isVisible();
    const bool resized = placement->size != wantedSize;
    if (!moved && !hidden && !resized) return;
    if (layerRepairs_ >= maxLayerRepairs) {
        if (!gaveUpLayer_) {
            gaveUpLayer_ = true;
            logger_.warning([&] {
                return "the character layer " + std::to_string(window) + " keeps being taken away; it is left where it is";
            });
        }
        return;
    }
    ++layerRepairs_;
    logger_.info([&] {
        return "the character layer " + std::to_string(window) + " was " +
               (moved ? "moved out of" : hidden ? "unmapped in" : "resized in") +
               " the character window (by the window manager): hosted again";
    });
    if (moved) {
        xcb_reparent_window(connection, window, parent, static_cast<std::int16_t>(std::lround(want.x() * scale)),
                            static_cast<std::int16_t>(std::lround(want.y() * scale)));
    }
    // A resize asked for while the window manager held the window went to
    // the window manager and was lost with it: the size Qt set, again.
    const std::uint32_t geometry[] = {static_cast<std::uint32_t>(std::lround(want.x() * scale)),
                                      static_cast<std::uint32_t>(std::lround(want.y() * scale)),
                                      static_cast<std::uint32_t>(wantedSize.width()),
                                      static_cast<std::uint32_t>(wantedSize.height())};
    xcb_configure_window(connection, window,
                         XCB_CONFIG_WINDOW_X | XCB_CONFIG_WINDOW_Y | XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT,
                         geometry);
    if (hosted_->isVisible()) xcb_map_window(connection, window);
    xcb_flush(connection);
}

void CharacterFrameView::report() { pointerChanged(pointer_); }

void CharacterFrameView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // At most one sample per display frame, at the rate of the screen the view is on.
    const QScreen* on = screen();
    const double rate = on != nullptr && on->refreshRate() > 1 ? on->refreshRate() : 60.0;
    displayLink_.setInterval(std::max(1, static_cast<int>(std::lround(1000.0 / rate))));
    watchPointer();
    if (!displayLink_.isSingleShot()) displayLink_.start();
    refresh();
}

void CharacterFrameView::hideEvent(QHideEvent* event) {
    displayLink_.stop();
    QWidget::hideEvent(event);
}

void CharacterFrameView::refresh() {
    if (!isVisible()) return;
    // The global pointer, so sampling goes on while the window lets clicks
    // through: that is how the renderer sees the pointer come back over it.
    const QPointF local = mapFromGlobal(QPointF(QCursor::pos(screen())));
    const double scale = devicePixelRatioF();
    const auto x = static_cast<float>(local.x() * scale);
    const auto y = static_cast<float>((height() - local.y()) * scale);
    if (x == pointer_.x && y == pointer_.y) return;
    pointer_.x = x;
    pointer_.y = y;
    report();
}

void CharacterFrameView::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    event->accept();
    if (pointer_.isPressed()) {  // a release we never saw
        ++pointer_.releases;
        report();
    }
    // The press counts where it happened, even before the next sample.
    const double scale = devicePixelRatioF();
    pointer_.x = static_cast<float>(event->position().x() * scale);
    pointer_.y = static_cast<float>((height() - event->position().y()) * scale);
    pressPosition_ = event->scenePosition().toPoint();
    manualDragOffset_.reset();
    ++pointer_.presses;
    report();
}

void CharacterFrameView::mouseMoveEvent(QMouseEvent* event) {
    event->accept();
    QWidget* top = window();
    if (manualDragOffset_) {
        top->move(event->globalPosition().toPoint() - *manualDragOffset_);
        return;
    }
    if (!pressPosition_) return;
    // A mode that holds the window in place (one covering the screen).
    if (const QVariant movable = top->property(windowsystem::movableProperty); movable.isValid() && !movable.toBool()) return;
    const QPointF delta = event->scenePosition() - QPointF(*pressPosition_);
    if (std::hypot(delta.x(), delta.y()) * devicePixelRatioF() < dragThreshold) return;
    const QPoint grip = *pressPosition_;
    pressPosition_.reset();
    ++pointer_.releases;
    report();
    // The window manager moves the window when it can; without one that
    // supports it, the window follows the pointer by our own hand until the
    // release.
    QWindow* handle = top->windowHandle();
    if (handle == nullptr || !handle->startSystemMove()) {
        manualDragOffset_ = grip;  // the pressed point stays under the pointer
        top->move(event->globalPosition().toPoint() - *manualDragOffset_);
    }
}

void CharacterFrameView::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return QWidget::mouseReleaseEvent(event);
    event->accept();
    pressPosition_.reset();
    manualDragOffset_.reset();
    if (pointer_.isPressed()) {
        ++pointer_.releases;
        report();
    }
    if (wantsClickThrough_ != isClickThrough_) applyClickThrough(wantsClickThrough_);
}

void CharacterFrameView::setClickThrough(bool enabled) {
    wantsClickThrough_ = enabled;
    if (pressPosition_ || pointer_.isPressed()) return;  // applied at the release
    if (enabled == isClickThrough_) return;
    applyClickThrough(enabled);
}

void CharacterFrameView::setBackgroundShown(bool shown) { windowShape().setBackgroundShown(shown); }

void CharacterFrameView::applyClickThrough(bool enabled) {
    isClickThrough_ = enabled;
    // The window's own input shape: where the layer's pixels are known they
    // decide instead.
    windowShape().setClickThrough(enabled);
}

void CharacterFrameView::removeLayer() {
    if (shape_) shape_->follow(std::nullopt);
    delete container_.data();  // takes the hosted QWindow with it; the X window stays its client's
    container_.clear();
    hosted_.clear();
    hostedId_.reset();
}

void CharacterFrameView::showCharacterLayer(std::uint32_t contextId) {
    removeLayer();
    if (!display_) {
        logger_.warning([&] { return "no X11 display: the character layer " + std::to_string(contextId) + " is not shown"; });
        return;
    }
    // Only a window of the renderer process, as the server knows its client:
    // a window's own _NET_WM_PID could name anyone, and hosting some other
    // client's window would pull it into ours.
    const auto renderer = rendererProcessID();
    const auto owner = display_->owningClientPid(contextId);
    if (!display_->exists(contextId) || !renderer || owner != renderer) {
        logger_.warning([&] {
            return "refused character layer " + std::to_string(contextId) + ": " +
                   (!display_->exists(contextId) ? std::string("no such window")
                                                 : "made by process " + (owner ? std::to_string(*owner) : "unknown") +
                                                       ", not the renderer");
        });
        return;
    }
    if (!display_->clearInputRegion(contextId)) {
        logger_.warning([&] { return "the character layer " + std::to_string(contextId) + " keeps its input region"; });
    }
    // Watched before Qt reparents it, so that every later move is heard.
    xcb_connection_t* connection = qtConnection();
    if (!connection || !watchStructure(connection, contextId)) {
        logger_.warning([&] { return "the character layer " + std::to_string(contextId) + " is not watched: a window manager may take it away"; });
    }
    QWindow* foreign = QWindow::fromWinId(static_cast<WId>(contextId));
    if (foreign == nullptr) {
        logger_.warning([&] { return "cannot wrap the character layer " + std::to_string(contextId); });
        return;
    }
    hosted_ = foreign;
    container_ = QWidget::createWindowContainer(foreign, this);
    // Presses that fall through the hosted window arrive at the container;
    // it passes them on to this view.
    container_->setAttribute(Qt::WA_TransparentForMouseEvents);
    container_->setGeometry(rect());
    container_->show();
    hostedId_ = contextId;
    layerRepairs_ = 0;
    gaveUpLayer_ = false;
    windowShape().follow(contextId);
}

void CharacterFrameView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    if (container_) container_->setGeometry(rect());
}

}  // namespace lumora::renderinghost
