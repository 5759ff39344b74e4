/*
 * Shows a clickable row whose look follows a status model. statusChanged turns the status into a
 * row value and, if it differs from the last, replaces the sticker, starts the badge's appearance
 * and subscribes to the frame ticker while something moves. Each tick runs layoutParts, which
 * places the avatar, decoration and label by appearance(), until the appearance and the sticker's
 * motion have both ended. The decoration sits above the avatar and paints from the header's state,
 * while the header itself paints the background and the name.
 */
#include "DiaryViews/widgets/DiarySideMenuHeader.h"

#include <algorithm>
#include <cmath>

#include <QGraphicsOpacityEffect>
#include <QPainter>

#include "DiaryViews/widgets/DiaryHeroViews.h"
#include "DiaryViews/widgets/DiaryRevealButton.h"
#include "DiaryViews/DiaryStatusModel.h"
#include "UI/Strings.h"
#include "UI/widgets/CharacterAvatar.h"
#include "UI/widgets/Colors.h"
#include "UI/widgets/Typography.h"
#include "UIComponents/widgets/Environment.h"
#include "UIComponents/widgets/SystemFont.h"

namespace lumora::ui {
namespace diary_side_menu_header {

constexpr int kAvatar = 22;
constexpr int kSpacing = 8;
constexpr int kMinimumGap = 4;
constexpr double kBadge = 11;
// How far the badge passes the avatar's top and right edges.
constexpr double kBadgeShift = 3;
// Room around the avatar for the badge and the half-size sticker.
constexpr int kDecorationRoom = 14;

uicomponents::Curve countSpring() { return uicomponents::Curve::spring(0.4, 0.75); }

}  // namespace diary_side_menu_header

namespace side_header = diary_side_menu_header;

// The ring, the sticker and the badge, drawn over the avatar.
class DiarySideMenuHeader::Decoration final : public QWidget {
public:
    // Mouse events fall through to the header, which is the button; the avatar and the label are
    // set up the same way.
    explicit Decoration(DiarySideMenuHeader* owner) : QWidget(owner), owner_(owner) {
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // layoutParts makes this widget 14 larger than the avatar on each side, 50 square in all,
        // so the avatar's corner is at (14, 14) here.
        const QPointF origin(side_header::kDecorationRoom, side_header::kDecorationRoom);
        const QRectF avatar(origin, QSizeF(side_header::kAvatar, side_header::kAvatar));
        QPen ring(Qt::white, 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
        ring.setMiterLimit(10);
        painter.setPen(ring);
        painter.setBrush(Qt::NoBrush);
        // Half a point in on each side keeps the 1-wide stroke wholly inside the avatar's box.
        painter.drawEllipse(avatar.adjusted(0.5, 0.5, -0.5, -0.5));
        if (DiaryEntryPointMoodView* sticker = owner_->sticker_.get()) {
            // Half size about the avatar's top-leading corner; the sticker's own box starts inside its overhang.
            painter.save();
            painter.translate(avatar.topLeft());
            painter.scale(0.5, 0.5);
            const QMargins overhang = DiaryEntryPointMoodView::kOverhang;
            // At half scale the 16-point overhang starts 8 left of and above the avatar's corner,
            // inside the 14 of room. Asking for the children alone leaves out the window
            // background, which would cover the avatar.
            sticker->render(&painter, QPoint(-overhang.left(), -overhang.top()), QRegion(), QWidget::DrawChildren);
            painter.restore();
        }
        // badgeRect is in header coordinates; taking off this widget's position turns it into
        // local ones.
        const QRectF badge = owner_->badgeRect().translated(-pos());
        if (!badge.isEmpty()) {
            // A spring can overshoot its target, so the value is held to the range of an opacity.
            painter.setOpacity(std::clamp(owner_->appearance(), 0.0, 1.0));
            painter.setPen(Qt::NoPen);
            painter.setBrush(qColor(Color::Accent::chartreuse));
            painter.drawEllipse(badge);
            painter.setFont(displayFontFixed(6));
            painter.setPen(qColor(Color::Background::deep));
            // Drawn in full, however wide: never capped.
            const QString count = QString::fromStdString(owner_->row_.countText);
            const double width = std::max(badge.width(), QFontMetricsF(painter.font()).horizontalAdvance(count));
            painter.drawText(QRectF(badge.center().x() - width / 2, badge.top(), width, badge.height()), Qt::AlignCenter,
                             count);
        }
    }

private:
    DiarySideMenuHeader* owner_;
};

// statusModel must not be null: it is used here and again in the destructor.
DiarySideMenuHeader::DiarySideMenuHeader(std::string characterName, core::CharacterArt characterArt,
                                         std::shared_ptr<DiaryStatusModel> statusModel, double contentInset,
                                         std::function<void()> onTap, QWidget* parent)
    : QAbstractButton(parent),
      characterName_(std::move(characterName)),
      characterArt_(std::move(characterArt)),
      statusModel_(std::move(statusModel)),
      contentInset_(contentInset),
      onTap_(std::move(onTap)) {
    setCursor(Qt::PointingHandCursor);
    setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    setAccessibleName(QString::fromStdString(Strings::conversationDiaryOpen().resolved()));
    QObject::connect(this, &QAbstractButton::clicked, this, [this] {
        if (onTap_) onTap_();
    });
    // This first row supplies the avatar's URL and the badge's starting state; the rest is applied
    // by statusChanged below.
    row_ = diarySideMenuHeaderRow(statusModel_->status(), characterArt_);
    avatar_ = new CharacterAvatar(row_.avatarURL, this);
    avatar_->setCircular(true);
    avatar_->setAttribute(Qt::WA_TransparentForMouseEvents);
    decoration_ = new Decoration(this);
    label_ = new DiaryNewEntryLabel(this);
    label_->setFont(displayFontFixed(9));
    QPalette palette = label_->palette();
    palette.setColor(QPalette::WindowText, qColor(Color::Label::primary));
    label_->setPalette(palette);
    label_->setAttribute(Qt::WA_TransparentForMouseEvents);
    // Starts at the resting value, so a badge that is already due does not begin from 0.
    appear_.setImmediately(row_.showsBadge ? 1 : 0);
    observer_ = statusModel_->observers().add([this] { statusChanged(); });
    // Without this the row would equal the one statusChanged works out, and it would return before
    // creating the sticker, setting the accessible description and laying out.
    row_ = {};
    statusChanged();
}

// Both callbacks capture this, so they must be gone before the members are. The ticker token
// exists only while something moves.
DiarySideMenuHeader::~DiarySideMenuHeader() {
    statusModel_->observers().remove(observer_);
    if (ticker_) uicomponents::FrameTicker::shared().unsubscribe(*ticker_);
}

// Read again at each use, so a changed setting takes effect from the next status change or layout.
bool DiarySideMenuHeader::reduceMotion() const {
    return uicomponents::environmentValue<uicomponents::ReduceMotionKey>(this);
}

// The style may be empty: paintEvent then draws no background.
void DiarySideMenuHeader::setRowStyle(RowStyle style, double verticalInset) {
    rowStyle_ = std::move(style);
    verticalInset_ = verticalInset;
    updateGeometry();
    update();
}

// An inset of −4 gives a slot of 36 − 8 = 28.
int DiarySideMenuHeader::slotHeight() const { return static_cast<int>(std::lround(kRowHeight + 2 * verticalInset_)); }

void DiarySideMenuHeader::statusChanged() {
    const DiarySideMenuHeaderRow next = diarySideMenuHeaderRow(statusModel_->status(), characterArt_);
    // A status change that leaves the row as it was restarts no motion.
    if (next == row_) return;
    // The second test compares presence alone, and catches a sticker widget that is there without
    // one in the row, or the reverse.
    const bool stickerChanged = next.sticker != row_.sticker || !sticker_ != !next.sticker;
    // Only the badge coming or going is animated; a count going from 2 to 3 is just repainted.
    const bool badgeChanged = next.showsBadge != row_.showsBadge;
    row_ = next;
    setAccessibleDescription(QString::fromStdString(row_.accessibleValue));
    if (stickerChanged) {
        // A new emotion is a new sticker, whose effect starts over.
        sticker_.reset();
        if (row_.sticker) {
            sticker_ = std::make_unique<DiaryEntryPointMoodView>(*row_.sticker);
            // The sticker has no parent and stays off the screen. It is shown only so that its
            // player starts, and Decoration renders it from there. The attribute has to be set
            // before show(), and the size by hand, as no layout does it.
            sticker_->setAttribute(Qt::WA_DontShowOnScreen);
            sticker_->resize(sticker_->sizeHint());
            sticker_->show();
        }
    }
    auto& ticker = uicomponents::FrameTicker::shared();
    if (badgeChanged) {
        if (reduceMotion()) {
            appear_.setImmediately(row_.showsBadge ? 1 : 0);
        } else {
            appear_.animateTo(row_.showsBadge ? 1 : 0, side_header::countSpring(), ticker.now());
        }
    }
    // The sticker's motion needs the ticker as well, since the decoration must be repainted to
    // show each new state of it.
    const bool moving = appear_.isAnimating(ticker.now()) || (sticker_ && sticker_->player()->isRunning());
    // A running subscription is kept; a second one would overwrite the only token that can end the
    // first.
    if (moving && !ticker_) {
        ticker_ = ticker.subscribe(uicomponents::FrameTicker::frameInterval, [this](uicomponents::Instant now) { tick(now); });
    }
    layoutParts();
}

void DiarySideMenuHeader::tick(uicomponents::Instant now) {
    // Layout comes before the test for the end, so the last frame is placed before the ticks stop.
    layoutParts();
    decoration_->update();
    if (!appear_.isAnimating(now) && !(sticker_ && sticker_->player()->isRunning())) {
        uicomponents::FrameTicker::shared().unsubscribe(*ticker_);
        ticker_.reset();
    }
}

double DiarySideMenuHeader::appearance() const { return appear_.value(uicomponents::FrameTicker::shared().now()); }

QRect DiarySideMenuHeader::avatarRect() const {
    const int left = static_cast<int>(std::lround(contentInset_));
    return {left, (height() - side_header::kAvatar) / 2, side_header::kAvatar, side_header::kAvatar};
}

QRectF DiarySideMenuHeader::badgeRect() const {
    // The badge keeps its place while it fades out, after the row has ceased to show it.
    if (!row_.showsBadge && appearance() <= 0) return {};
    const QRect avatar = avatarRect();
    // QRect::right() is one less than the real edge, hence the + 1. With the avatar at x 16 and y
    // 7, the badge runs from x 30 to 41 and starts at y 4.
    return {avatar.right() + 1 - side_header::kBadge + side_header::kBadgeShift, avatar.top() - side_header::kBadgeShift, side_header::kBadge,
            side_header::kBadge};
}

void DiarySideMenuHeader::layoutParts() {
    const QRect avatar = avatarRect();
    avatar_->setGeometry(avatar);
    decoration_->setGeometry(avatar.adjusted(-side_header::kDecorationRoom, -side_header::kDecorationRoom, side_header::kDecorationRoom,
                                             side_header::kDecorationRoom));
    decoration_->raise();
    const double shown = appearance();
    const QSize label = label_->sizeHint();
    const int trailing = width() - static_cast<int>(std::lround(contentInset_));
    // In from the trailing edge while fading in (fading only under reduce motion).
    const int slide = reduceMotion() ? 0 : static_cast<int>(std::lround((1 - std::clamp(shown, 0.0, 1.0)) * label.width()));
    // At 0.25 a label 40 wide is still 30 to the right of its resting place; at 1 it ends at the
    // content inset.
    label_->setGeometry(trailing - label.width() + slide, (height() - label.height()) / 2, label.width(), label.height());
    label_->setVisible(row_.showsBadge || shown > 0);
    auto* opacity = qobject_cast<QGraphicsOpacityEffect*>(label_->graphicsEffect());
    // The opacity effect exists only below full appearance. The label owns it, and setting a null
    // effect deletes it, so a label at rest paints directly.
    if (shown < 1) {
        if (opacity == nullptr) {
            opacity = new QGraphicsOpacityEffect(label_);
            label_->setGraphicsEffect(opacity);
        }
        opacity->setOpacity(std::clamp(shown, 0.0, 1.0));
    } else if (opacity != nullptr) {
        label_->setGraphicsEffect(nullptr);
    }
    decoration_->update();
    update();
}

QSize DiarySideMenuHeader::sizeHint() const { return {240, kRowHeight}; }

void DiarySideMenuHeader::resizeEvent(QResizeEvent*) { layoutParts(); }

void DiarySideMenuHeader::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void DiarySideMenuHeader::leaveEvent(QEvent* event) {
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

void DiarySideMenuHeader::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    if (rowStyle_) rowStyle_(painter, QRectF(rect()), hovered_, isDown());
    const QRect avatar = avatarRect();
    const int nameLeft = avatar.right() + 1 + side_header::kSpacing;
    const int trailing = width() - static_cast<int>(std::lround(contentInset_));
    // The label's room depends on the row and not on the fade, so the name gets it back as soon as
    // the badge is due to go. At width 240, inset 16 and a label 40 wide, the name has 224 − 44 −
    // 46 = 134.
    const int labelRoom = row_.showsBadge ? label_->sizeHint().width() + side_header::kMinimumGap : side_header::kMinimumGap;
    const QFont font = uicomponents::systemFont(13);
    painter.setFont(font);
    painter.setPen(qColor(Color::Label::primary));
    // A very narrow row gives the name no room instead of a negative width.
    const int room = std::max(0, trailing - labelRoom - nameLeft);
    const QString name = QFontMetricsF(font).elidedText(QString::fromStdString(characterName_), Qt::ElideRight, room);
    painter.drawText(QRect(nameLeft, 0, room, height()), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, name);
}

}  // namespace lumora::ui
