/*
 * Builds the side menu's widgets once and then keeps them in step with the view model. Changes of
 * the view model or the view mode arrive through observers at refresh(), which pushes the state
 * into rows, pills, header and nudges and ends in layOut(). That places the main column and the
 * submenu by hand, resizes the view and tells the owner through onLayout. Clicks and hover run the
 * other way, into the view model. Event filters queue another layout or ring placement when a
 * watched widget moves, and handlers that may close the menu work on local copies afterwards.
 */
#include "SideMenu/widgets/SideMenuView.h"

#include <QEasingCurve>
#include <QEnterEvent>
#include <QFontMetricsF>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QMouseEvent>
#include <QPainter>
#include <QScreen>
#include <QSvgRenderer>
#include <QVBoxLayout>

#include <algorithm>
#include <cmath>

#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/MainThread.h"
#include "Core/Main/MainViewModel.h"
#include "Core/Messenger/TelegramConnectionViewModel.h"
#include "Hotkeys/HotkeyBindings.h"
#include "SideMenu/PillViewModels.h"
#include "SideMenu/SideMenuStrings.h"
#include "DiaryViews/widgets/DiarySideMenuHeader.h"
#include "DiaryViews/DiaryStatusModel.h"
#include "UI/Onboarding/widgets/SpotlightTooltip.h"
#include "UI/Palette.h"
#include "UI/widgets/CharacterAvatar.h"
#include "UI/widgets/Colors.h"
#include "UI/widgets/GlowBackgrounds.h"
#include "UI/widgets/StatusViews.h"
#include "UIComponents/widgets/SymbolSet.h"
#include "UIComponents/widgets/SystemFont.h"
#include "UIComponents/widgets/TooltipKit.h"
#include "WindowManagement/AppWindows.h"
#include "WindowManagement/CharacterDiarySurface.h"
#include "WindowManagement/ViewModeSurface.h"
#include "WindowManagement/WindowCoordinator.h"

// Outside any namespace: the resource's initialiser is a global symbol.
static void registerSideMenuImages() { Q_INIT_RESOURCE(SideMenuImages); }

namespace lumora::sidemenu {

namespace ck = concurrencykit;
namespace wm = windowmanagement;

namespace sidemenuview {

QString text(std::string_view key) { return QString::fromStdString(sideMenuText(key).resolved()); }
QString modeTitle(wm::ViewMode mode) { return text(wm::sideMenuTitleKey(mode)); }
// The length goes along with the data, so no terminating null is relied on.
QString modeSymbol(wm::ViewMode mode) { return QString::fromUtf8(viewModeSymbol(mode).data(), viewModeSymbol(mode).size()); }

std::shared_ptr<hotkeys::HotkeyBindings> bindings() { return hotkeys::HotkeyBindings::shared(); }

// A 1-point line in Fill.subtle with 7.5 points above and below.
class Divider final : public QWidget {
public:
    // 7.5 above, the 1-point line and 7.5 below add up to 16.
    explicit Divider(QWidget* parent) : QWidget(parent) { setFixedHeight(16); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.fillRect(QRectF(6, 7.5, width() - 12, 1), ui::qColor(ui::Color::Fill::subtle));
    }
};

// The avatar and the name; no action.
class PlainHeader final : public QWidget {
public:
    explicit PlainHeader(QWidget* parent) : QWidget(parent) {
        setFixedHeight(28);
        avatar = new ui::CharacterAvatar(std::nullopt, this);
        avatar->setCircular(true);
        avatar->setGeometry(6, 3, 22, 22);
        // A press on the avatar falls through to the header and from there up to the column, where
        // it closes an open submenu.
        avatar->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void setName(QString value) {
        if (name == value) return;
        name = std::move(value);
        update();
    }
    ui::CharacterAvatar* avatar;
    QString name;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setPen(QPen(Qt::white, 1));
        painter.setBrush(Qt::NoBrush);
        // The path lies half a pen width inside the avatar's frame: a 1-point stroke around 6.5 to
        // 27.5 covers 6 to 28 exactly.
        painter.drawEllipse(QRectF(6.5, 3.5, 21, 21));
        painter.setFont(uicomponents::systemFont(13));
        painter.setPen(ui::qColor(ui::Color::Label::primary));
        const QRectF rect(6 + 22 + 8, 0, width() - 6 - 22 - 8 - 6, height());
        painter.drawText(rect, Qt::AlignVCenter | Qt::AlignLeft,
                         QFontMetricsF(painter.font()).elidedText(name, Qt::ElideRight, rect.width()));
    }
};

// The header's place in the column, 28 high, with the plain header in it.
// The diary header reaches 4 beyond it above and below, so it is the
// slot's sibling, laid over it whenever the slot moves.
class HeaderSlot final : public QWidget {
public:
    static constexpr int kReach = 4;
    explicit HeaderSlot(QWidget* parent) : QWidget(parent), plain(new PlainHeader(this)) { setFixedHeight(28); }
    void setDiary(QWidget* header) {
        diary = header;
        // A null header brings the plain one back.
        plain->setVisible(!diary);
        place();
    }
    void place() {
        plain->setGeometry(rect());
        if (!diary) return;
        // geometry() is in the parent's coordinates, which fit the diary header because it shares
        // that parent; the plain header is a child and takes rect(). A slot from 12 to 40 puts the
        // diary header from 8 to 44.
        diary->setGeometry(geometry().adjusted(0, -kReach, 0, kReach));
        diary->raise();
    }
    PlainHeader* plain;
    QPointer<QWidget> diary;

protected:
    // A sibling does not move along with the slot, so a move has to place it again just as a
    // resize does.
    void moveEvent(QMoveEvent*) override { place(); }
    void resizeEvent(QResizeEvent*) override { place(); }
};

// The view-mode row: the mode's symbol, the title, the mode's name and a chevron.
class ViewModeRow final : public SideMenuRowButton {
public:
    // The symbol is passed empty because paintContent() is replaced here and draws the symbol of
    // the current mode instead.
    explicit ViewModeRow(QWidget* parent) : SideMenuRowButton(QString(), sidemenuview::text("side_menu__view_mode__title"), std::nullopt, parent) {}
    void setMode(wm::ViewMode value) {
        if (mode == value) return;
        mode = value;
        update();
    }
    wm::ViewMode mode = wm::ViewMode::transparent;

protected:
    void paintContent(QPainter& painter, const QRectF& rect) override {
        const QRectF inner = rect.adjusted(6, 0, -6, 0);
        const QColor primary = ui::qColor(ui::Color::Label::primary);
        const QColor tertiary = ui::qColor(ui::Color::Label::tertiary);
        const QRectF symbolFrame(inner.left(), inner.center().y() - 12, 24, 24);
        uicomponents::drawSymbol(painter, modeSymbol(mode), QRectF(symbolFrame.center() - QPointF(6.5, 6.5), QSizeF(13, 13)),
                                 primary);
        const QRectF chevron(inner.right() - 10, inner.center().y() - 5, 10, 10);
        uicomponents::drawSymbol(painter, "chevron.right", chevron, tertiary);
        painter.setFont(uicomponents::systemFont(13));
        painter.setPen(primary);
        const double titleWidth = QFontMetricsF(painter.font()).horizontalAdvance(text());
        // One spare point beyond the measured advance keeps rounding from cutting the last glyph.
        const QRectF title(symbolFrame.right() + 8, inner.top(), titleWidth + 1, inner.height());
        painter.drawText(title, Qt::AlignVCenter | Qt::AlignLeft, text());
        const double valueLeft = title.right() + 4;
        // The mode's name gets what is left between title and chevron. In a row 186 wide with a
        // title of 60 it runs from 103 to 162, so 59 points; a long title brings it down to 0, not
        // below.
        const QRectF value(valueLeft, inner.top(), std::max(0.0, chevron.left() - 8 - valueLeft), inner.height());
        painter.setFont(uicomponents::systemFont(11));
        painter.setPen(tertiary);
        painter.drawText(value, Qt::AlignVCenter | Qt::AlignRight,
                         QFontMetricsF(painter.font()).elidedText(modeTitle(mode), Qt::ElideRight, value.width()));
    }
};

// One mode of the submenu: its badge, its title and its hotkey.
class ModeRow final : public SideMenuButton {
public:
    ModeRow(wm::ViewMode mode, QWidget* parent) : SideMenuButton({}, parent), mode(mode) {
        setFixedHeight(36);
        // Painted, so a screen reader is told the title the row shows.
        setAccessibleName(modeTitle(mode));
        // A mode may have no shortcut, and its title then gets the whole width.
        shortcut = SideMenuShortcutRow::viewMode(mode, *bindings());
    }
    wm::ViewMode mode;
    bool selected = false;
    std::optional<SideMenuShortcutRow> shortcut;

