#pragma once

// A view that shows one layer content's tree: it lays the content out in its
// bounds on every resize, tells it whether it is on screen and at which pixel
// scale (again on every change of either), and repaints from the frame ticker
// at the animations' preferred rate (at most 30 a second) only while
// something animates, the tree is not frozen and the view is on screen.
// Pointer events pass through it to what lies beneath.
//
// "On screen" means shown in a window that is exposed, not minimised and not
// fully covered (the covered case from the X server's visibility reports;
// under a compositing window manager only exposure and minimising apply).
// The scale is the window's device pixel ratio, and 2 before the view has a
// native window.
//
// LayerView<Content> is the host built from a `make` closure (called once)
// and an `update` closure that pushes the owner's current values into the
// content; the owner calls refresh() when its inputs change.

#include <QMargins>
#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

#include "UIComponents/FrameTicker.h"
#include "UIComponents/Layers/LayerContent.h"

class QWindow;

namespace lumora::uicomponents::layers {

class LayerHostWidget : public QWidget {
public:
    explicit LayerHostWidget(std::shared_ptr<LayerContent> content, QWidget* parent = nullptr);
    ~LayerHostWidget() override;

    const std::shared_ptr<LayerContent>& content() const noexcept { return content_; }
    // Room around the content's bounds that it may draw into (a shadow's
    // spread): the content is laid out in the view's rectangle less these.
    void setOverhang(const QMargins& overhang);
    QRect contentRect() const;
    // After the content changed outside a layout or screen report (a new
    // animation, a freeze): repaint and start or stop the frames.
    void contentChanged();

    // What was last reported, and whether frames are being taken (for tests
    // and the gallery).
    bool isOnScreen() const noexcept { return onScreen_; }
    double reportedScale() const noexcept { return scale_; }
    bool isTicking() const noexcept { return token_.has_value(); }
    std::uint64_t framesTaken() const noexcept { return frames_; }

    // Called by the process's coverage tracker.
    void setWindowCovered(bool covered);

protected:
    void resizeEvent(QResizeEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void changeEvent(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void followWindow();
    void reportScreenState();
    void updateTicking();
    std::shared_ptr<LayerContent> content_;
    QPointer<QWidget> window_;
    QPointer<QWindow> handle_;
    QMetaObject::Connection screenChange_;
    std::uint32_t coverageWindow_ = 0;
    bool covered_ = false;
    bool onScreen_ = false;
    double scale_ = 2;
    std::optional<FrameTicker::Token> token_;
    int tokenRate_ = 0;
    std::uint64_t frames_ = 0;
    QMargins overhang_;
};

template <typename Content>
class LayerView : public LayerHostWidget {
public:
    using Make = std::function<std::shared_ptr<Content>()>;
    using Update = std::function<void(Content&)>;

    LayerView(const Make& make, Update update, QWidget* parent = nullptr)
        : LayerHostWidget(make(), parent), update_(std::move(update)) {
        refresh();
    }

    Content& typedContent() const { return static_cast<Content&>(*content()); }
    // Pushes the owner's current values into the content (never recreated).
    void refresh() {
        if (update_) update_(typedContent());
        contentChanged();
    }

private:
    Update update_;
};

}  // namespace lumora::uicomponents::layers
