#pragma once

// Small view utilities of the kit:
// - the view extractor: an invisible anchor laid behind a view (its frame)
//   that hands itself to a callback each time it is shown in a new top-level
//   window, never when it leaves one;
// - the reverse mask: the content stays visible except where the mask draws
//   (drawn with destination-out, so translucent parts cut partly);
// - the navigation-bar alignment: anchors and targets inside one scope share
//   one x in window coordinates; a target moves its child to line up, never
//   its own geometry;
// - a screen's display id (the RandR monitor rule of X11Display).
// Main thread only.

#include <QPointer>
#include <QWidget>

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "ConcurrencyKit/ChangeObservers.h"
#include "UIComponents/PanelPositionController.h"

class QScreen;

namespace lumora::uicomponents {

class NSViewExtractorAnchorView final : public QWidget {
public:
    NSViewExtractorAnchorView(QWidget* view, std::function<void(QWidget*)> onAttach);

protected:
    bool event(QEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    std::function<void(QWidget*)> onAttach_;
    QPointer<QWidget> lastWindow_;
};

// Places the anchor behind `view`; the callback is given once, at creation.
NSViewExtractorAnchorView* extractNSView(QWidget* view, std::function<void(QWidget*)> onAttach);

class ReverseMask final : public QWidget {
public:
    using MaskPainter = std::function<void(QPainter&, const QRectF& bounds)>;
    // Takes `content` over (it is drawn, centred, through the mask).
    ReverseMask(QWidget* content, MaskPainter mask, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    QWidget* content_;
    MaskPainter mask_;
};
ReverseMask* reverseMask(QWidget* content, ReverseMask::MaskPainter mask);

// The x a scope's anchor reported, shared with its targets.
struct NavigationBarAnchorX {
    std::optional<double> x;
    concurrencykit::ChangeObservers observers;
    void set(std::optional<double> value);
};
struct NavigationBarAlignmentKey {
    using Value = std::shared_ptr<NavigationBarAnchorX>;
    static Value defaultValue() { return nullptr; }
};

void navigationBarAlignmentScope(QWidget* scope);
// Reports `view`'s leading, centre or trailing x whenever its geometry changes.
void navigationBarAlignmentAnchor(QWidget* view, EdgeAlignment alignment);

// Wraps `content`, shifting it sideways so its chosen edge meets the anchor's x.
class NavigationBarAlignmentTarget final : public QWidget {
public:
    NavigationBarAlignmentTarget(QWidget* content, EdgeAlignment alignment, QWidget* parent = nullptr);
    ~NavigationBarAlignmentTarget() override;
    double shift() const noexcept { return shift_; }
    QSize sizeHint() const override;

protected:
    bool event(QEvent* event) override;

private:
    void follow();
    void realign();
    QWidget* content_;
    EdgeAlignment alignment_;
    std::shared_ptr<NavigationBarAnchorX> anchorX_;
    std::uint64_t observer_ = 0;
    double shift_ = 0;
};
NavigationBarAlignmentTarget* navigationBarAlignmentTarget(QWidget* content, EdgeAlignment alignment);

// The display id of `screen` (see X11Display.h).
std::uint32_t displayID(const QScreen* screen);

}  // namespace lumora::uicomponents