    QSize sizeHint() const override {
        // These sums have to match paintContent(): 38 points before the title, 6 after it, and a
        // gap of 8 before the pills. Otherwise a row sized by its hint would squeeze its title.
        double width = 6 + 24 + 8 + QFontMetricsF(uicomponents::systemFont(13)).horizontalAdvance(modeTitle(mode)) + 6;
        if (shortcut) width += 8 + SideMenuShortcutPills::size(*shortcut).width();
        return {static_cast<int>(std::ceil(width)), 36};
    }

protected:
    void paintContent(QPainter& painter, const QRectF& rect) override {
        const QRectF inner = rect.adjusted(6, 0, -6, 0);
        const QRectF badge(inner.left(), inner.center().y() - 12, 24, 24);
        painter.setPen(Qt::NoPen);
        // The selected mode swaps the contrast: the disc takes the label colour and the symbol the
        // background colour.
        painter.setBrush(ui::qColor(selected ? ui::Color::Label::primary : ui::Color::Fill::strong));
        painter.drawEllipse(badge);
        uicomponents::drawSymbol(painter, modeSymbol(mode), QRectF(badge.center() - QPointF(6, 6), QSizeF(12, 12)),
                                 ui::qColor(selected ? ui::Color::Background::base : ui::Color::Label::primary));
        double right = inner.right();
        if (shortcut) {
            const double width = SideMenuShortcutPills::size(*shortcut).width();
            SideMenuShortcutPills::paint(painter, QRectF(right - width, inner.top(), width, inner.height()), *shortcut);
            right -= width + 8;
        }
        painter.setFont(uicomponents::systemFont(13));
        painter.setPen(ui::qColor(ui::Color::Label::primary));
        painter.drawText(QRectF(badge.right() + 8, inner.top(), std::max(0.0, right - badge.right() - 8), inner.height()),
                         Qt::AlignVCenter | Qt::AlignLeft, modeTitle(mode));
    }
};

// The title of the submenu: 10-point bold in Label.tertiary.
class SubmenuTitle final : public QWidget {
public:
    explicit SubmenuTitle(QWidget* parent) : QWidget(parent) { setFixedHeight(22); }
    QSize sizeHint() const override {
        QFont font = uicomponents::systemFont(10, QFont::Bold);
        // The 12 is the inset of 6 on each side that paintEvent() leaves.
        return {static_cast<int>(std::ceil(QFontMetricsF(font).horizontalAdvance(text("side_menu__view_mode__title")))) + 12,
                22};
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setFont(uicomponents::systemFont(10, QFont::Bold));
        painter.setPen(ui::qColor(ui::Color::Label::tertiary));
        painter.drawText(QRectF(6, 5, width() - 12, height() - 9), Qt::AlignVCenter | Qt::AlignLeft,
                         text("side_menu__view_mode__title"));
    }
};

// The onboarding ring over a targeted control, 3 points outside it.
class NudgeRing final : public QWidget {
public:
    // The ring lies over a control, so it lets the pointer through; otherwise the targeted control
    // could not be clicked. It stays hidden until placeRings() finds its target requested.
    NudgeRing(bool capsule, QWidget* parent) : QWidget(parent), capsule(capsule) {
        setAttribute(Qt::WA_TransparentForMouseEvents);
        hide();
    }
    bool capsule;

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        QColor color = ui::qColor(ui::Color::Label::primary);
        color.setAlphaF(0.7);
        painter.setPen(QPen(color, 2));
        // A 2-point pen is centred on its path, so an inset of 1 keeps the whole stroke inside the
        // widget. As the widget reaches 3 points beyond the control, 1 point stays free between
        // control and stroke.
        const QRectF inside = QRectF(rect()).adjusted(1, 1, -1, -1);
        // For a pill 36 high the ring is 42 high, the inset path 40, and the radius 20.
        const double radius = capsule ? inside.height() / 2 : 8;
        painter.drawRoundedRect(inside, radius, radius);
    }
};

// The menu column's background: a tap on it closes an open submenu.
class ColumnContent final : public QWidget {
public:
    explicit ColumnContent(std::function<void()> onTap, QWidget* parent) : QWidget(parent), onTap(std::move(onTap)) {}
    std::function<void()> onTap;

protected:
    // Buttons take their own presses, so this sees only those that fell on empty space or on
    // widgets that pass them up. The base call leaves the event ignored, and it goes on to the
    // parent.
    void mousePressEvent(QMouseEvent* event) override {
        if (event->button() == Qt::LeftButton && onTap) onTap();
        QWidget::mousePressEvent(event);
    }
};

double easeInOut(double t) { return QEasingCurve(QEasingCurve::InOutSine).valueForProgress(t); }

}  // namespace sidemenuview

// The onboarding spotlight

namespace sidemenunudge {

// These names are compared with the literals given to the popovers and rings below, so a name has
// to change in both places. "microphone" matches neither a ring nor a popover in this view. A
// value outside the enum yields an empty name, which matches no target either.
const char* targetName(ui::SpotlightTarget target) {
    switch (target) {
        case ui::SpotlightTarget::microphone: return "microphone";
        case ui::SpotlightTarget::camera: return "camera";
        case ui::SpotlightTarget::messenger: return "messenger";
    }
    return "";
}

}  // namespace sidemenunudge

// The closures hold the view model weakly, so the copies kept by the view and its popovers don't
// prolong its life. Once it is gone there is no requested target and no card, and the popovers
// treat that like an ended request.
SideMenuNudge onboardingNudge(std::weak_ptr<SideMenuViewModel> viewModel,
                              std::shared_ptr<ui::OnboardingSpotlightAnalyticsProtocol> analytics) {
    SideMenuNudge nudge;
    nudge.requestedTarget = [viewModel]() -> std::optional<std::string> {
        const auto held = viewModel.lock();
        const auto request = held ? held->menuNudge() : std::nullopt;
        if (!request) return std::nullopt;
        return std::string(sidemenunudge::targetName(request->target));
    };
    nudge.makeCard = [viewModel](const std::string& target) -> QWidget* {
        const auto held = viewModel.lock();
        const auto request = held ? held->menuNudge() : std::nullopt;
        // The request is read again here, since it may have ended or changed since the target was
        // asked for. Null makes present() show nothing.
        if (!request || target != sidemenunudge::targetName(request->target)) return nullptr;
        return new ui::SpotlightTooltip(*request, 229, false);
    };
    // Builds one reporting closure per event; each takes the target's name and stays silent for a
    // name without an analytics id.
    const auto report = [analytics](bool shown) {
        return [analytics, shown](const std::string& target) {
            const auto id = ui::onboardingSpotlightId(target);
            if (!analytics || !id) return;
            if (shown) {
                analytics->track(ui::OnboardingSpotlightAnalytics::OnboardingSpotlightShown{*id});
            } else {
                analytics->track(ui::OnboardingSpotlightAnalytics::OnboardingSpotlightDismissed{*id});
            }
        };
    };
    nudge.onShown = report(true);
    nudge.onDismissed = report(false);
    return nudge;
}

