/*
 * Builds the foot of the settings sidebar and wires its buttons to the clipboard, the link opener
 * and the view model. A change in one of three remote values runs rebuild(), which works out the
 * content again and replaces the action area at the top if it differs; the links and the debug row
 * below are built once. A copy writes the clipboard and then starts a CopyBadge, whose observer
 * places a floating label. That label moves into the parent widget so that it can stick out past
 * its owner, so the owner has to hide and delete it by hand. Observer callbacks hold a bare
 * `this`, so destructors remove them.
 */
#include "Settings/widgets/SettingsSidebarFooter.h"

#include <QApplication>
#include <QClipboard>
#include <QEnterEvent>
#include <QHBoxLayout>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>

#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "Core/App/LinkOpener.h"
#include "FernhollowLogger/Logger.h"
#include "RemoteConfig/FeatureConfigKeys.h"
#include "Settings/SettingsStrings.h"
#include "Settings/SettingsViewModel.h"
#include "Settings/widgets/SettingsRowKit.h"
#include "MainSession/ProductLinks.h"
#include "UI/Palette.h"
#include "UI/widgets/Colors.h"
#include "UI/widgets/ImageAssets.h"
#include "UIComponents/widgets/SymbolSet.h"
#include "UIComponents/widgets/SystemFont.h"
#include "UIComponents/widgets/TooltipKit.h"
#include "Workspace/Workspace.h"

namespace lumora::settings {

namespace ck = concurrencykit;
namespace uic = uicomponents;
using ui::Color;
using ui::qColor;

namespace footer {

// An image of the application's set drawn in one colour (a template image).
QImage templateImage(const QString& name, QSizeF size, qreal scale, const QColor& tint) {
    QImage image = ui::imageAsset(name, size, scale);
    QPainter painter(&image);
    // SourceIn keeps the alpha already in the image and takes the colour from the fill, so filling
    // the whole rectangle tints the shape and leaves the transparent parts transparent.
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), tint);
    return image;
}

// The image fitted into `box` with its aspect ratio kept.
void drawTemplateImage(QPainter& painter, const QString& name, const QRectF& box, const QColor& tint, qreal scale) {
    QSizeF natural = ui::imageAssetSize(name);
    // An image without a usable size is treated as having the shape of the box, so it fills it.
    if (natural.isEmpty()) natural = box.size();
    // A 24 x 12 image in a 20 x 20 box becomes 20 x 10, and the target below then starts 5 under
    // the top of the box. The image is requested at this fitted size and the screen's scale, so
    // drawing it needs little or no resampling.
    const QSizeF fitted = natural.scaled(box.size(), Qt::KeepAspectRatio);
    const QRectF target(box.center().x() - fitted.width() / 2, box.center().y() - fitted.height() / 2, fitted.width(),
                        fitted.height());
    painter.drawImage(target, templateImage(name, fitted, scale, tint));
}

// The "copied" capsule, hidden until a copy; it takes no clicks.
QLabel* copiedBadge(QWidget* parent) {
    auto* label = new QLabel(rowkit::text("settings__debug_info__copied"), parent);
    label->setFont(uic::systemFont(11, QFont::Medium));
    label->setAttribute(Qt::WA_TransparentForMouseEvents);
    label->setContentsMargins(8, 4, 8, 4);
    const QColor capsule = qColor(Color::Background::base);
    // The corner radius is half the hinted height, which makes the ends round: a label 22 high
    // gets 11. The font and the margins have to be set before this, because the hint depends on
    // both.
    label->setStyleSheet(QStringLiteral("QLabel { color: %1; background: rgba(%2, %3, %4, 0.85); border-radius: %5px; }")
                             .arg(qColor(Color::Label::primary).name())
                             .arg(capsule.red())
                             .arg(capsule.green())
                             .arg(capsule.blue())
                             .arg((label->sizeHint().height()) / 2));
    label->hide();
    return label;
}

