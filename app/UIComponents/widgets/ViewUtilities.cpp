/*
 * Provides small helpers that attach to existing widgets and follow them through Qt events. The
 * extractor adds a child that reports each new window it is shown in, and the reverse mask draws
 * its content off screen and cuts holes in it. For alignment, a scope stores a shared x in the
 * widget environment; an anchor reporter writes it, and targets observe it and shift their
 * content. Parent ownership ends the helpers with their widgets.
 */
#include "UIComponents/widgets/ViewUtilities.h"

#include <QEvent>
#include <QImage>
#include <QPainter>
#include <QScreen>

#include "UIComponents/widgets/Environment.h"
#include "WindowSystem/X11Display.h"

namespace lumora::uicomponents {

// --- View extractor ---------------------------------------------------------

NSViewExtractorAnchorView::NSViewExtractorAnchorView(QWidget* view, std::function<void(QWidget*)> onAttach)
    : QWidget(view), onAttach_(std::move(onAttach)) {
    setObjectName(QStringLiteral("lumora-view-extractor"));
    setAttribute(Qt::WA_TransparentForMouseEvents);
    setAttribute(Qt::WA_NoSystemBackground);
    setGeometry(view->rect());
    // Puts the anchor below its siblings, so it covers none of the view's other children.
    lower();
    view->installEventFilter(this);
    // A child added to a visible parent stays hidden until shown. If the view is visible, the show
    // event arrives here and the callback runs before the constructor returns.
    show();
}

bool NSViewExtractorAnchorView::event(QEvent* event) {
    if (event->type() == QEvent::Show) {
        // Hiding and showing again in the same window does not call back. The last window is held
        // weakly, so a new window at a deleted one's address still counts as new.
        QWidget* now = window();
        // Shown in a window it was not in: it entered that window.
        if (now != nullptr && now != this && now != lastWindow_) {
            lastWindow_ = now;
            if (onAttach_) onAttach_(this);
        }
    }
    return QWidget::event(event);
}

bool NSViewExtractorAnchorView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget()) {
        // Only the view's own reparenting clears the last window. When an ancestor moves to
        // another window, the comparison at the next show finds it.
        if (event->type() == QEvent::Resize) setGeometry(parentWidget()->rect());
        // Taken out of its window: the next window it is shown in is a new one.
        if (event->type() == QEvent::ParentChange) lastWindow_.clear();
    }
    return QWidget::eventFilter(watched, event);
}

NSViewExtractorAnchorView* extractNSView(QWidget* view, std::function<void(QWidget*)> onAttach) {
    return new NSViewExtractorAnchorView(view, std::move(onAttach));
}

// --- Reverse mask -----------------------------------------------------------

ReverseMask::ReverseMask(QWidget* content, MaskPainter mask, QWidget* parent)
    : QWidget(parent), content_(content), mask_(std::move(mask)) {
    // The content is drawn through the mask, never on its own.
    content_->setParent(this);
    content_->setAttribute(Qt::WA_DontShowOnScreen);
    content_->hide();
}

QSize ReverseMask::sizeHint() const { return content_->sizeHint(); }

void ReverseMask::resizeEvent(QResizeEvent*) { content_->resize(size()); }

void ReverseMask::paintEvent(QPaintEvent*) {
    const qreal scale = devicePixelRatioF();
    // The layer is sized in device pixels but painted in logical ones: a 100 by 40 widget at ratio
    // 2 gets 200 by 80 pixels.
    QImage layer(size() * scale, QImage::Format_ARGB32_Premultiplied);
    layer.setDevicePixelRatio(scale);
    layer.fill(Qt::transparent);
    {
        QPainter painter(&layer);
        // Drawing children only leaves out the content's window background, which would otherwise
        // fill the transparent layer.
        content_->render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
        painter.setRenderHint(QPainter::Antialiasing);
        // Set after the content is drawn: from here on, paint removes what lies below. A mask
        // alpha of 0.25 leaves 75 percent of the content.
        painter.setCompositionMode(QPainter::CompositionMode_DestinationOut);
        if (mask_) mask_(painter, QRectF(rect()));
    }
    QPainter(this).drawImage(QPointF(0, 0), layer);
}

ReverseMask* reverseMask(QWidget* content, ReverseMask::MaskPainter mask) {
    return new ReverseMask(content, std::move(mask));
}

// --- Navigation-bar alignment -----------------------------------------------