// OnboardingMenuNudgePopover

OnboardingMenuNudgePopover::OnboardingMenuNudgePopover(QWidget* control, std::string target, SideMenuNudge nudge)
    : control_(control), target_(std::move(target)), nudge_(std::move(nudge)) {
    // Watching the control tells when it is shown or hidden, which decides over the card between
    // two calls of update().
    if (control) control->installEventFilter(this);
}

// Goes through dismiss(), so a card still open is closed and reported as dismissed.
OnboardingMenuNudgePopover::~OnboardingMenuNudgePopover() { dismiss(); }

void OnboardingMenuNudgePopover::update(const std::optional<std::string>& requestedTarget) {
    // Kept so that a control shown later can be evaluated without a new request.
    requested_ = requestedTarget;
    evaluate();
}

void OnboardingMenuNudgePopover::evaluate() {
    // Shown only once the control is on screen, so it opens beside it and above its panel.
    const bool wanted = requested_ && *requested_ == target_ && control_ && control_->isVisible() && nudge_.makeCard;
    // With a card already open a repeated request only places it again, so onShown is not reported
    // twice. If present() got no card, window_ stays null and the next evaluation tries again.
    if (wanted && !window_) present();
    if (!wanted && window_) dismiss();
    if (window_) place();
}

void OnboardingMenuNudgePopover::present() {
    QWidget* card = nudge_.makeCard(target_);
    if (!card) return;
    // A window of its own, since the card lies beside the panel, outside its bounds. It neither
    // accepts the focus nor activates on show, so the keyboard stays with the menu.
    window_ = new QWidget(nullptr, Qt::Tool | Qt::FramelessWindowHint | Qt::WindowDoesNotAcceptFocus |
                                       Qt::NoDropShadowWindowHint | Qt::WindowStaysOnTopHint);
    window_->setAttribute(Qt::WA_TranslucentBackground);
    window_->setAttribute(Qt::WA_ShowWithoutActivating);
    // There is no parent to delete the window: the close() in dismiss() is what frees it, together
    // with its layout, card and filter.
    window_->setAttribute(Qt::WA_DeleteOnClose);
    window_->setObjectName("sideMenuNudge");
    // Paints the card's backing from an event filter, so a plain QWidget will do. The filter runs
    // before the widget's own paint handling and returns false, so the event goes on and the card,
    // a child, is painted on top.
    struct Background final : QObject {
        using QObject::QObject;
        bool eventFilter(QObject* watched, QEvent* event) override {
            auto* widget = static_cast<QWidget*>(watched);
            // Where window transparency doesn't show, the corners outside the rounded shape would
            // stay visible, so the window is cut to it. The mask follows each resize, as it
            // depends on the size.
            if (event->type() == QEvent::Resize && !uicomponents::windowAlphaShows()) {
                QPainterPath path;
                path.addRoundedRect(QRectF(widget->rect()), 24, 24);
                widget->setMask(QRegion(path.toFillPolygon().toPolygon()));
            }
            if (event->type() != QEvent::Paint) return false;
            QPainter painter(widget);
            painter.setRenderHint(QPainter::Antialiasing);
            painter.setPen(Qt::NoPen);
            painter.setBrush(ui::qColor(ui::Color::Background::elevated));
            painter.drawRoundedRect(QRectF(widget->rect()), 24, 24);
            return false;
        }
    };
    window_->installEventFilter(new Background(window_));
    auto* layout = new QVBoxLayout(window_);
    layout->setContentsMargins(0, 0, 0, 0);
    card->setParent(window_);
    card->setFixedWidth(229);
    layout->addWidget(card);
    // The window takes the size its layout asks for, and so follows a card whose height changes.
    layout->setSizeConstraint(QLayout::SetFixedSize);
    // The menu's window is watched too, because the control gets no Move event when the whole
    // panel moves. The comparison keeps the filter to one window, and the filter on an earlier one
    // is removed.
    if (QWidget* panel = control_->window(); panel && panel != watchedWindow_) {
        if (watchedWindow_) watchedWindow_->removeEventFilter(this);
        watchedWindow_ = panel;
        panel->installEventFilter(this);
    }
    // Placed before it is shown, so the card doesn't appear elsewhere first and jump. onShown
    // comes last, when the window is really up.
    place();
    window_->show();
    window_->raise();
    if (nudge_.onShown) nudge_.onShown(target_);
}

void OnboardingMenuNudgePopover::dismiss() {
    if (!window_) return;
    // window_ is cleared before the window closes and the callback runs, so a call that comes back
    // in here returns at the first line. Each card shown is thus reported as dismissed once.
    QWidget* window = std::exchange(window_, nullptr);
    window->close();
    if (nudge_.onDismissed) nudge_.onDismissed(target_);
}

void OnboardingMenuNudgePopover::place() {
    if (!window_ || !control_) return;
    window_->adjustSize();
    // The control's frame grown by 8 and moved 4 down; the card beside it,
    // on the right unless the screen has no room there.
    QRect anchor(control_->mapToGlobal(QPoint(0, 0)), control_->size());
    anchor = anchor.adjusted(-8, -8, 8, 8).translated(0, 4);
    const QSize size = window_->sizeHint();
    const QScreen* screen = control_->screen();
    // Without a screen a square of 65536 points from the anchor's corner is used, wide enough to
    // keep the card on the right.
    const QRect available = screen ? screen->availableGeometry() : QRect(anchor.topLeft(), QSize(1 << 16, 1 << 16));
    // QRect::right() is left + width - 1, hence the + 1. A control 36 wide at x 100 gives an
    // anchor from 92 to 143, and the card starts at 144.
    int x = anchor.right() + 1;
    // The left side is taken only if the right has no room and the left has enough. If neither
    // fits, the card stays on the right.
    if (x + size.width() > available.right() && anchor.left() - size.width() >= available.left()) x = anchor.left() - size.width();
    int y = anchor.center().y() - size.height() / 2;
    // clamp needs an upper bound no lower than the lower one; the inner max ensures that, and a
    // card taller than the screen is pinned to its top edge.
    y = std::clamp(y, available.top(), std::max(available.top(), available.bottom() - size.height()));
    window_->move(x, y);
    // Raised at each placing, so the card stays above a panel that was raised in the meantime.
    window_->raise();
}

bool OnboardingMenuNudgePopover::eventFilter(QObject* watched, QEvent* event) {
    const auto type = event->type();
    if (watched == control_) {
        // The filter sees Show before the control has handled it, so the evaluation is queued
        // until that is over. Hide is acted on at once, so the card doesn't outlast its control on
        // screen.
        if (type == QEvent::Show) QMetaObject::invokeMethod(this, [this] { evaluate(); }, Qt::QueuedConnection);
        if (type == QEvent::Hide) dismiss();
    }
    // Applies to the control and to the watched window alike. Placing is queued, so it reads the
    // geometry after the event has been dealt with.
    if ((type == QEvent::Move || type == QEvent::Resize || type == QEvent::Show) && window_)
        QMetaObject::invokeMethod(this, [this] { place(); }, Qt::QueuedConnection);
    return false;
}

// SideMenuPillButton