// The badge at `at` (its size in, its place in the anchor's coordinates
// out), in `host`, a widget around the anchor wide enough that a lift past
// the anchor's edge is not clipped.
void placeCopiedBadge(QLabel* badge, QWidget* host, QWidget* anchor, bool shown, const std::function<QPoint(QSize)>& at) {
    // The labels are held in QPointers and may be gone already, in which case there is nothing to
    // place.
    if (!badge || !anchor || !host) return;
    // setParent() hides a widget, so the visibility is set again further down, after the move.
    if (badge->parentWidget() != host) badge->setParent(host);
    // The size has to be settled first, since `at` works out the position from it.
    badge->adjustSize();
    // mapTo() needs `host` to be an ancestor of the anchor, or the anchor itself.
    badge->move(anchor->mapTo(host, QPoint()) + at(badge->size()));
    badge->setVisible(shown);
    badge->raise();
}

// The clipboard holds `text` as plain text and nothing else.
void copyAlone(const QString& text) {
    QClipboard* clipboard = QApplication::clipboard();
    clipboard->clear();
    clipboard->setText(text);
}

// The opener and the URL are taken by value so that the coroutine owns them across the suspension,
// even if the footer is destroyed meanwhile. A failure ends here as a logged warning; the user is
// shown nothing.
ck::Task<void> openLink(std::shared_ptr<core::LinkOpening> opener, std::string url) {
    try {
        co_await opener->open(url);
    } catch (const std::exception& error) {
        fernhollowlogger::Logger("fernhollow-settings.footer").warning([&] { return "link not opened: " + std::string(error.what()); });
    }
}

}  // namespace footer

// MARK: Action label

SettingsSidebarActionLabel::SettingsSidebarActionLabel(QString icon, QColor iconTint, bool usesAssetIcon, QWidget* parent)
    : QAbstractButton(parent), icon_(std::move(icon)), tint_(iconTint), asset_(usesAssetIcon) {
    setFixedSize(24, 36);
    setCursor(Qt::PointingHandCursor);
}

void SettingsSidebarActionLabel::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // Set before drawing, so the whole icon dims while the button is pressed.
    if (isDown()) painter.setOpacity(0.7);
    // Both kinds are centred in the 24 x 36 frame: the 20 square image starts at (2, 8) and the 16
    // square symbol at (4, 10).
    if (asset_) {
        footer::drawTemplateImage(painter, icon_, QRectF((width() - 20) / 2.0, (height() - 20) / 2.0, 20, 20), tint_,
                                  devicePixelRatioF());
    } else {
        uic::drawSymbol(painter, icon_, QRectF((width() - 16) / 2.0, (height() - 16) / 2.0, 16, 16), tint_);
    }
}

// MARK: Legal links

SettingsLegalLink::SettingsLegalLink(QString title, std::string destination, std::function<void(std::string)> open,
                                     QWidget* parent)
    : QAbstractButton(parent), destination_(std::move(destination)) {
    setText(std::move(title));
    setFont(uic::systemFont(11));
    setCursor(Qt::PointingHandCursor);
    setAttribute(Qt::WA_Hover);
    // The callback takes its string by value, so each click passes a copy and destination_ stays
    // intact for the next one.
    connect(this, &QAbstractButton::clicked, this, [this, open = std::move(open)] { open(destination_); });
}

// One pixel more than the text's advance, so that rounding does not cut the last glyph.
QSize SettingsLegalLink::sizeHint() const { return {fontMetrics().horizontalAdvance(text()) + 1, fontMetrics().height()}; }

void SettingsLegalLink::enterEvent(QEnterEvent* event) {
    hovering_ = true;
    // The pen is chosen from hovering_ in paintEvent(), so a change of the flag shows only after a
    // repaint.
    update();
    QAbstractButton::enterEvent(event);
}

void SettingsLegalLink::leaveEvent(QEvent* event) {
    hovering_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void SettingsLegalLink::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(qColor(hovering_ ? Color::Label::secondary : Color::Label::tertiary));
    painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter, text());
}

// MARK: Debug row

