/*
 * Connects hovering over a view to one shared floating label. A modifier filters the view's events
 * and passes enter, leave and hide to its view model, which works on a provider; the provider
 * reaches the panel through the host defined here. The host finds the anchor's widget, places the
 * panel beside it and fades it. The default provider is built on first request and kept in a
 * process-wide slot that can be replaced.
 */
#include "UIComponents/widgets/TooltipKit.h"

#include <QEvent>
#include <QFontMetricsF>
#include <QPainter>

#include <chrono>
#include <map>

#include "UIComponents/widgets/PointerMonitors.h"
#include "UIComponents/widgets/ScreenCoordinates.h"
#include "UIComponents/widgets/Shapes.h"
#include "UIComponents/widgets/SystemFont.h"
#include "UIComponents/widgets/ViewUtilities.h"
#include "UIComponents/widgets/WindowFade.h"

namespace lumora::uicomponents {
namespace tooltipkit {

constexpr double horizontalMargin = 6;
constexpr double verticalMargin = 4;
const QColor fill = QColor::fromRgbF(0.11F, 0.11F, 0.15F);
const QColor border = QColor::fromRgbF(0.5F, 0.5F, 0.5F);

QFont font() { return systemFont(10, QFont::Medium); }

double seconds(concurrencykit::Clock::Duration duration) {
    return std::chrono::duration_cast<std::chrono::duration<double>>(duration).count();
}

// Holds the panel weakly: once the panel is deleted, attaching fails, visibility reads false and
// the other panel calls do nothing.
class PanelHost final : public TooltipPanelHost {
public:
    PanelHost(TooltipPanel* panel, std::shared_ptr<concurrencykit::Clock> clock) : panel_(panel), clock_(std::move(clock)) {}

    bool anchorPlaced(const TooltipElement& element) override { return placedWidget(element) != nullptr; }

    bool attach(const TooltipElement& element) override {
        QWidget* anchor = placedWidget(element);
        if (anchor == nullptr || !panel_) return false;
        panel_->attachToWindow(anchor->window());
        return true;
    }

    std::array<MonitorToken, 2> monitorClicks(std::function<void()> onClick) override {
        // Both monitors lead to the same callback; the pressed widget is dropped because only the
        // press matters.
        return {monitorLocalPresses([onClick](QWidget*) { onClick(); }), monitorGlobalPresses(onClick)};
    }

    void setContent(const TooltipElement& element) override {
        if (!panel_) return;
        // The text goes in first because it resizes the panel, and the placement below depends on
        // that new width and height.
        panel_->setText(QString::fromStdString(element.text));
        const auto resolved = resolvePanel(placedWidget(element), {element.edge, element.alignment},
                                           {double(panel_->width()), double(panel_->height())}, element.spacing);
        // In no window: the panel keeps its place.
        if (resolved) panel_->setFrameOrigin(resolved->origin);
    }

    bool isPanelVisible() override { return panel_ && isWindowOrderedIn(panel_); }
    void orderFront() override {
        if (panel_) orderWindowFront(panel_);
    }

    void setAlpha(double alpha, concurrencykit::Clock::Duration fade) override {
        if (!panel_) return;
        if (fade <= concurrencykit::Clock::Duration::zero()) {
            // Also ends a fade still running.
            stopWindowFade(panel_);
            // The stop comes before this, so an older fade that wakes later finds itself outdated
            // and cannot overwrite the alpha.
            setWindowAlpha(panel_, alpha);
        } else if (alpha > 0) {
            // With a duration, the alpha only picks the direction: fadeIn runs to 1 and fadeOut to
            // 0, each from the window's present alpha.
            fadeIn(panel_, 0, seconds(fade), {}, clock_);
        } else {
            fadeOut(panel_, 0, seconds(fade), {}, clock_);
        }
    }

    void detach() override {
        if (!panel_) return;
        panel_->detachFromWindow();
        // A fade may still be running here. It goes on changing the alpha, but a window that is
        // ordered out is not shown again by that.
        orderWindowOut(panel_);
    }

private:
    // Null when the anchor has expired, is not a widget anchor, or its widget was deleted. A
    // widget that is itself a top-level window, is hidden, or sits in a hidden window also counts
    // as not placed.
    static QWidget* placedWidget(const TooltipElement& element) {
        const auto anchor = std::dynamic_pointer_cast<WidgetTooltipAnchor>(element.anchor.lock());
        if (!anchor || !anchor->widget) return nullptr;
        QWidget* window = anchor->widget->window();
        if (window == anchor->widget || !window->isVisible() || !anchor->widget->isVisible()) return nullptr;
        return anchor->widget;
    }