SideMenuPillButton::SideMenuPillButton(QWidget* parent)
    : SideMenuButton({HoverHighlightStyle::Shape::capsule, 0.08, HoverHighlightStyle::Placement::overlay}, parent) {
    setFixedHeight(36);
    setMinimumWidth(20);
    pulse_.setStartValue(0.0);
    pulse_.setEndValue(1.0);
    pulse_.setDuration(1300);
    // Loops until setPulsing(false) stops it.
    pulse_.setLoopCount(-1);
    QObject::connect(&pulse_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        // 0.65 s down to 45 %, 0.65 s back, eased both ways.
        const double t = value.toDouble();
        // Folds 0 to 1 into a rise and a fall: t = 0.25 and t = 0.75 both give 0.5 and an opacity
        // of 0.725, and t = 0.5 gives 1 and the low point of 0.45.
        const double half = t < 0.5 ? t * 2 : (1 - t) * 2;
        pulseOpacity_ = 1 - 0.55 * sidemenuview::easeInOut(half);
        update();
    });
    settle_.setDuration(200);
    settle_.setEasingCurve(QEasingCurve::OutCubic);
    // Only the end is fixed here; setPulsing() sets the start to the opacity the pulse had
    // reached.
    settle_.setEndValue(1.0);
    QObject::connect(&settle_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) {
        pulseOpacity_ = value.toDouble();
        update();
    });
    uicomponents::TooltipModifier::Options options;
    options.edge = uicomponents::PanelEdge::bottom;
    options.alignment = uicomponents::EdgeAlignment::leading;
    options.delay = std::chrono::milliseconds(400);
    // The text is empty until the first setLook() fills it.
    tooltip_ = uicomponents::tooltip(this, QString(), options);
}

void SideMenuPillButton::setLook(const PillLook& look) {
    // refresh() sends the look on each change of the model, and an equal one ends here. The first
    // look gets past, since look_ is still empty.
    if (look_ == look) return;
    look_ = look;
    if (tooltip_) tooltip_->setText(sidemenuview::text(look.tooltipKey));
    setAccessibleName(sidemenuview::text(look.tooltipKey));
    setPulsing(look.pulses);
    update();
}

void SideMenuPillButton::setPulsing(bool pulsing) {
    // A repeated true must not restart a pulse in the middle of its cycle.
    if (pulsing_ == pulsing) return;
    pulsing_ = pulsing;
    if (pulsing) {
        // Both animations write pulseOpacity_, so one is stopped before the other starts; running
        // together they would make the pill flicker.
        settle_.stop();
        pulse_.start();
    } else {
        pulse_.stop();
        // A pulse stopped at 0.45 rises from there to 1 within 200 ms.
        settle_.setStartValue(pulseOpacity_);
        settle_.start();
    }
}

void SideMenuPillButton::paintContent(QPainter& painter, const QRectF& rect) {
    if (!look_) return;
    painter.save();
    // Multiplied, because paintEvent() has already set 0.6 for a press: at the low point of the
    // pulse that makes 0.6 * 0.45 = 0.27. The highlight is drawn over the content after restore(),
    // so it neither pulses nor shrinks.
    painter.setOpacity(painter.opacity() * pulseOpacity_);
    if (isDown()) {
        // Moving the origin to the centre and back makes the pill shrink evenly from all sides
        // instead of towards the top left corner.
        painter.translate(rect.center());
        painter.scale(0.96, 0.96);
        painter.translate(-rect.center());
    }
    // Half a point inwards, so the 1-point outline stays inside the widget.
    const QRectF capsule = rect.adjusted(0.5, 0.5, -0.5, -0.5);
    const double radius = capsule.height() / 2;
    painter.setPen(Qt::NoPen);
    painter.setBrush(ui::qColor(look_->fill));
    painter.drawRoundedRect(capsule, radius, radius);
    painter.setPen(QPen(ui::qColor(ui::Color::Fill::subtle), 1));
    painter.setBrush(Qt::NoBrush);
    painter.drawRoundedRect(capsule, radius, radius);
    const QString symbol = QString::fromUtf8(look_->symbol.data(), look_->symbol.size());
    uicomponents::drawSymbol(painter, symbol, QRectF(rect.center() - QPointF(7, 7), QSizeF(14, 14)), ui::qColor(look_->foreground));
    painter.restore();
}

// SideMenuTelegramRow

SideMenuTelegramRow::SideMenuTelegramRow(std::shared_ptr<core::TelegramConnectionViewModel> viewModel, QString characterName,
                                         std::function<void()> onTap, QWidget* parent)
    : SideMenuButton({}, parent), characterName_(std::move(characterName)), onTap_(std::move(onTap)) {
    spinner_ = new ui::InsiderLoaderView(ui::qColor(ui::Color::Label::secondary), 0.14, 1.0, this);
    spinner_->setFixedSize(16, 16);
    spinner_->hide();
    QObject::connect(this, &QAbstractButton::clicked, this, [this] {
        if (!viewModel_) return;
        // Local copies, as the calls below may swap the view model or close the menu, and the
        // handler still needs both until it ends.
        const auto held = viewModel_;
        const auto onTap = onTap_;
        if (std::holds_alternative<core::TelegramConnectionState::Connected>(held->state().value)) {
            held->openChat();
        } else {
            held->connectIfNeeded();
        }
        if (onTap) onTap();
    });
    // The setter does the subscribing. A null view model equals the initial one, so it returns at
    // once and the row waits for the next setViewModel().
    setViewModel(std::move(viewModel));
}

SideMenuTelegramRow::~SideMenuTelegramRow() {
    stopObserving();
    if (viewModel_ && stateToken_) viewModel_->stateObservers().remove(*stateToken_);
}

void SideMenuTelegramRow::setViewModel(std::shared_ptr<core::TelegramConnectionViewModel> viewModel) {
    // The view calls this at each refresh; for the same view model the subscription and the
    // running observation are left alone.
    if (viewModel == viewModel_) return;
    // The order matters: the token belongs to the old view model's observers, so it is removed
    // there before viewModel_ is replaced.
    stopObserving();
    if (viewModel_ && stateToken_) viewModel_->stateObservers().remove(*stateToken_);
    stateToken_.reset();
    viewModel_ = std::move(viewModel);
    if (viewModel_) {
        QPointer<SideMenuTelegramRow> guard(this);
        // The guard turns a notification that reaches a deleted row into a no-op.
        stateToken_ = viewModel_->stateObservers().add([guard] {
            if (guard) guard->refresh();
        });
    }
    // The observation follows the view model it shows.
    if (isVisible()) startObserving();
    refresh();
}

void SideMenuTelegramRow::setCharacterName(QString name) {
    if (characterName_ == name) return;
    characterName_ = std::move(name);
    updateGeometry();
    update();
}

// An observation that ended by itself still has its handle, but doesn't count as observing.
bool SideMenuTelegramRow::isObserving() const { return observation_.has_value() && !observation_->isDone(); }

// Decides between the two-line invitation and the single chat line. Without a view model the row
// invites to connect, and so it does while a connection is pending.
bool SideMenuTelegramRow::showsConnect() const {
    if (!viewModel_) return true;
    const auto& value = viewModel_->state().value;
    return std::holds_alternative<core::TelegramConnectionState::NotConnected>(value) ||
           std::holds_alternative<core::TelegramConnectionState::Pending>(value);
}

// Disconnecting spins beside the chat line, Pending beside the connect lines.
bool SideMenuTelegramRow::showsSpinner() const {
    if (!viewModel_) return false;
    const auto& value = viewModel_->state().value;
    return std::holds_alternative<core::TelegramConnectionState::Pending>(value) ||
           std::holds_alternative<core::TelegramConnectionState::Disconnecting>(value);
}

void SideMenuTelegramRow::refresh() {
    const bool spinning = showsSpinner();
    // Disabled while it spins, so a second click can't start another connect or open the chat in
    // between.
    setEnabled(!spinning);
    spinner_->setVisible(spinning);
    const bool connect = showsConnect();
    setAccessibleName(sidemenuview::text(connect ? "side_menu__telegram__connect" : "side_menu__telegram__chat"));
    // The height comes before the spinner's position, which is centred on height().
    setFixedHeight(connect ? sizeHint().height() : 36);
    spinner_->move(width() - 6 - spinner_->width(), (height() - spinner_->height()) / 2);
    updateGeometry();
    update();
}