void NavigationBarAnchorX::set(std::optional<double> value) {
    // Repeated reports of the same x stop here, so a mere resize at an unchanged edge does not
    // realign the targets.
    if (value == x) return;
    x = value;
    observers.notify();
}

void navigationBarAlignmentScope(QWidget* scope) {
    setEnvironmentValue<NavigationBarAlignmentKey>(scope, std::make_shared<NavigationBarAnchorX>());
}

namespace viewutilities {

// Works in window coordinates, so widgets with different parents compare directly. With left at 20
// and a width of 100, the edges are 20, 70 and 120.
double edgeX(const QWidget* view, EdgeAlignment alignment, double shift = 0) {
    const QWidget* window = view->window();
    const double left = view->mapTo(window, QPoint(0, 0)).x() - shift;
    switch (alignment) {
        case EdgeAlignment::leading: return left;
        case EdgeAlignment::center: return left + view->width() / 2.0;
        case EdgeAlignment::trailing: return left + view->width();
    }
    return left;
}

class AnchorReporter final : public QObject {
public:
    AnchorReporter(QWidget* view, EdgeAlignment alignment) : QObject(view), view_(view), alignment_(alignment) {
        view->installEventFilter(this);
    }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override {
        const QEvent::Type type = event->type();
        if (watched == view_ && (type == QEvent::Move || type == QEvent::Resize || type == QEvent::Show)) {
            // Outside a scope there is nothing to write.
            if (const auto shared = environmentValue<NavigationBarAlignmentKey>(view_)) shared->set(edgeX(view_, alignment_));
        }
        return QObject::eventFilter(watched, event);
    }

private:
    QWidget* view_;
    EdgeAlignment alignment_;
};

}  // namespace viewutilities

void navigationBarAlignmentAnchor(QWidget* view, EdgeAlignment alignment) {
    new viewutilities::AnchorReporter(view, alignment);
}

NavigationBarAlignmentTarget::NavigationBarAlignmentTarget(QWidget* content, EdgeAlignment alignment, QWidget* parent)
    : QWidget(parent), content_(content), alignment_(alignment) {
    content_->setParent(this);
}

NavigationBarAlignmentTarget::~NavigationBarAlignmentTarget() {
    // Targets share the x object, so it can outlive this one and must not keep its observer.
    if (anchorX_) anchorX_->observers.remove(observer_);
}

QSize NavigationBarAlignmentTarget::sizeHint() const { return content_->sizeHint(); }

bool NavigationBarAlignmentTarget::event(QEvent* event) {
    const QEvent::Type type = event->type();
    const bool result = QWidget::event(event);
    // Following comes before realigning, because a new parent may lie in another scope with its
    // own x.
    if (type == QEvent::Show || type == QEvent::ParentChange) follow();
    if (type == QEvent::Show || type == QEvent::Move || type == QEvent::Resize) realign();
    return result;
}

// Moves the observer from the old scope's x to the new one's. Outside any scope the pointer is
// null, and the closing realign puts the content back at shift 0.
void NavigationBarAlignmentTarget::follow() {
    auto now = environmentValue<NavigationBarAlignmentKey>(this);
    if (now == anchorX_) return;
    if (anchorX_) anchorX_->observers.remove(observer_);
    anchorX_ = std::move(now);
    if (anchorX_) {
        QPointer<NavigationBarAlignmentTarget> self(this);
        observer_ = anchorX_->observers.add([self] {
            if (self) self->realign();
        });
    }
    realign();
}

// Measures this widget, not the shifted content, so repeated calls do not add up. With the anchor
// at 120 and this edge at 100, the content moves to x 20 and keeps its size. Without a reported x
// the shift is 0.
void NavigationBarAlignmentTarget::realign() {
    // The content's frame without the shift is this widget's own frame.
    shift_ = anchorX_ && anchorX_->x ? *anchorX_->x - viewutilities::edgeX(this, alignment_) : 0;
    content_->setGeometry(QRect(QPoint(qRound(shift_), 0), size()));
}

NavigationBarAlignmentTarget* navigationBarAlignmentTarget(QWidget* content, EdgeAlignment alignment) {
    return new NavigationBarAlignmentTarget(content, alignment);
}

// --- Display id -------------------------------------------------------------

std::uint32_t displayID(const QScreen* screen) {
    const auto display = windowsystem::X11Display::open();
    // Zero stands for no display id: there is no X11 display or no screen was given.
    if (!display || screen == nullptr) return 0;
    return windowsystem::displayIDForScreen(display->monitors(), screen->name().toStdString());
}

}  // namespace lumora::uicomponents