SettingsDebugInfoRow::SettingsDebugInfoRow(std::shared_ptr<SettingsViewModel> viewModel, std::shared_ptr<ck::Clock> clock,
                                           QWidget* parent)
    : QAbstractButton(parent), viewModel_(std::move(viewModel)), badge_(CopyBadge::make(std::move(clock))) {
    setFont(uic::systemFont(11));
    setToolTip(rowkit::text("settings__debug_info__copy"));
    // Read out as what it does, then what it copies.
    setAccessibleName(toolTip());
    setAccessibleDescription(QString::fromStdString(viewModel_->debugInfoText()));
    setAttribute(Qt::WA_Hover);
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);

    badgeLabel_ = footer::copiedBadge(this);

    // The text is read at the click, not captured here, so what is copied is the view model's
    // current text.
    connect(this, &QAbstractButton::clicked, this, [this] { copy(QString::fromStdString(viewModel_->debugInfoText())); });
    // The text may have changed length or line count, so the layout is asked to read sizeHint()
    // again as well as the row being repainted.
    viewModelObserver_ = viewModel_->addObserver([this] {
        setAccessibleDescription(QString::fromStdString(viewModel_->debugInfoText()));
        updateGeometry();
        update();
    });
    badgeObserver_ = badge_->addObserver([this] { placeBadge(); });
}

SettingsDebugInfoRow::~SettingsDebugInfoRow() {
    // It may have moved to the parent.
    delete badgeLabel_.data();
    // Both observers go before cancel(), so a change it reports cannot call placeBadge() on a row
    // that is being destroyed.
    viewModel_->removeObserver(viewModelObserver_);
    badge_->removeObserver(badgeObserver_);
    badge_->cancel();
}

void SettingsDebugInfoRow::copy(const QString& text) {
    footer::copyAlone(text);
    // The label is not touched here: the badge's observer runs placeBadge(), which reads whether
    // it is shown.
    badge_->copied();
}

QSize SettingsDebugInfoRow::sizeHint() const {
    const QString text = QString::fromStdString(viewModel_->debugInfoText());
    // The 1000 x 1000 rectangle is just room to measure in; without a wrap flag, only line breaks
    // in the text make new lines.
    const QRect lines = fontMetrics().boundingRect(QRect(0, 0, 1000, 1000), Qt::AlignLeft | Qt::AlignTop, text);
    // Text of 150 x 28 gives a row of 198 x 44. paintEvent() takes off 12 at each side and 22 for
    // the icon, leaving 152 for the text, so these numbers have to change together with the ones
    // there.
    return {lines.width() + 24 + 8 + 16, lines.height() + 16};
}

void SettingsDebugInfoRow::enterEvent(QEnterEvent* event) {
    hovering_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void SettingsDebugInfoRow::leaveEvent(QEvent* event) {
    hovering_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void SettingsDebugInfoRow::hideEvent(QHideEvent* event) {
    // The label usually sits in the parent by now and would stay on screen without the row, so
    // hiding the row has to end the badge too.
    badge_->cancel();
    QAbstractButton::hideEvent(event);
}

void SettingsDebugInfoRow::resizeEvent(QResizeEvent* event) {
    QAbstractButton::resizeEvent(event);
    // The badge is measured from the right edge, so a new width moves it.
    placeBadge();
}

void SettingsDebugInfoRow::placeBadge() {
    // At the top trailing corner, 12 in and lifted 6 above the row's top edge.
    footer::placeCopiedBadge(badgeLabel_, parentWidget() ? parentWidget() : this, this, badge_->isShown(), [this](QSize badge) {
        // In a row 240 wide, a badge 60 wide starts at 168 and ends 12 short of the edge. The
        // negative y lies outside the row, which is why the parent is preferred as host.
        return QPoint(width() - 12 - badge.width(), -6);
    });
}

void SettingsDebugInfoRow::moveEvent(QMoveEvent* event) {
    QAbstractButton::moveEvent(event);
    // The label is placed in the parent's coordinates and does not follow the row by itself.
    placeBadge();
}

void SettingsDebugInfoRow::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (hovering_) {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), 8, 8);
        painter.fillPath(shape, qColor(Color::Fill::subtle));
    }
    const QRect face = rect().adjusted(12, 8, -12, -8);
    const QColor ink = qColor(Color::Label::tertiary);
    painter.setPen(ink);
    // The 22 kept free on the right hold the 14 wide copy icon drawn next and the gap before it.
    painter.drawText(face.adjusted(0, 0, -22, 0), Qt::AlignLeft | Qt::AlignVCenter,
                     QString::fromStdString(viewModel_->debugInfoText()));
    footer::drawTemplateImage(painter, QStringLiteral("custom.square.on.square"),
                              QRectF(face.right() - 14, face.center().y() - 7, 14, 14), ink, devicePixelRatioF());
}

// MARK: Footer