QSize SideMenuTelegramRow::sizeHint() const {
    if (!showsConnect()) return {208, 36};
    const double title = QFontMetricsF(uicomponents::systemFont(13)).height();
    const double subtitle = QFontMetricsF(uicomponents::systemFont(11)).height();
    // The 12 is the inset of 6 above and below. Lines of 16 and 13 give max(24, 31) + 12 = 43;
    // with smaller fonts the icon's 24 decides and the row stays at 36.
    return {208, static_cast<int>(std::ceil(std::max(24.0, title + 2 + subtitle) + 12))};
}

void SideMenuTelegramRow::paintContent(QPainter& painter, const QRectF& rect) {
    const bool connect = showsConnect();
    const QRectF inner = rect.adjusted(6, 6, -6, -6);
    const QRectF icon(inner.left(), rect.center().y() - 12, 24, 24);
    QSvgRenderer svg(QString(connect ? ":/SideMenu/telegram/icon.chat.plus.svg" : ":/SideMenu/telegram/icon.chat.svg"));
    // If the image can't be loaded, the icon's place stays blank and the texts keep their
    // positions.
    if (svg.isValid()) {
        svg.setAspectRatioMode(Qt::KeepAspectRatio);
        svg.render(&painter, icon);
    }
    const double left = icon.right() + 8;
    // The spinner takes 16 + 8 = 24 points from the texts, which are elided earlier while it
    // turns.
    const double right = inner.right() - (showsSpinner() ? spinner_->width() + 8 : 0);
    const QFont titleFont = uicomponents::systemFont(13);
    const QFont subtitleFont = uicomponents::systemFont(11);
    painter.setPen(ui::qColor(ui::Color::Label::primary));
    painter.setFont(titleFont);
    const QString title = sidemenuview::text(connect ? "side_menu__telegram__connect" : "side_menu__telegram__chat");
    if (!connect) {
        const QRectF line(left, rect.top(), std::max(0.0, right - left), rect.height());
        painter.drawText(line, Qt::AlignVCenter | Qt::AlignLeft, QFontMetricsF(titleFont).elidedText(title, Qt::ElideRight, line.width()));
        return;
    }
    const double titleHeight = QFontMetricsF(titleFont).height();
    const double subtitleHeight = QFontMetricsF(subtitleFont).height();
    // Centres the two lines as one block: 31 points of text in a row 43 high start at 21.5 - 15.5
    // = 6.
    const double top = rect.center().y() - (titleHeight + 2 + subtitleHeight) / 2;
    const QRectF titleLine(left, top, std::max(0.0, right - left), titleHeight);
    painter.drawText(titleLine, Qt::AlignVCenter | Qt::AlignLeft,
                     QFontMetricsF(titleFont).elidedText(title, Qt::ElideRight, titleLine.width()));
    painter.setFont(subtitleFont);
    painter.setPen(ui::qColor(ui::Color::Label::secondary));
    const QString subtitle = QString::fromStdString(telegramSubtitle(characterName_.toStdString()).resolved());
    const QRectF subtitleLine(left, titleLine.bottom() + 2, titleLine.width(), subtitleHeight);
    painter.drawText(subtitleLine, Qt::AlignVCenter | Qt::AlignLeft,
                     QFontMetricsF(subtitleFont).elidedText(subtitle, Qt::ElideRight, subtitleLine.width()));
}

// The connection is observed only while the row is shown. The refresh catches up with changes made
// while it was hidden and places the spinner again.
void SideMenuTelegramRow::showEvent(QShowEvent* event) {
    SideMenuButton::showEvent(event);
    startObserving();
    refresh();
}

void SideMenuTelegramRow::hideEvent(QHideEvent* event) {
    SideMenuButton::hideEvent(event);
    stopObserving();
}

void SideMenuTelegramRow::startObserving() {
    // Any earlier task is cancelled first, so a second Show or a new view model leaves a single
    // observation running.
    stopObserving();
    if (!viewModel_) return;
    // The closure captures the view model and not the row, so the task has no pointer to a widget
    // that may go away.
    observation_ = ck::spawn(ck::mainExecutor(), [viewModel = viewModel_]() -> ck::Task<void> { co_await viewModel->observe(); },
                             {.name = "side-menu.telegram-row", .priority = ck::TaskPriority::userInitiated});
}

void SideMenuTelegramRow::stopObserving() {
    if (observation_) observation_->cancel();
    observation_.reset();
}

// SideMenuViewModeSubmenu

SideMenuViewModeSubmenu::SideMenuViewModeSubmenu(wm::ViewMode selected, std::function<void(wm::ViewMode)> onSelect,
                                                 QWidget* parent)
    : QWidget(parent), selected_(selected) {
    column_ = new QWidget;
    auto* layout = new QVBoxLayout(column_);
    layout->setContentsMargins(6, 12, 6, 12);
    layout->setSpacing(0);
    layout->addWidget(new sidemenuview::SubmenuTitle(column_));
    for (const auto mode : wm::selectableViewModes()) {
        auto* row = new sidemenuview::ModeRow(mode, column_);
        // A click only reports the mode. The mark moves when the owner calls setSelected() after
        // the mode has really changed.
        QObject::connect(row, &QAbstractButton::clicked, this, [onSelect, mode] {
            if (onSelect) onSelect(mode);
        });
        layout->addWidget(row);
        rows_.push_back(row);
    }
    auto* glass = ui::glassBackground(column_, SideMenuChrome::panelShape, this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(glass);
    // Has to come after the loop, since it marks the rows the loop created.
    setSelected(selected);
}

void SideMenuViewModeSubmenu::setSelected(wm::ViewMode selected) {
    selected_ = selected;
    for (auto* each : rows_) {
        auto* row = static_cast<sidemenuview::ModeRow*>(each);
        // Compared by hotkey and not by equality, so a current mode that shares its hotkey with a
        // listed one marks that row.
        row->selected = wm::sharesHotkey(row->mode, selected);
        row->update();
    }
}

void SideMenuViewModeSubmenu::setTransitionSource(std::function<bool()> inTransition) {
    inTransition_ = inTransition;
    // The rows get it as well as the submenu, because each of them handles its own pointer entries
    // and exits.
    for (auto* row : rows_) row->setTransitionSource(inTransition);
}

QSize SideMenuViewModeSubmenu::sizeHint() const {
    const QSize content = column_->sizeHint();
    // Content 150 wide is widened to 198 and content 400 wide is held at 320; the height is taken
    // as it is.
    return {std::clamp(content.width(), 198, 320), content.height()};
}

void SideMenuViewModeSubmenu::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    // Same rule as for the buttons: a panel that changes size under the pointer must not count as
    // the pointer entering or leaving.
    if (inTransition_ && inTransition_()) return;
    if (onHoverChange) onHoverChange(true);
}

void SideMenuViewModeSubmenu::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    if (inTransition_ && inTransition_()) return;
    if (onHoverChange) onHoverChange(false);
}

void SideMenuViewModeSubmenu::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    tracking_.viewDidAppear();
}

void SideMenuViewModeSubmenu::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    tracking_.viewDidDisappear();
}

// SideMenuView

SideMenuView::SideMenuView(std::shared_ptr<SideMenuViewModel> viewModel, QString coordinateSpace, QRect viewModeRowRect,
                           double submenuColumnHeight, SideMenuViewKit kit, QWidget* parent)
    : QWidget(parent), viewModel_(std::move(viewModel)), coordinateSpace_(std::move(coordinateSpace)),
      viewModeRowRect_(viewModeRowRect), submenuColumnHeight_(submenuColumnHeight), kit_(std::move(kit)) {
    concurrencykit::assertMainThread();
    // The standard nudge applies only if the kit brought neither closure. It is settled before
    // build(), which creates the popovers only when there is a makeCard.
    if (!kit_.nudge.requestedTarget && !kit_.nudge.makeCard) {
        kit_.nudge = onboardingNudge(viewModel_, std::make_shared<ui::OnboardingSpotlightAnalyticsProvider>());
    }
    // The static makes the registration run once per process. The Telegram row's icons are read
    // from these resources when it paints.
    static const bool registered = (registerSideMenuImages(), true);
    (void)registered;
    setObjectName(coordinateSpace_);
    setAttribute(Qt::WA_TranslucentBackground);
    // The widgets have to exist before the first refresh(), which uses them without null checks.
    // The observers come before it, so a change made meanwhile is not missed.
    build();
    QPointer<SideMenuView> guard(this);
    viewModelToken_ = viewModel_->observers().add([guard] {
        if (guard) guard->refresh();
    });
    followViewMode();
    refresh();
}

