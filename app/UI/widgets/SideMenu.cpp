/*
 * Shows a list of action rows in a floating panel beside a control. SideMenu watches the control
 * through an event filter and hands the binding's value and the control's hiding to the presenter,
 * which works through Host to open, refill, fade and close panels. A clicked row runs its action
 * and then the dismiss action that Host put on the content. Host holds the shared state: the items
 * for the next fill, the one panel in `shown`, and the panels on their way out in `fading`. A
 * panel reaches closePanel only by way of fadeOutPanel.
 */
#include "UI/widgets/SideMenu.h"

#include <QEnterEvent>
#include <QFontMetricsF>
#include <QtMath>
#include <QEvent>
#include <QPainter>
#include <QVBoxLayout>

#include <chrono>
#include <deque>

#include "ConcurrencyKit/MainThread.h"
#include "UI/Palette.h"
#include "UI/widgets/Colors.h"
#include "UI/widgets/CameraSurface.h"
#include "UI/widgets/GlowBackgrounds.h"
#include "UIComponents/widgets/Environment.h"
#include "UIComponents/widgets/KeyChips.h"
#include "UIComponents/widgets/PointerMonitors.h"
#include "UIComponents/widgets/ScreenCoordinates.h"
#include "UIComponents/widgets/Shapes.h"
#include "UIComponents/widgets/SystemFont.h"
#include "UIComponents/widgets/WindowFade.h"

