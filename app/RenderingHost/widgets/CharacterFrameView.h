#pragma once

// The content of the character window: hosts the renderer's window (its X11
// id is the layer's context id) and turns the user's pointer into the
// renderer's pointer input. While the pointer moves (raw motion from the
// server, wherever the pointer is) it samples the global pointer, at most once
// a display frame; it counts presses and releases so that the renderer can
// hit-test its own figure, and it applies the renderer's click-through wishes
// once no press is in progress. The window's shape follows the hosted layer's
// pixels (LayerShape): a click on the figure always lands here, one beside it
// passes. Main thread only.
//
// Presses over the hosted window must reach this view: the hosted window gets
// an empty input region (X11 gives a press to the deepest window under the
// pointer whose input region holds it), so the press falls to its container,
// which passes it on here.
//
// A window manager may still hold the renderer's window when it is hosted (the
// renderer maps it as a top level of its own): on taking it over it can unmap
// it or reparent it to the root after our reparent, which leaves the view
// black. The view watches the hosted window's structure on Qt's connection and
// puts it back where Qt placed it, mapped and at its size, whenever it is moved
// away (a resize asked for while the window manager held it is lost with it).

#include <QAbstractNativeEventFilter>
#include <QPoint>
#include <QPointer>
#include <QTimer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "FernhollowLogger/Logger.h"
#include "RenderingProtocol/RenderingCommand.h"

class QWindow;

namespace lumora::windowsystem {
class X11Display;
}

namespace lumora::renderinghost {

class LayerShape;

class CharacterFrameView final : public QWidget, private QAbstractNativeEventFilter {
public:
    // `display` is the connection that checks and prepares hosted windows;
    // without one no window is ever hosted.
    CharacterFrameView(QRect frame, std::shared_ptr<windowsystem::X11Display> display, QWidget* parent = nullptr);
    ~CharacterFrameView() override;

    // Told the whole pointer state after each change.
    std::function<void(const renderingprotocol::PointerState&)> pointerChanged =
        [](const renderingprotocol::PointerState&) {};
    // The renderer's process, whose windows alone may be hosted; none while no
    // renderer runs.
    std::function<std::optional<std::int32_t>()> rendererProcessID = [] { return std::optional<std::int32_t>(); };

    // Replaces the hosted window by the renderer's window `contextId`. A window
    // that does not exist or that another client made is refused (logged).
    void showCharacterLayer(std::uint32_t contextId);
    // Records the renderer's wish; applied at once unless a press is in progress.
    void setClickThrough(bool enabled);
    // Whether the mode shows the renderer's background: told before the
    // renderer is, so the window's shape keeps in step with the switch.
    void setBackgroundShown(bool shown);

    const renderingprotocol::PointerState& pointer() const noexcept { return pointer_; }
    bool isClickThrough() const noexcept { return isClickThrough_; }
    // The hosted window's id, none when nothing is hosted.
    std::optional<std::uint32_t> hostedLayer() const noexcept { return hostedId_; }
    // One display frame's sampling (called once the pointer moved).
    void refresh();
    // The window's shape from the hosted layer; none before the window exists.
    const LayerShape* shape() const noexcept { return shape_.get(); }
    // How often the hosted window was put back since it was hosted.
    int layerRepairs() const noexcept { return layerRepairs_; }
    // A window manager that moves the window away more often than this is
    // fought no longer (one warning).
    static constexpr int maxLayerRepairs = 20;

protected:
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void report();
    void applyClickThrough(bool enabled);
    void removeLayer();
    bool nativeEventFilter(const QByteArray& eventType, void* message, qintptr* result) override;
    // Puts the hosted window back into its container and maps it, when the
    // server says it was moved away or unmapped.
    void keepLayer();
    LayerShape& windowShape();
    void watchPointer();

    renderingprotocol::PointerState pointer_;
    std::optional<QPoint> pressPosition_;  // window coordinates of the press in progress
    std::optional<QPoint> manualDragOffset_;  // set while we move the window ourselves
    bool isClickThrough_ = false;
    bool wantsClickThrough_ = false;
    QTimer displayLink_;  // one frame after a raw motion: the next sample
    std::uint8_t inputOpcode_ = 0;  // XInput's, once raw motion is selected
    bool pointerWatched_ = false;
    std::unique_ptr<LayerShape> shape_;
    QPointer<QWidget> container_;
    QPointer<QWindow> hosted_;
    std::optional<std::uint32_t> hostedId_;
    bool layerCheckQueued_ = false;
    int layerRepairs_ = 0;
    bool gaveUpLayer_ = false;
    std::shared_ptr<windowsystem::X11Display> display_;
    fernhollowlogger::Logger logger_{"character-window"};
};

}  // namespace lumora::renderinghost