SideMenuView::~SideMenuView() {
    viewModel_->observers().remove(viewModelToken_);
    if (diaryRefresh_) diaryRefresh_->cancel();
    // The cards are windows without a parent, so deleting this view's children would not close
    // them; dropping the popovers does.
    cameraNudge_.reset();
    messengerNudge_.reset();
}

void SideMenuView::build() {
    // Copied into the rows, the pills and the submenu. It holds the view model weakly, and a view
    // model that is gone counts as no transition.
    const auto inTransition = [weak = std::weak_ptr<SideMenuViewModel>(viewModel_)] {
        const auto held = weak.lock();
        return held && held->isInSubmenuTransition();
    };
    auto* content = new sidemenuview::ColumnContent([this] { viewModel_->closeSubmenu(); }, nullptr);
    columnContent_ = content;
    auto* column = new QVBoxLayout(content);
    column->setContentsMargins(6, 12, 6, 12);
    column->setSpacing(0);
    auto* header = new sidemenuview::HeaderSlot(content);
    header_ = header;
    // Kept apart so that refresh() can hand it the character's picture.
    avatar_ = header->plain->avatar;
    column->addWidget(header);
    column->addWidget(new sidemenuview::Divider(content));

    const auto& bindings = sidemenuview::bindings();
    struct RowSpec {
        const char* id;
        const char* symbol;
        const char* title;
        std::function<void()> action;
    };
    const std::vector<RowSpec> specs = {
        {"talk", "waveform", "side_menu__talk", [this] { viewModel_->talk(); }},
        {"ask", "message", "side_menu__ask", [this] { viewModel_->ask(); }},
        {"showArea", "pointer.arrow.rays", "side_menu__show_area", [this] { viewModel_->showArea(); }},
        {"sendFile", "paperclip", "side_menu__send_file", [this] { viewModel_->sendFile(); }},
    };
    // The list's order is the order in the column, and the ids are the keys row() looks up later.
    // Only "talk" and "ask" carry a shortcut.
    for (const auto& spec : specs) {
        std::optional<SideMenuShortcutRow> shortcut;
        if (std::string_view(spec.id) == "talk") shortcut = SideMenuShortcutRow::talk(*bindings);
        if (std::string_view(spec.id) == "ask")
            shortcut = SideMenuShortcutRow{std::nullopt, SideMenuShortcutRow::composerKeyParts(*bindings)};
        auto* row = new SideMenuRowButton(spec.symbol, sidemenuview::text(spec.title), shortcut, content);
        row->setAccessibleName(sidemenuview::text(spec.title));
        row->setTransitionSource(inTransition);
        QObject::connect(row, &QAbstractButton::clicked, this, spec.action);
        column->addWidget(row);
        rows_.emplace_back(spec.id, row);
    }
    // Starts without a view model: refresh() supplies one and hides the row as long as there is
    // none.
    telegramRow_ = new SideMenuTelegramRow(nullptr, QString(), [this] {
        viewModel_->closeSubmenu();
        viewModel_->hideMenu();
    }, content);
    telegramRow_->setTransitionSource(inTransition);
    column->addWidget(telegramRow_);
    column->addWidget(new sidemenuview::Divider(content));

    auto* modeRow = new sidemenuview::ViewModeRow(content);
    viewModeRow_ = modeRow;
    modeRow->setAccessibleName(sidemenuview::text("side_menu__view_mode__title"));
    modeRow->setTransitionSource(inTransition);
    modeRow->onHoverChange = [this](bool inside) {
        // Row and submenu keep separate hover fields, and each change is followed by
        // hoverChanged(), so the view model can see the pointer pass from one to the other.
        viewModel_->hoveredRow = inside ? std::optional(SideMenuViewModel::SubmenuID::viewMode) : std::nullopt;
        viewModel_->hoverChanged();
    };
    QObject::connect(modeRow, &QAbstractButton::clicked, this, [this] {
        // A click while the submenu is open leaves it open.
        if (viewModel_->presentedSubmenu()) return;
        if (const auto presenter = viewModel_->submenuPresenter()) presenter->presentSubmenu();
    });
    // Moves of these two rows shift what is measured from them: the mode row's rectangle for the
    // submenu, the Telegram row's for its ring.
    modeRow->installEventFilter(this);
    telegramRow_->installEventFilter(this);
    column->addWidget(modeRow);

    auto* pillBar = new QWidget(content);
    auto* pills = new QHBoxLayout(pillBar);
    pills->setContentsMargins(6, 8, 6, 0);
    pills->setSpacing(6);
    const std::vector<std::pair<const char*, std::function<void()>>> pillSpecs = {
        {"mute", [this] { viewModel_->toggleMute(); }},
        {"camera", [this] { viewModel_->toggleCamera(); }},
        {"screenShare", [this] { viewModel_->toggleScreenShare(); }},
        {"settings",
         [this] {
             openSettings();
         }},
        {"quit",
         [this] {
             if (const auto coordinator = viewModel_->coordinator()) coordinator->quitApplication();
         }},
    };
    for (const auto& [id, action] : pillSpecs) {
        auto* pill = new SideMenuPillButton(pillBar);
        pill->setTransitionSource(inTransition);
        QObject::connect(pill, &QAbstractButton::clicked, this, action);
        // Equal stretch shares the bar's width evenly among the pills.
        pills->addWidget(pill, 1);
        pills_.emplace_back(id, pill);
        pill->installEventFilter(this);
    }
    column->addWidget(pillBar);

    auto* glass = ui::glassBackground(content, SideMenuChrome::panelShape, this);
    glass->setFixedWidth(static_cast<int>(sidemenulayout::mainColumnWidth));
    glass->setObjectName("sideMenu");
    mainColumn_ = glass;

    // Children of the column but not in its layout: placeRings() sets their geometry in the
    // column's coordinates, so they take no room from the controls.
    cameraRing_ = new sidemenuview::NudgeRing(true, content);
    messengerRing_ = new sidemenuview::NudgeRing(false, content);
    if (kit_.nudge.makeCard) {
        // Needs the pills and the Telegram row made above, as each popover watches its control
        // from the start.
        cameraNudge_ = std::make_unique<OnboardingMenuNudgePopover>(pill("camera"), "camera", kit_.nudge);
        messengerNudge_ = std::make_unique<OnboardingMenuNudgePopover>(telegramRow_, "messenger", kit_.nudge);
    }

    // A sibling of the main column with no layout around the two, so they can overlap; layOut()
    // gives both their places.
    submenu_ = new SideMenuViewModeSubmenu(currentMode(), [this](wm::ViewMode mode) { choose(mode); }, this);
    submenu_->setTransitionSource(inTransition);
    submenu_->onHoverChange = [this](bool inside) {
        viewModel_->hoveredSubmenu = inside ? std::optional(SideMenuViewModel::SubmenuID::viewMode) : std::nullopt;
        viewModel_->hoverChanged();
    };
    submenu_->installEventFilter(this);
    submenu_->hide();
}