namespace lumora::ui {
namespace sidemenu {

namespace uic = uicomponents;

constexpr int rowHeight = 36;
constexpr int sideMargin = 6;
constexpr int iconSide = 24;
constexpr int spacing = 8;
constexpr qreal fontSize = 13;
constexpr qreal gap = 6;

// The gap lies on one axis only: {0, 6} for the top and bottom edges, {6, 0} for the others. It is
// positive for both edges of a pair, so the direction is not chosen here.
uic::Point offsetFor(uic::PanelEdge edge) {
    return edge == uic::PanelEdge::top || edge == uic::PanelEdge::bottom ? uic::Point{0, gap} : uic::Point{gap, 0};
}

// Keeps the fraction, since the fades take seconds as a double: 250 ms becomes 0.25.
double seconds(concurrencykit::Clock::Duration duration) {
    return std::chrono::duration_cast<std::chrono::duration<double>>(duration).count();
}

// A symbol is drawn in a 13 px square about the frame's centre, the size of the title's font,
// while both kinds of image fill the whole frame. For a frame at (6, 6) of 24 x 24 the centre is
// (18, 18) and the square starts at (11.5, 11.5). Only a ready QImage ignores the tint.
void drawIcon(QPainter& painter, const SideMenuItem::Icon& icon, const QRectF& frame, const QColor& tint) {
    if (const auto* image = std::get_if<QImage>(&icon)) {
        painter.drawImage(frame, *image);
        return;
    }
    const QRectF square(frame.center() - QPointF(fontSize / 2, fontSize / 2), QSizeF(fontSize, fontSize));
    if (const auto* symbol = std::get_if<uic::SystemSymbol>(&icon)) {
        uic::drawMetaImage(painter, *symbol, square, tint);
    } else {
        uic::drawMetaImage(painter, std::get<uic::BundledImage>(icon), frame, tint);
    }
}

}  // namespace sidemenu

SideMenuItemRow::SideMenuItemRow(SideMenuItem item, QWidget* parent) : QAbstractButton(parent), item_(std::move(item)) {
    setObjectName(QString::fromStdString("sidemenu.row." + item_.id));
    setFixedHeight(sidemenu::rowHeight);
    // A disabled button emits no clicked signal, so neither the action nor the dismissal below can
    // run for it.
    setEnabled(item_.isEnabled);
    setFont(uicomponents::systemFont(sidemenu::fontSize));
    setAccessibleName(QString::fromStdString(item_.title));
    if (item_.keyBinding && !item_.keyBinding->parts.empty()) {
        auto* chips = new uicomponents::KeyBindingChips(item_.keyBinding->parts, this);
        // sizeHint, titleFrame and paintEvent find the chips by this name, and a row without a key
        // binding has no such child. The name has to change in all of them together.
        chips->setObjectName(QStringLiteral("sidemenu.chips"));
        // Without this the chips would take the press themselves and the row would not be clicked
        // there.
        chips->setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    connect(this, &QAbstractButton::clicked, this, [this] {
        // The action first, then the menu closes through its binding.
        if (item_.action) item_.action();
        uicomponents::dismissPopover(this)();
    });
}

// The fixed part is 2 * 6 + 24 + 8 = 44, so a title 70.2 wide gives 44 + 71 = 115. Chips add their
// own width and another 8.
QSize SideMenuItemRow::sizeHint() const {
    // The exact advance, rounded up: a width rounded down elides the last letter.
    int width = 2 * sidemenu::sideMargin + sidemenu::iconSide + sidemenu::spacing +
                qCeil(QFontMetricsF(font()).horizontalAdvance(QString::fromStdString(item_.title)));
    if (auto* chips = static_cast<uicomponents::KeyBindingChips*>(findChild<QWidget*>(QStringLiteral("sidemenu.chips")))) width += sidemenu::spacing + chips->sizeHint().width();
    return {width, sidemenu::rowHeight};
}

// Must reserve the same room as sizeHint, or a row at its hinted width would elide its title. In a
// row 200 wide with chips of 40, the title runs from 38 to 200 - 6 - 48 = 146. A row too narrow
// for both gets a width of 0, not a negative one.
QRectF SideMenuItemRow::titleFrame() const {
    qreal right = width() - sidemenu::sideMargin;
    if (auto* chips = findChild<QWidget*>(QStringLiteral("sidemenu.chips"))) right -= chips->sizeHint().width() + sidemenu::spacing;
    const qreal left = sidemenu::sideMargin + sidemenu::iconSide + sidemenu::spacing;
    return {left, 0, std::max<qreal>(0, right - left), qreal(height())};
}

QString SideMenuItemRow::shownTitle() const {
    return QFontMetricsF(font()).elidedText(QString::fromStdString(item_.title), Qt::ElideRight, titleFrame().width());
}

void SideMenuItemRow::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void SideMenuItemRow::leaveEvent(QEvent* event) {
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void SideMenuItemRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    if (hovered_ && isEnabled()) {
        QColor fill = qColor(Color::Label::primary);
        fill.setAlphaF(0.06F);
        painter.fillPath(uicomponents::roundedRectangle(bounds, 8), fill);
    }
    QColor ink = qColor(Color::Label::primary);
    ink.setAlphaF(isEnabled() ? 1.0F : 0.4F);
    // The plain style's only feedback: a pressed label dims.
    if (isDown()) painter.setOpacity(0.6);
    const QRectF icon(sidemenu::sideMargin, (height() - sidemenu::iconSide) / 2.0, sidemenu::iconSide, sidemenu::iconSide);
    sidemenu::drawIcon(painter, item_.icon, icon, ink);
    if (auto* chips = findChild<QWidget*>(QStringLiteral("sidemenu.chips"))) {
        const QSize size = chips->sizeHint();
        // The chips are in no layout, so they are placed here, against the right margin and
        // centred in height. titleFrame reads their size hint and not this geometry, so it is
        // right before the first paint too.
        chips->setGeometry(QRect(QPoint(width() - sidemenu::sideMargin - size.width(), (height() - size.height()) / 2), size));
    }
    painter.setPen(ink);
    painter.setFont(font());
    painter.drawText(titleFrame(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, shownTitle());
}

SideMenuItemsContent::SideMenuItemsContent(std::vector<SideMenuItem> items, QWidget* parent) : QWidget(parent) {
    // Host finds the content in its panel by this name, to replace it or to size it.
    setObjectName(QStringLiteral("sidemenu.content"));
    auto* list = new QWidget;
    auto* layout = new QVBoxLayout(list);
    layout->setContentsMargins(sidemenu::sideMargin, 12, sidemenu::sideMargin, 12);
    layout->setSpacing(0);
    for (SideMenuItem& item : items) layout->addWidget(new SideMenuItemRow(std::move(item)));
    auto* surface = containerBackground(list, [](const QRectF& r) { return uicomponents::roundedRectangle(r, 16); }, this);
    auto* outer = new QVBoxLayout(this);
    outer->setContentsMargins(0, 0, 0, 0);
    outer->addWidget(surface);
}

std::vector<SideMenuItemRow*> SideMenuItemsContent::rows() const {
    // The rows by name: without a meta-object of their own, a cast would take any button.
    std::vector<SideMenuItemRow*> rows;
    for (QAbstractButton* button : findChildren<QAbstractButton*>()) {
        if (button->objectName().startsWith(QLatin1String("sidemenu.row."))) rows.push_back(static_cast<SideMenuItemRow*>(button));
    }
    return rows;
}

SideMenuPanel::SideMenuPanel() : FloatingPanel(true) {
    setObjectName(QStringLiteral("lumora-side-menu-panel"));
    setWindowTitle(QStringLiteral("excluded"));
}

// The presenter's panel: the Qt side of SideMenuPanelHost.
struct SideMenu::Host final : SideMenuPanelHost {
    QPointer<QWidget> control;
    std::vector<SideMenuItem> items;
    SideMenuOptions options;
    QPointer<SideMenuPanel> shown;
    std::deque<QPointer<SideMenuPanel>> fading;
    std::function<void()> placed;

    bool anchorPlaced() override { return uicomponents::anchorGeometry(control) && control->isVisible(); }

    // Holds one callback: a later one takes the place of an earlier one that has not run.
    void whenAnchorPlaced(std::function<void()> then) override { placed = std::move(then); }

    void anchorShown() {
        if (!placed || !anchorPlaced()) return;
        // The slot is emptied before the call, so the callback runs once and may register a new
        // one without losing it.
        auto then = std::exchange(placed, nullptr);
        then();
    }

    void fill(SideMenuPanel* panel, uicomponents::DismissPopoverAction dismiss) {
        // Deleted at once and not later: two children of the same name would otherwise exist for a
        // while, and the lookups after fill could return the old one. Deleting null does nothing,
        // which is the case for a new panel.
        delete panel->findChild<QWidget*>(QStringLiteral("sidemenu.content"), Qt::FindDirectChildrenOnly);
        // The items are copied, so they stay here for the next fill.
        auto* content = new SideMenuItemsContent(items, panel);
        uicomponents::setDismissPopover(content, std::move(dismiss));
        // Qt does not show a child that is added to a parent already visible, as happens on a
        // refresh.
        content->show();
        return;
    }

    void openPanel(uicomponents::DismissPopoverAction dismiss) override {
        auto* panel = new SideMenuPanel;
        fill(panel, std::move(dismiss));
        auto* content = panel->findChild<QWidget*>(QStringLiteral("sidemenu.content"), Qt::FindDirectChildrenOnly);
        // An empty size hint still gives a panel of 1 x 1.
        const QSize size = content->sizeHint().expandedTo(QSize(1, 1));
        panel->resize(size);
        content->setGeometry(QRect(QPoint(0, 0), size));
        panel->setVisibleShape(uicomponents::roundedRectangle(QRectF(panel->rect()), 16));
        // The place is computed once; afterwards the panel follows its parent.
        if (const auto geometry = uicomponents::anchorGeometry(control)) {
            const auto resolved = uicomponents::PanelPositionController::resolve(
                geometry->anchorRect, {options.edge, options.alignment}, {double(size.width()), double(size.height())},
                sidemenu::offsetFor(options.edge), geometry->visibleFrame);
            panel->setFrameOrigin(resolved.origin);
        }
        panel->attachToWindow(control->window());
        // Transparent before it is ordered in, so the panel does not flash at full strength before
        // the fade starts.
        uicomponents::setWindowAlpha(panel, 0);
        uicomponents::orderWindowFront(panel);
        panel->activateWindow();
        uicomponents::fadeIn(panel, 0, sidemenu::seconds(kSideMenuFadeIn), {}, options.clock);
        shown = panel;
    }

    // The panel keeps the size and the place it got in openPanel; the new content is fitted to it.
    void refreshContent(uicomponents::DismissPopoverAction dismiss) override {
        if (!shown) return;
        fill(shown, std::move(dismiss));
        if (auto* content = shown->findChild<QWidget*>(QStringLiteral("sidemenu.content"), Qt::FindDirectChildrenOnly)) {
            content->setGeometry(shown->rect());
        }
    }

    // Clearing `shown` lets a new panel open while this one still fades; from here on panel()
    // returns null.
    void fadeOutPanel(concurrencykit::Clock::Duration fade) override {
        if (!shown) return;
        uicomponents::fadeOut(shown, 0, sidemenu::seconds(fade), {}, options.clock);
        fading.push_back(shown);
        shown.clear();
    }

    // Removes one panel for each call, the one that began to fade first. A panel already destroyed
    // still uses up its entry, so that later calls stay matched to their own panels.
    void closePanel() override {
        if (fading.empty()) return;
        QPointer<SideMenuPanel> panel = fading.front();
        fading.pop_front();
        if (!panel) return;
        panel->detachFromWindow();
        uicomponents::orderWindowOut(panel);
        panel->deleteLater();
    }

    std::array<uicomponents::MonitorToken, 2> monitorClicks(std::function<void(bool)> local, std::function<void()> global) override {
        // Points at the member and not at the panel, so each press is compared with the panel
        // shown at that moment. The monitor must therefore not outlive this host. The null test
        // keeps a press on no window from matching when no panel is shown.
        QPointer<SideMenuPanel>* current = &shown;
        return {uicomponents::monitorLocalPresses([local, current](QWidget* window) {
                    local(window != nullptr && window == current->data());
                }),
                uicomponents::monitorGlobalPresses(std::move(global))};
    }
};

SideMenu::SideMenu(QWidget* control, uicomponents::Binding<bool> isPresented, std::vector<SideMenuItem> items,
                   SideMenuOptions options)
    : QObject(control), isPresented_(isPresented), host_(std::make_shared<Host>()) {
    concurrencykit::assertMainThread();
    setObjectName(QStringLiteral("lumora-side-menu"));
    host_->control = control;
    host_->items = std::move(items);
    host_->options = options;
    // The host is filled first, because the presenter works through it. The binding is copied into
    // the member above and only then moved from.
    presenter_ = SideMenuPresenter::make(host_, std::move(isPresented), {nullptr, options.clock});
    control->installEventFilter(this);
    // A binding that is already true reaches the presenter at once, with no change to wait for.
    refresh();
}

SideMenu::~SideMenu() { presenter_->anchorRemoved(); }

// Only stores the items: a panel already open keeps its old rows until it is filled again.
void SideMenu::setItems(std::vector<SideMenuItem> items) { host_->items = std::move(items); }

// A binding without a getter counts as false.
void SideMenu::refresh() { presenter_->update(isPresented_.get && isPresented_.get()); }

SideMenuPanel* SideMenu::panel() const { return host_->shown.data(); }

// Show releases the callback that waits for the control to be placed, and Hide is treated like the
// control's removal. The events are only observed and still reach the control.
bool SideMenu::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parent()) {
        if (event->type() == QEvent::Show) host_->anchorShown();
        if (event->type() == QEvent::Hide) presenter_->anchorRemoved();
    }
    return QObject::eventFilter(watched, event);
}

SideMenu* sideMenu(QWidget* control, uicomponents::Binding<bool> isPresented, std::vector<SideMenuItem> items,
                   SideMenuOptions options) {
    return new SideMenu(control, std::move(isPresented), std::move(items), std::move(options));
}

}  // namespace lumora::ui