SettingsSidebarFooter::SettingsSidebarFooter(std::shared_ptr<SettingsViewModel> viewModel, Options options, QWidget* parent)
    : QWidget(parent),
      viewModel_(std::move(viewModel)),
      options_(std::move(options)),
      share_(remoteconfig::RemoteConfig::settingsShare),
      review_(remoteconfig::RemoteConfig::settingsReview),
      community_(remoteconfig::RemoteConfig::discordCommunity) {
    // open() hands the opener on without checking it, so it has to be set before a link can be
    // clicked.
    if (!options_.opener) options_.opener = std::make_shared<core::LinkOpener>(platform::makeDesktopWorkspace());
    layout_ = new QVBoxLayout(this);
    layout_->setContentsMargins(0, 0, 0, 0);
    layout_->setSpacing(8);

    // Widgets made here without a parent get one when their layout is installed or they are added
    // to it, and Qt then deletes them with the footer. That also keeps the `this` captured by the
    // link callbacks valid for as long as the links exist.
    auto* links = new QWidget;
    auto* linkLine = new QHBoxLayout(links);
    linkLine->setContentsMargins(12, 0, 12, 0);
    linkLine->setSpacing(6);
    auto opener = [this](std::string url) { open(std::move(url)); };
    legal_.push_back(new SettingsLegalLink(rowkit::text("settings__sidebar__terms"), ui::Website::terms(), opener));
    linkLine->addWidget(legal_.back());
    auto* dot = new QLabel(QStringLiteral("·"));
    dot->setFont(uic::systemFont(11));
    QPalette palette = dot->palette();
    palette.setColor(QPalette::WindowText, qColor(Color::Label::tertiary));
    dot->setPalette(palette);
    linkLine->addWidget(dot);
    legal_.push_back(new SettingsLegalLink(rowkit::text("settings__sidebar__privacy"), ui::Website::privacy(), opener));
    linkLine->addWidget(legal_.back());
    linkLine->addStretch(1);
    layout_->addWidget(links);

    debugRow_ = new SettingsDebugInfoRow(viewModel_, options_.clock);
    layout_->addWidget(debugRow_);
    // Separate from the debug row's own badge, so the two copies show and expire independently,
    // though both are given the same clock option.
    shareBadge_ = CopyBadge::make(options_.clock);
    shareBadgeLabel_ = footer::copiedBadge(this);
    shareBadgeObserver_ = shareBadge_->addObserver([this] { placeShareBadge(); });

    // The proxies differ in type, so each removal is wrapped in a std::function that keeps its own
    // copy of the proxy pointer; one vector can then hold them all for the destructor.
    auto follow = [this](auto& proxy) {
        auto token = proxy->addObserver([this] { rebuild(); });
        observers_.emplace_back([proxy](ck::ChangeObservers::Token t) { proxy->removeObserver(t); }, token);
    };
    follow(share_.proxy);
    follow(review_.proxy);
    follow(community_.proxy);
    // The first build comes last because it uses layout_, the badge and its label.
    rebuild();
}

SettingsSidebarFooter::~SettingsSidebarFooter() {
    // Done first, so that a remote change can no longer call rebuild() on a footer that is being
    // torn down.
    for (auto& [remove, token] : observers_) remove(token);
    // It may live in the footer's parent.
    delete shareBadgeLabel_.data();
    shareBadge_->removeObserver(shareBadgeObserver_);
    shareBadge_->cancel();
}

void SettingsSidebarFooter::hideEvent(QHideEvent* event) {
    shareBadge_->cancel();
    QWidget::hideEvent(event);
}

void SettingsSidebarFooter::open(std::string url) {
    // No handle is kept, so the footer cannot cancel an opening once it has started.
    ck::spawn(ck::mainExecutor(), footer::openLink(options_.opener, std::move(url)), {.name = "SettingsSidebarFooter.open"});
}