void SideMenuView::followViewMode() {
    // Dropping the old watch removes its observer first, so a second call doesn't leave two.
    viewModeWatch_.reset();
    const auto coordinator = viewModel_->coordinator();
    if (!coordinator) return;
    const auto surface = coordinator->surface<wm::ViewModeSurface>();
    if (!surface) return;
    QPointer<SideMenuView> guard(this);
    const auto token = surface->addObserver([guard] {
        if (guard) guard->refresh();
    });
    std::weak_ptr<wm::ViewModeSurface> weak = surface;
    // Used only for its deleter, which a shared_ptr runs on the last release even for a null
    // pointer. The observer thus goes with the member, and the weak reference doesn't keep the
    // surface alive.
    viewModeWatch_ = std::shared_ptr<void>(nullptr, [weak, token](void*) {
        if (const auto held = weak.lock()) held->removeObserver(token);
    });
}

wm::ViewMode SideMenuView::currentMode() const {
    const auto coordinator = viewModel_->coordinator();
    // Without a coordinator the menu shows transparent as the mode.
    if (!coordinator) return wm::ViewMode::transparent;
    return coordinator->requireSurface<wm::ViewModeSurface>()->currentMode();
}

void SideMenuView::choose(wm::ViewMode mode) {
    // A mode change closes the menu, this view with it (later, by the panel).
    const auto viewModel = viewModel_;
    if (const auto coordinator = viewModel->coordinator()) {
        const auto surface = coordinator->requireSurface<wm::ViewModeSurface>();
        // Choosing the current mode, or one that shares its hotkey, changes nothing and just
        // closes the submenu.
        if (!wm::sharesHotkey(surface->currentMode(), mode)) surface->setMode(mode, analytics::AnalyticsInteractionSource::sideMenu);
    }
    viewModel->closeSubmenu();
}

// The view-mode row is a member of its own and not in rows_, hence the fallback. An unknown id
// gives null, while refresh() uses the results unchecked, so its ids have to match those in
// build().
SideMenuRowButton* SideMenuView::row(const std::string& id) const {
    for (const auto& [name, row] : rows_)
        if (name == id) return row;
    return id == "viewMode" ? viewModeRow_ : nullptr;
}

SideMenuPillButton* SideMenuView::pill(const std::string& id) const {
    for (const auto& [name, pill] : pills_)
        if (name == id) return pill;
    return nullptr;
}

// Pushes the whole state each time instead of tracking what changed. The setters for name,
// shortcut, mode and look return early on equal values, so repeated calls don't repaint those
// parts.
void SideMenuView::refresh() {
    const auto& vm = *viewModel_;
    auto* header = static_cast<sidemenuview::HeaderSlot*>(header_)->plain;
    header->setName(QString::fromStdString(vm.characterName()));
    const auto& media = vm.characterArt().media;
    avatar_->setURL(media ? media->avatar : std::nullopt);

    const auto& bindings = sidemenuview::bindings();
    row("talk")->setShortcut(SideMenuShortcutRow::talk(*bindings));
    row("ask")->setShortcut(SideMenuShortcutRow{std::nullopt, SideMenuShortcutRow::composerKeyParts(*bindings)});

    // The view model is set before the row is made visible, because showing it starts the
    // observation of the one it holds.
    telegramRow_->setViewModel(vm.telegram());
    telegramRow_->setCharacterName(QString::fromStdString(vm.characterName()));
    telegramRow_->setVisible(vm.telegram() != nullptr);

    const auto mode = currentMode();
    static_cast<sidemenuview::ViewModeRow*>(viewModeRow_)->setMode(mode);
    // The row keeps its highlight while the submenu is open, even with the pointer over the
    // submenu.
    viewModeRow_->setHighlighted(vm.presentedSubmenu().has_value());
    submenu_->setSelected(mode);

    pill("mute")->setLook(mutePillLook(vm.isMuted()));
    pill("camera")->setLook(cameraPillLook(vm.isCameraActive()));
    pill("screenShare")->setLook(screenSharePillLook(vm.screenShareStatus()));
    pill("settings")->setLook(settingsPillLook());
    pill("quit")->setLook(quitPillLook());

    // Pointer input waits while the submenu opens or closes.
    const bool transition = vm.isInSubmenuTransition();
    // Covers a column with all its children, so clicks are held off too; the transition closures
    // only make the controls ignore entries and exits.
    mainColumn_->setAttribute(Qt::WA_TransparentForMouseEvents, transition);
    submenu_->setAttribute(Qt::WA_TransparentForMouseEvents, transition);

    const bool submenuShown = vm.presentedSubmenu().has_value();
    if (submenu_->isVisible() != submenuShown) submenu_->setVisible(submenuShown);
    // Header, visibility and row heights all feed the size hints, so the layout comes last. It
    // also places the rings again once the controls have their final positions.
    updateDiaryHeader();
    updateRings();
    layOut();
}

void SideMenuView::updateDiaryHeader() {
    const auto& vm = *viewModel_;
    const auto& model = vm.diaryStatusModel();
    // Without a model there is no header, so this is false at each refresh and the slot is simply
    // told again to show the plain one.
    const bool current = diaryHeader_ && model == diaryHeaderModel_ && vm.characterName() == diaryHeaderName_ &&
                         vm.characterArt() == diaryHeaderArt_;
    auto* slot = static_cast<sidemenuview::HeaderSlot*>(header_);
    if (!current) {
        // The header shows the name and art it was made with: a change makes a new one.
        if (diaryHeader_) {
            // Hidden at once but deleted later, because the refresh may have been set off by a
            // click on this very header.
            diaryHeader_->hide();
            diaryHeader_->deleteLater();
            diaryHeader_ = nullptr;
        }
        diaryHeaderModel_ = model;
        diaryHeaderName_ = vm.characterName();
        diaryHeaderArt_ = vm.characterArt();
        if (model) {
            // The parent is the column, as for the slot, since HeaderSlot::place() sets the
            // geometry in that parent's coordinates.
            diaryHeader_ = new ui::DiarySideMenuHeader(diaryHeaderName_, diaryHeaderArt_, model, 6, [this] { openDiary(); },
                                                       columnContent_);
            diaryHeader_->setRowStyle(SideMenuChrome::paintRowBackground, -sidemenuview::HeaderSlot::kReach);
            diaryHeader_->show();
        }
        slot->setDiary(diaryHeader_);
    }
    if (!diaryHeader_) {
        // With the header gone its refresh is cancelled and the character forgotten, so a later
        // header starts from scratch.
        if (diaryRefresh_) diaryRefresh_->cancel();
        diaryRefresh_.reset();
        diaryRefreshCharacter_.reset();
        return;
    }
    // A new header, or another character: the refresh starts again.
    const auto& composition = vm.composition();
    std::optional<std::string> character;
    if (composition && composition->mainViewModel) character = composition->mainViewModel->character().id;
    // The handle stays set after the task has finished, so a completed refresh isn't repeated for
    // the same header and character.
    if (current && diaryRefresh_ && character == diaryRefreshCharacter_) return;
    diaryRefreshCharacter_ = std::move(character);
    restartDiaryRefresh();
}

void SideMenuView::restartDiaryRefresh() {
    if (diaryRefresh_) diaryRefresh_->cancel();
    // The lambda is called right here and takes parameters instead of captures: a coroutine copies
    // its parameters into its own frame, while captures would die with the temporary lambda at the
    // end of this statement.
    diaryRefresh_ = ck::spawn(
        ck::mainExecutor(),
        [](std::shared_ptr<ui::DiaryStatusModel> model, std::optional<std::string> character) -> ck::Task<void> {
            // Without a conversation there is no character to refresh.
            if (!character) co_return;
            co_await model->refreshSummary(std::move(*character));
        }(diaryHeaderModel_, diaryRefreshCharacter_),
        {.name = "SideMenuView.diaryRefresh", .priority = ck::TaskPriority::userInitiated});
}