    QPointer<TooltipPanel> panel_;
    std::shared_ptr<concurrencykit::Clock> clock_;
};

// Keyed by the provider's address and used only for lookup; the map owns neither the provider nor
// the panel.
std::map<const SingleTooltipProvider*, QPointer<TooltipPanel>>& panels() {
    static std::map<const SingleTooltipProvider*, QPointer<TooltipPanel>> instance;
    return instance;
}

// Empty until the first shared request or an explicit set. Setting null makes the next request
// build a new provider.
std::shared_ptr<SingleTooltipProvider>& sharedSlot() {
    static std::shared_ptr<SingleTooltipProvider> instance;
    return instance;
}

}  // namespace tooltipkit

TooltipView::TooltipView(QString text, QWidget* parent) : QWidget(parent), text_(std::move(text)) {
    setAttribute(Qt::WA_TranslucentBackground);
    setFont(tooltipkit::font());
}

void TooltipView::setText(QString text) {
    if (text == text_) return;
    text_ = std::move(text);
    updateGeometry();
    update();
}

QSize TooltipView::sizeHint() const {
    const QFontMetricsF metrics(font());
    const QSizeF text(metrics.horizontalAdvance(text_), metrics.height());
    // Rounds up so that a fractional width does not cut the last letter: a 40.2 wide text plus two
    // margins of 6 gives 52.2, hence 53.
    return QSize(qCeil(text.width() + 2 * tooltipkit::horizontalMargin), qCeil(text.height() + 2 * tooltipkit::verticalMargin));
}

void TooltipView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    painter.fillPath(roundedRectangle(bounds, 4), tooltipkit::fill);
    painter.setPen(QPen(tooltipkit::border, 1));
    // A one-pixel pen is centred on its path, so the half-pixel inset keeps the whole stroke
    // inside the widget. The radius shrinks by the same half, from 4 to 3.5.
    painter.drawPath(roundedRectangle(bounds.adjusted(0.5, 0.5, -0.5, -0.5), 3.5));
    painter.setPen(Qt::white);
    painter.setFont(font());
    painter.drawText(bounds.adjusted(tooltipkit::horizontalMargin, tooltipkit::verticalMargin, -tooltipkit::horizontalMargin,
                                     -tooltipkit::verticalMargin),
                     Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, text_);
}

TooltipPanel::TooltipPanel() : FloatingPanel(false), view_(new TooltipView({}, this)) {
    setObjectName(QStringLiteral("lumora-tooltip-panel"));
}

void TooltipPanel::setText(const QString& text) {
    view_->setText(text);
    // The hint is read after the text is set, since it measures the stored text. Panel, label and
    // visible shape then all take this one size.
    const QSize size = view_->sizeHint();
    resize(size);
    view_->setGeometry(QRect(QPoint(0, 0), size));
    // Uses the same radius of 4 as the painted fill, so the shape and the drawn corners agree.
    setVisibleShape(roundedRectangle(QRectF(view_->geometry()), 4));
}

std::shared_ptr<TooltipPanelHost> makeTooltipPanelHost(TooltipPanel* panel, std::shared_ptr<concurrencykit::Clock> clock) {
    return std::make_shared<tooltipkit::PanelHost>(panel, std::move(clock));
}

std::shared_ptr<SingleTooltipProvider> makeTooltipProvider(SingleTooltipProvider::Options options) {
    // The panel lives as long as the process, as the provider does.
    auto* panel = new TooltipPanel;
    // The host gets the clock from the same options as the provider, so a test clock also drives
    // the fades.
    auto provider = SingleTooltipProvider::make(makeTooltipPanelHost(panel, options.clock), options);
    tooltipkit::panels()[provider.get()] = panel;
    return provider;
}

std::shared_ptr<SingleTooltipProvider> sharedTooltipProvider() {
    auto& slot = tooltipkit::sharedSlot();
    if (!slot) slot = makeTooltipProvider();
    return slot;
}

void setSharedTooltipProvider(std::shared_ptr<SingleTooltipProvider> provider) { tooltipkit::sharedSlot() = std::move(provider); }

// Null for a provider that was not made by makeTooltipProvider, or when its panel has been
// deleted.
TooltipPanel* tooltipPanelOf(const SingleTooltipProvider& provider) {
    const auto found = tooltipkit::panels().find(&provider);
    return found == tooltipkit::panels().end() ? nullptr : found->second.data();
}

// A null provider means the shared one. The view is the parent, so it deletes the modifier with
// itself.
TooltipModifier::TooltipModifier(QWidget* view, QString text, Options options, std::shared_ptr<SingleTooltipProvider> provider)
    : QObject(view),
      text_(std::move(text)),
      options_(options),
      anchor_(std::make_shared<WidgetTooltipAnchor>()),
      vm_(provider ? std::move(provider) : sharedTooltipProvider()) {
    setObjectName(QStringLiteral("lumora-tooltip"));
    view->installEventFilter(this);
    view->setAccessibleName(text_);
    std::weak_ptr<WidgetTooltipAnchor> weak = anchor_;
    TooltipModifierViewModel* vm = &vm_;
    QPointer<TooltipModifier> self(this);
    // The extractor can call back during this call if the view is already visible, or much later.
    // The self check must come before any use of vm, which points into this object. The widget
    // recorded is the extractor's child, which covers the view and so has its frame.
    extractNSView(view, [self, weak, vm](QWidget* anchorView) {
        if (!self) return;
        if (auto anchor = weak.lock()) {
            anchor->widget = anchorView;
            vm->anchor = anchor;
        }
    });
}

void TooltipModifier::setText(QString text) {
    // Nothing is sent to the view model here: the new text is used from the next time the pointer
    // enters.
    text_ = std::move(text);
    if (auto* view = qobject_cast<QWidget*>(parent())) view->setAccessibleName(text_);
}

bool TooltipModifier::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parent()) {
        switch (event->type()) {
            case QEvent::Enter:
                vm_.pointerEntered(text_.toStdString(), options_.edge, options_.alignment, options_.spacing, options_.delay);
                break;
            case QEvent::Leave:
            // Hiding counts as leaving, because a view can disappear under a pointer that has not
            // moved.
            case QEvent::Hide:
                vm_.hide();
                break;
            default:
                break;
        }
    }
    // The event is only observed, so the view still receives it.
    return QObject::eventFilter(watched, event);
}

TooltipModifier* tooltip(QWidget* view, QString text, TooltipModifier::Options options,
                         std::shared_ptr<SingleTooltipProvider> provider) {
    return new TooltipModifier(view, std::move(text), options, std::move(provider));
}

}  // namespace lumora::uicomponents
