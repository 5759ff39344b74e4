/*
 * Puts a round glass button over the character window and calls back when it is clicked.
 * FullscreenToggleButton turns view mode, pointer place and hover into a look, then fades or
 * repaints only what changed. QtFullscreenOverlay holds the button in a small pinned panel and
 * feeds it from the view mode's observer and from events filtered off the character's widget. Both
 * lead to refresh(), which updates the button before followCharacter() decides from its look
 * whether the panel is mapped; a compositor change repeats just that decision.
 */
#include "WindowManagement/widgets/FullscreenToggleButton.h"

#include <QEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>

#include "UI/widgets/GlowBackgrounds.h"
#include "UIComponents/widgets/WindowFade.h"
#include "UIComponents/widgets/SymbolSet.h"
#include "WindowManagement/ViewModeSurface.h"
#include "WindowSystem/WindowLevels.h"
#include "UIComponents/widgets/QtManagedWindow.h"

namespace lumora::windowmanagement {

using fullscreentoggle::buttonInset;
using fullscreentoggle::buttonSide;

namespace fullscreentogglebutton {

// The symbol, 15 points, centred.
class SymbolView final : public QWidget {
public:
    SymbolView(const fullscreentoggle::ButtonLook& look, QWidget* parent) : QWidget(parent), look_(look) {
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const double side = 15;
        const QRectF square((width() - side) / 2, (height() - side) / 2, side, side);
        uicomponents::drawSymbol(painter, QString::fromUtf8(look_.symbol.data(), qsizetype(look_.symbol.size())), square,
                                 palette().color(QPalette::WindowText));
    }

private:
    // A reference to the button's own look_, so refresh() changes the symbol by assigning look_
    // and asking for a repaint. The button must outlive this view.
    const fullscreentoggle::ButtonLook& look_;
};

}  // namespace fullscreentogglebutton

FullscreenToggleButton::FullscreenToggleButton(std::function<void()> onPress, QWidget* parent)
    : QWidget(parent), onPress_(std::move(onPress)) {
    const int side = static_cast<int>(buttonSide);
    resize(side, side);
    setAttribute(Qt::WA_TranslucentBackground);
    look_ = fullscreentoggle::buttonLook(mode_, pointerInWindow_, hovered_);
    symbol_ = new fullscreentogglebutton::SymbolView(look_, nullptr);
    glass_ = ui::glassBackground(symbol_, [](const QRectF& bounds) {
        QPainterPath circle;
        circle.addEllipse(bounds);
        return circle;
    }, this);
    glass_->setGeometry(0, 0, side, side);
    // Glass and symbol let the mouse through, so that presses and releases reach the button
    // itself.
    glass_->setAttribute(Qt::WA_TransparentForMouseEvents);
    effect_ = new QGraphicsOpacityEffect(glass_);
    effect_->setOpacity(0);
    glass_->setGraphicsEffect(effect_);
    // Below, leading-aligned, no offset, after the kit's 0.4 s; the key is its own English text.
    tooltip_ = uicomponents::tooltip(this, QString::fromUtf8(look_.tooltipKey.data(), static_cast<qsizetype>(look_.tooltipKey.size())));
}

double FullscreenToggleButton::opacity() const { return opacity_.value(driver_.now()); }

void FullscreenToggleButton::follow(ViewMode mode, bool pointerInWindow) {
    mode_ = mode;
    pointerInWindow_ = pointerInWindow;
    refresh();
}

void FullscreenToggleButton::refresh() {
    const auto look = fullscreentoggle::buttonLook(mode_, pointerInWindow_, hovered_);
    // Differences are taken before look_ is overwritten, as each drives work of its own: a hover
    // change that leaves the opacity as it was must not start the fade again.
    const bool symbolChanged = look.symbol != look_.symbol;
    if (look.tooltipKey != look_.tooltipKey)
        tooltip_->setText(QString::fromUtf8(look.tooltipKey.data(), static_cast<qsizetype>(look.tooltipKey.size())));
    const bool opacityChanged = look.opacity != look_.opacity;
    look_ = look;
    setAttribute(Qt::WA_TransparentForMouseEvents, !look.shown);
    if (opacityChanged) {
        opacity_.animateTo(look.opacity, uicomponents::Curve::easeInOut(fullscreentoggle::fadeSeconds), driver_.now());
        // Each frame copies the animated value into the graphics effect on the glass, which fades
        // glass and symbol together.
        driver_.run([this](uicomponents::Instant now) {
            effect_->setOpacity(opacity_.value(now));
            return opacity_.isAnimating(now);
        });
    }
    if (symbolChanged) symbol_->update();
}

void FullscreenToggleButton::enterEvent(QEnterEvent*) {
    hovered_ = true;
    refresh();
}

void FullscreenToggleButton::leaveEvent(QEvent*) {
    hovered_ = false;
    refresh();
}

void FullscreenToggleButton::mouseReleaseEvent(QMouseEvent* event) {
    // Acting on release lets the user cancel by dragging off the button before letting go. The
    // shown test keeps a button that is fading out from acting.
    if (event->button() == Qt::LeftButton && look_.shown && rect().contains(event->position().toPoint()) && onPress_)
        onPress_();
}

windowsystem::Point QtFullscreenOverlay::panelOrigin(const windowsystem::Rect& frame) noexcept {
    // For a frame with x 100 and width 400, the panel's right edge lands at 500 - buttonInset,
    // whatever the button's side.
    return {frame.x + frame.width - buttonInset - buttonSide, frame.y + buttonInset};
}

QtFullscreenOverlay::QtFullscreenOverlay(const std::shared_ptr<ViewModeSurface>& viewMode,
                                         const std::shared_ptr<windowsystem::ManagedWindow>& window,
                                         std::function<void()> toggle)
    : viewMode_(viewMode),
      panel_(std::make_unique<QWidget>(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::NoDropShadowWindowHint)) {
    panel_->setAttribute(Qt::WA_TranslucentBackground);
    panel_->setAttribute(Qt::WA_ShowWithoutActivating);
    panel_->setFixedSize(static_cast<int>(buttonSide), static_cast<int>(buttonSide));
    // Without a compositor only the circle may be drawn.
    panel_->setMask(QRegion(panel_->rect(), QRegion::Ellipse));
    button_ = new FullscreenToggleButton(std::move(toggle), panel_.get());
    panel_->installEventFilter(this);
    auto managed = windowsystem::QtManagedWindow::make(panel_.get());
    managed->setLevel(windowsystem::windowlevel::floating);
    panelWindow_ = managed;
    // A window of another kind yields no widget: characterWidget_ then stays null, and
    // followCharacter() keeps the panel hidden.
    if (auto* character = dynamic_cast<windowsystem::QtManagedWindow*>(window.get())) {
        characterWidget_ = character->widget();
        if (characterWidget_) characterWidget_->installEventFilter(this);
    }
    attachment_ = std::make_unique<PinnedChildWindow>(window, panelWindow_, [](const windowsystem::Rect& frame) {
        return panelOrigin(frame);
    });
    attachment_->attach();
    // Compositing decides whether a resting button may stay mapped, so a change of it has to be
    // followed even when mode and pointer stay the same.
    compositorWatch_ = std::make_unique<uicomponents::CompositorWatch>(panel_.get(), [this](bool) { followCharacter(); });
    if (viewMode) {
        std::weak_ptr<ViewModeSurface> weak = viewMode;
        viewModeToken_ = viewMode->addObserver([this] { refresh(); });
    }
    // Comes last because it uses the button, the panel window and the attachment made above. It
    // sets the first look and maps the panel if the character is already visible.
    refresh();
}

QtFullscreenOverlay::~QtFullscreenOverlay() { remove(); }

void QtFullscreenOverlay::remove() {
    // The surface is held weakly and may be gone, and its observer list with it. Each step here
    // tolerates a second run, as the destructor calls remove() again after an explicit one.
    if (const auto viewMode = viewMode_.lock(); viewMode && viewModeToken_) viewMode->removeObserver(*viewModeToken_);
    viewModeToken_.reset();
    if (attachment_) attachment_->detach();
    compositorWatch_.reset();
    if (characterWidget_) characterWidget_->removeEventFilter(this);
    // Without a character widget, a followCharacter() call that is still queued cannot map the
    // panel again.
    characterWidget_.clear();
    if (panel_) panel_->hide();
}

void QtFullscreenOverlay::followCharacter() {
    // Mapped only while the character window shows in a mode that has the
    // button: a panel of its own over a hidden character would stand alone
    // on the desktop, and one over another mode would show its clear pixels
    // where no compositor blends them.
    // Without a compositing manager the resting button (opacity 0) would
    // be drawn as a black disc: it is mapped there only while it shows.
    const auto viewMode = viewMode_.lock();
    const bool shown = characterWidget_ && characterWidget_->isVisible() && viewMode && isSceneKind(viewMode->currentMode()) &&
                       (button_->look().shown || uicomponents::windowAlphaShows());
    if (shown == panel_->isVisible()) return;
    if (shown) {
        // Moved before it is shown, so that the panel does not appear at an outdated place first.
        attachment_->reposition();
        panel_->show();
        panelWindow_->orderInBelowOthers();
    } else {
        panel_->hide();
    }
}

void QtFullscreenOverlay::refresh() {
    const auto viewMode = viewMode_.lock();
    const ViewMode mode = viewMode ? viewMode->currentMode() : ViewMode::transparent;
    // The panel is a window of its own, so moving onto the button makes the character window
    // report a Leave. Counting the button's hover as inside keeps the button shown under the
    // pointer.
    button_->follow(mode, pointerInCharacter_ || button_->isHovered());
    // A hidden button must not take clicks meant for the character beneath it. This line and
    // followCharacter() both read the look, so follow() has to run before them.
    panelWindow_->setIgnoresMouseEvents(!button_->look().shown);
    followCharacter();
}

bool QtFullscreenOverlay::eventFilter(QObject* watched, QEvent* event) {
    const bool enter = event->type() == QEvent::Enter;
    const bool leave = event->type() == QEvent::Leave;
    if (watched == characterWidget_ && (event->type() == QEvent::Show || event->type() == QEvent::Hide)) {
        // After the event: the character is mapped (or gone) before its panel.
        QMetaObject::invokeMethod(this, [this] { followCharacter(); }, Qt::QueuedConnection);
    } else if (watched == characterWidget_ && (enter || leave)) {
        pointerInCharacter_ = enter;
        refresh();
    } else if (watched == panel_.get() && leave) {
        // The character window had its Leave when the pointer moved onto the button, so going from
        // there to the desktop is noticed only through the panel.
        refresh();
    }
    // The filter only watches; the events go on to their widgets.
    return false;
}

FullscreenOverlayFactory QtFullscreenOverlay::factory() {
    return [](const std::shared_ptr<ViewModeSurface>& viewMode, const std::shared_ptr<windowsystem::ManagedWindow>& window,
              std::function<void()> toggle) -> std::unique_ptr<FullscreenOverlay> {
        return std::make_unique<QtFullscreenOverlay>(viewMode, window, std::move(toggle));
    };
}

}  // namespace lumora::windowmanagement