void SideMenuView::openDiary() {
    viewModel_->closeSubmenu();
    // Without a coordinator only the submenu closes and the menu stays open.
    const auto coordinator = viewModel_->coordinator();
    if (!coordinator) return;
    // The menu closes first; this view goes later, with its panel.
    const auto windows = kit_.windows;
    viewModel_->hideMenu();
    const auto diary = coordinator->surface<wm::CharacterDiarySurface>();
    // By now the menu is closed in any case; if the diary isn't available, no window follows. From
    // hideMenu() on only local copies are used.
    if (!diary || !diary->isDiaryAvailable()) return;
    if (const auto held = windows.lock()) held->open(wm::AppWindowID::diary);
}

void SideMenuView::openSettings() {
    viewModel_->closeSubmenu();
    // Copied before hideMenu() for the same reason as in openDiary(). If the windows are gone by
    // then, the menu just closes.
    const auto windows = kit_.windows;
    viewModel_->hideMenu();
    if (const auto held = windows.lock()) held->open(wm::AppWindowID::settings);
}

void SideMenuView::updateRings() {
    // Asked once and kept, so rings and cards go by the same answer, and placeRings() can run
    // again later without asking anew.
    requestedNudge_ = kit_.nudge.requestedTarget ? kit_.nudge.requestedTarget() : std::nullopt;
    placeRings();
    if (cameraNudge_) cameraNudge_->update(requestedNudge_);
    // Without a Telegram view model its row is hidden, so its card gets no request either.
    if (messengerNudge_) messengerNudge_->update(viewModel_->telegram() ? requestedNudge_ : std::nullopt);
}

void SideMenuView::placeRings() {
    auto place = [&](QWidget* ring, QWidget* control, const char* target) {
        // Visibility is judged relative to the column, so a ring is already in place before the
        // panel itself is on screen.
        const bool shown = requestedNudge_ && *requestedNudge_ == target && control && control->isVisibleTo(columnContent_);
        ring->setVisible(shown);
        if (shown) {
            // mapTo() is needed because the camera pill sits in the pill bar, not directly in the
            // column. A control 36 high gets a ring widget 42 high.
            ring->setGeometry(QRect(control->mapTo(columnContent_, QPoint(0, 0)), control->size()).adjusted(-3, -3, 3, 3));
            ring->raise();
        }
    };
    place(cameraRing_, pill("camera"), "camera");
    place(messengerRing_, telegramRow_, "messenger");
}

QSize SideMenuView::sizeHint() const {
    const QSize main = mainColumn_->sizeHint();
    const auto& open = viewModel_->presentedSubmenu();
    if (!open) return {static_cast<int>(sidemenulayout::mainColumnWidth), main.height()};
    const QSize sub = submenu_->sizeHint();
    // The submenu overlaps the column by 8: a column of 220 and a submenu of 198, for instance,
    // make 410. layOut() uses the same overlap, and the two have to stay equal.
    const int width = static_cast<int>(sidemenulayout::mainColumnWidth) + sub.width() - 8;
    // Rounded up here but to the nearest in layOut(), so the submenu's lower edge isn't cut off: a
    // padding of 10.3 places it at 10 and reserves 11.
    const int height = std::max(main.height(), static_cast<int>(std::ceil(submenuTopPadding())) + sub.height());
    return {width, height};
}

// Combines the mode row's top from the last layout, the submenu's last measured height and the
// room below the panel on the screen.
double SideMenuView::submenuTopPadding() const {
    return sidemenu::submenuTopPadding(viewModeRowRect_.top(), submenuColumnHeight_, viewModel_->screenRoomBelowPanelTop());
}

void SideMenuView::layOut() {
    // The resize() below comes back through resizeEvent(); the flag ends that inner call.
    if (layingOut_) return;
    layingOut_ = true;
    // Tells the layout around this view that its size hint may have changed, which is how the
    // panel grows and shrinks along.
    updateGeometry();
    const QSize main = mainColumn_->sizeHint();
    const auto& open = viewModel_->presentedSubmenu();
    const int columnWidth = static_cast<int>(sidemenulayout::mainColumnWidth);
    int mainX = 0;
    if (open) {
        const QSize sub = submenu_->sizeHint();
        const int top = static_cast<int>(std::round(submenuTopPadding()));
        // On the left the submenu starts at 0 and pushes the column over: a submenu of 198 puts it
        // at 190. On the right the column stays at 0.
        if (open->placement == SubmenuPlacement::left) {
            submenu_->setGeometry(0, top, sub.width(), sub.height());
            mainX = sub.width() - 8;
        } else {
            submenu_->setGeometry(columnWidth - 8, top, sub.width(), sub.height());
        }
        // The two overlap, so the submenu has to be on top.
        submenu_->raise();
    }
    mainColumn_->setGeometry(mainX, 0, columnWidth, main.height());
    // Measured after the column has its place, since the mapping passes through it. The submenu
    // was placed with the rectangle known before; when the row moves within its column,
    // eventFilter() queues another pass that uses the new one.
    const QRect rowRect(viewModeRow_->mapTo(this, QPoint(0, 0)), viewModeRow_->size());
    if (rowRect != viewModeRowRect_ && viewModeRow_->isVisibleTo(this)) viewModeRowRect_ = rowRect;
    resize(sizeHint());
    layingOut_ = false;
    // Only now do the controls have the geometry the rings are drawn around. onLayout comes last,
    // so the owner reads the final shape.
    placeRings();
    if (onLayout) onLayout();
}

QRegion SideMenuView::shapeRegion() const {
    QPainterPath path = SideMenuChrome::panelShape(QRectF(mainColumn_->geometry()));
    // United instead of just added: with the default odd-even fill, two overlapping outlines would
    // leave a hole in the 8-point overlap.
    if (submenu_->isVisible()) path = path.united(SideMenuChrome::panelShape(QRectF(submenu_->geometry())));
    return QRegion(path.toFillPolygon().toPolygon());
}

void SideMenuView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // A size given from outside is answered with a full pass, which brings the view back to its
    // size hint.
    layOut();
}

bool SideMenuView::eventFilter(QObject* watched, QEvent* event) {
    if (watched == submenu_ && event->type() == QEvent::Resize) {
        // Measured once laid out; kept for the next opening.
        const double measured = submenu_->height();
        // An unchanged height ends the cycle of measuring and laying out; a height of 0 is no
        // measurement and is dropped.
        if (measured > 0 && measured != submenuColumnHeight_) {
            submenuColumnHeight_ = measured;
            // Queued, because this Resize can come from inside layOut(), where a direct call would
            // be turned away by its flag.
            QMetaObject::invokeMethod(this, [this] { layOut(); }, Qt::QueuedConnection);
        }
    }
    if (watched == viewModeRow_ && (event->type() == QEvent::Move || event->type() == QEvent::Resize)) {
        QMetaObject::invokeMethod(this, [this] { layOut(); }, Qt::QueuedConnection);
    }
    if ((watched == telegramRow_ || watched == pill("camera")) &&
        (event->type() == QEvent::Move || event->type() == QEvent::Resize)) {
        QMetaObject::invokeMethod(this, [this] { placeRings(); }, Qt::QueuedConnection);
    }
    // The filter only watches; the base returns false, and the events go on to their widgets.
    return QWidget::eventFilter(watched, event);
}

// True as soon as the ring is set to show within the column, even if the panel isn't on screen
// yet. An unknown target gives false.
bool SideMenuView::showsNudgeRing(const std::string& target) const {
    const QWidget* ring = target == "camera" ? cameraRing_ : target == "messenger" ? messengerRing_ : nullptr;
    return ring && ring->isVisibleTo(columnContent_);
}

// The view keeps ownership. The result is null for an unknown target, and for both known ones when
// the kit has no makeCard.
OnboardingMenuNudgePopover* SideMenuView::nudgePopover(const std::string& target) const {
    if (target == "camera") return cameraNudge_.get();
    if (target == "messenger") return messengerNudge_.get();
    return nullptr;
}

}  // namespace lumora::sidemenu