void SettingsSidebarFooter::rebuild() {
    SidebarFooterContent content =
        sidebarFooterContent(share_.proxy->isEnabled(), review_.proxy->isEnabled(), community_.proxy->resolvedValue());
    // built_ is needed for the first call, when the computed content may equal the default
    // content_ although no widget exists yet. After that, equal content keeps the present
    // controls.
    if (built_ && content == content_) return;
    built_ = true;
    content_ = std::move(content);
    if (actionArea_) {
        layout_->removeWidget(actionArea_);
        // A click handler inside the old area may still be on the stack, so deletion waits for the
        // event loop.
        actionArea_->deleteLater();
    }
    // These pointers lead into the area just given up and would dangle if kept.
    actions_.clear();
    shareAction_ = nullptr;
    contactRow_ = nullptr;
    // The callback holds the model weakly, so a control does not keep it alive; once it is gone a
    // click does nothing.
    std::weak_ptr<SettingsViewModel> weak = viewModel_;
    auto contactSupport = [weak] {
        if (auto model = weak.lock()) model->contactSupport();
    };
    // With no bar to show, contact support becomes a full sidebar row, and contactRow_ and
    // actionArea_ are then the same widget.
    if (content_.bar.empty()) {
        contactRow_ = new SettingsSidebarRow(QStringLiteral("envelope"), rowkit::text("settings__sidebar__contact_support"),
                                             false, contactSupport);
        actionArea_ = contactRow_;
    } else {
        actionArea_ = new QWidget;
        auto* bar = new QHBoxLayout(actionArea_);
        bar->setContentsMargins(12, 0, 12, 0);
        bar->setSpacing(8);
        const QColor primary = qColor(Color::Label::primary);
        for (SidebarFooterAction action : content_.bar) {
            SettingsSidebarActionLabel* label = nullptr;
            QString tooltip;
            std::function<void()> run;
            switch (action) {
                case SidebarFooterAction::share:
                    label = new SettingsSidebarActionLabel(QStringLiteral("square.and.arrow.up"), primary, false);
                    tooltip = rowkit::text("settings__sidebar__share");
                    run = [this] {
                        footer::copyAlone(QString::fromStdString(ui::Website::appStorePage()));
                        shareBadge_->copied();
                    };
                    // Remembered as the anchor for the "copied" badge.
                    shareAction_ = label;
                    break;
                case SidebarFooterAction::rate:
                    label = new SettingsSidebarActionLabel(QStringLiteral("star"), primary, false);
                    tooltip = rowkit::text("settings__sidebar__rate_app");
                    run = [this] { open(ui::Website::writeReviewPage()); };
                    break;
                case SidebarFooterAction::community:
                    label = new SettingsSidebarActionLabel(QStringLiteral("discord"), QColor(Qt::white), true);
                    tooltip = rowkit::text("settings__sidebar__join_discord");
                    // Content that lists the community action must also carry its URL, since it is
                    // dereferenced unchecked. The lambda keeps a copy, so replacing content_ later
                    // does not affect it.
                    run = [this, url = *content_.communityURL] { open(url); };
                    break;
                case SidebarFooterAction::contactSupport:
                    label = new SettingsSidebarActionLabel(QStringLiteral("envelope"), primary, false);
                    tooltip = rowkit::text("settings__sidebar__contact_support");
                    run = contactSupport;
                    break;
            }
            label->setAccessibleName(tooltip);
            uic::tooltip(label, tooltip, {.edge = uic::PanelEdge::top, .alignment = uic::EdgeAlignment::center});
            // With the label as context, the connection ends when the label is deleted.
            connect(label, &QAbstractButton::clicked, label, run);
            bar->addWidget(label);
            actions_.push_back(label);
        }
        bar->addStretch(1);
    }
    // Index 0 keeps the actions above the links and the debug row after each rebuild.
    layout_->insertWidget(0, actionArea_);
    // The anchor has just been replaced or removed, so a badge still showing has to be tied to the
    // new one or hidden.
    placeShareBadge();
}

void SettingsSidebarFooter::placeShareBadge() {
    // Centred over the share control, 4 above it.
    const bool shown = shareAction_ && shareBadge_->isShown();
    // Without a share control there is nothing to anchor to, and a label left from before the
    // rebuild must not linger.
    if (!shareAction_) {
        if (shareBadgeLabel_) shareBadgeLabel_->hide();
        return;
    }
    footer::placeCopiedBadge(shareBadgeLabel_, parentWidget() ? parentWidget() : this, shareAction_, shown, [this](QSize badge) {
        // Over a control 24 wide, a badge of 60 x 22 goes to (-18, -26): it overhangs 18 on both
        // sides and its lower edge is 4 above the control.
        return QPoint((shareAction_->width() - badge.width()) / 2, -4 - badge.height());
    });
}

}  // namespace lumora::settings
