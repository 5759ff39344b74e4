/*
 * Draws a diary entry as a card, either upright (regular) or turned by a tilt (compact), and blurs
 * the content under a reveal button while the entry is locked. DiaryCardView holds the entry and
 * replaces its whole composition when the entry or style changes, but passes a change of the
 * attention doodles to the living one so that it can animate. Both compositions share CardFace for
 * layout and painting and RevealOverlay for the locked extras. The compact one keeps its face in a
 * hidden host, paints it through a transform and maps clicks back through the inverse.
 * DiaryCardRegular wraps a regular card and publishes its rectangle to a shared registry while it
 * is visible.
 */
#include "DiaryViews/widgets/DiaryCardView.h"

#include <algorithm>
#include <cmath>
#include <optional>

#include <QEvent>
#include <QGraphicsEffect>
#include <QGraphicsOpacityEffect>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include "Markup/AnimationPlayer.h"
#include "Markup/widgets/Markup.h"
#include "MarkupStyles/Theme.h"
#include "DiaryViews/widgets/DiaryDoodles.h"
#include "DiaryViews/DiaryEntryBounds.h"
#include "DiaryViews/widgets/DiaryEntryViews.h"
#include "DiaryViews/widgets/DiaryRevealButton.h"
#include "DiaryViews/DiaryViewValues.h"
#include "UI/Palette.h"
#include "UI/Strings.h"
#include "UI/widgets/Colors.h"
#include "UI/widgets/Typography.h"
#include "UIComponents/Animation.h"
#include "UIComponents/FrameTicker.h"
#include "UIComponents/widgets/AccessibilityHidden.h"
#include "UIComponents/widgets/Environment.h"
#include "UIComponents/widgets/ImageBlur.h"

namespace lumora::ui {

namespace uic = uicomponents;
using characterdiary::DiaryEntry;

namespace diary_card {

constexpr double kRadius = 8;
// A floor for faces without natural height, that is, compact or locked ones; an open regular card
// may be shorter.
constexpr double kMinimumHeight = 250;
constexpr double kArtworkRow = 107;
constexpr double kBlurRadius = 20;
constexpr double kLockedOpacity = 0.4;

bool isLocked(const DiaryEntry& entry) { return entry.access == DiaryEntry::Access::locked; }

// The card motion: a quick spring when the doodles ask for attention and
// motion is allowed, else a short ease-out.
uic::Curve motion(bool attention, bool reduceMotion) {
    return attention && !reduceMotion ? uic::Curve::spring(0.22, 0.73) : uic::Curve::easeOut(0.11);
}

// The locked content, rendered once and blurred with the kit's blur; redrawn
// only when told (a new entry or picture), or for another size or scale.
class CachedBlurEffect final : public QGraphicsEffect {
public:
    explicit CachedBlurEffect(QObject* parent) : QGraphicsEffect(parent) {}

    // Needed when the content looks different at the same size, such as after a picture arrives,
    // because draw() cannot notice that by itself.
    void invalidate() {
        cache_ = QImage();
        update();
    }
    // Counts how often the blur was really computed, as opposed to painted from the cache.
    int blurs() const noexcept { return blurs_; }

    QRectF boundingRectFor(const QRectF& rect) const override {
        // Grows the area by the blur radius on each side, so the soft edge is not cut off: 100 by
        // 50 becomes 140 by 90.
        return rect.adjusted(-kBlurRadius, -kBlurRadius, kBlurRadius, kBlurRadius);
    }

protected:
    void draw(QPainter* painter) override {
        const qreal scale = painter->device() != nullptr ? painter->device()->devicePixelRatioF() : 1;
        const QRectF bounds = sourceBoundingRect(Qt::LogicalCoordinates);
        // Blurring is costly, so repaints with the same scale and size reuse the image, for
        // instance while a compact card is nudging.
        if (cache_.isNull() || scale != scale_ || bounds.size() != size_) {
            QPoint offset;
            const QPixmap source = sourcePixmap(Qt::LogicalCoordinates, &offset, QGraphicsEffect::PadToEffectiveBoundingRect);
            // The image is measured in device pixels, so the radius grows with the scale: 20
            // becomes 40 at a ratio of 2. Setting the ratio on the result brings it back to its
            // logical size when drawn.
            cache_ = uic::blurred(source.toImage(), kBlurRadius * source.devicePixelRatio());
            cache_.setDevicePixelRatio(source.devicePixelRatio());
            offset_ = offset;
            scale_ = scale;
            size_ = bounds.size();
            ++blurs_;
        }
        painter->save();
        // Multiplied into the painter's opacity, so a fade applied from outside still counts.
        painter->setOpacity(painter->opacity() * kLockedOpacity);
        painter->drawImage(offset_, cache_);
        painter->restore();
    }
    // Only a change of bounds drops the cache. Other changes of the source are ignored here, so
    // whoever alters the content must call invalidate().
    void sourceChanged(ChangeFlags flags) override {
        if (flags & SourceBoundingRectChanged) cache_ = QImage();
    }

private:
    QImage cache_;
    QPoint offset_;
    qreal scale_ = 0;
    QSizeF size_;
    int blurs_ = 0;
};

// Header above the content: title, artwork, and for an open regular card
// the first lines of the text. The artwork's row is 107 high; the picture
// runs on below it under the text and is cut by the card's edge.
class CardFace final : public QAbstractButton {
public:
    // Children are made only where they are needed: image_ stays null without a picture address,
    // body_ unless the card is regular and open, and blur_ unless it is locked. The rest of the
    // class tests these pointers instead of the entry, which is not kept.
    CardFace(const DiaryEntry& entry, const std::string& diaryName, bool regular, QWidget* parent)
        : QAbstractButton(parent), locked_(isLocked(entry)), natural_(regular && !locked_) {
        setAccessibleName(QString::fromStdString(entry.title.characters()));
        setAccessibleDescription(QString::fromStdString(Strings::characterDiaryOpenEntry().resolved()));
        setFocusPolicy(locked_ ? Qt::NoFocus : Qt::StrongFocus);
        header_ = new DiaryEntryHeader(entry.date, diaryName, DiaryEntryHeader::relativeDateFormat(), this);
        content_ = new QWidget(this);
        content_->setAttribute(Qt::WA_TranslucentBackground);
        title_ = new markup::Markup(entry.title, markup::Animation::disabled(), markupstyles::Theme::builtInDefault(),
                                    content_);
        title_->setBaseFont(displayFont(24));
        title_->setForeground(qColor(Color::Label::primary));
        if (entry.imageURL) image_ = new DiaryEntryImage(*entry.imageURL, entry.emotion, content_);
        if (natural_) {
            body_ = new markup::Markup(entry.body, markup::Animation::disabled(), markupstyles::Theme::builtInDefault(),
                                       content_);
            QFont font;
            font.setPixelSize(15);
            body_->setBaseFont(font);
            body_->setLineLimit(4);
            body_->setForeground(qColor(Color::Label::secondary));
            // The picture is taller than its row and reaches under the text, so the body has to be
            // stacked above it.
            body_->raise();
        }
        if (locked_) {
            blur_ = new CachedBlurEffect(content_);
            // The content widget takes ownership of the effect, so blur_ must not be deleted by
            // hand.
            content_->setGraphicsEffect(blur_);
            uic::setAccessibilityHidden(content_);
            if (image_) {
                // The callback holds a guarded pointer, so a picture that arrives after the effect
                // is gone does nothing.
                QPointer<CachedBlurEffect> blur(blur_);
                image_->setOnImageChanged([blur] {
                    if (blur) blur->invalidate();
                });
            }
        }
    }

    CachedBlurEffect* blur() const noexcept { return blur_; }
    QWidget* content() const noexcept { return content_; }
    markup::Markup* title() const noexcept { return title_; }
    markup::Markup* body() const noexcept { return body_; }
    DiaryEntryImage* image() const noexcept { return image_; }

    // Two coordinate systems: header and content are relative to the face, while title, image and
    // body are relative to the content widget. The height is that of the whole face.
    struct Layout {
        QRect header;
        QRect content;
        QRect title;
        QRect image;
        QRect body;
        int height = 0;
    };
    // Works out the geometry without touching the widgets, so heightForWidth() and resizeEvent()
    // share the same numbers. With a header 20 high the content starts at 56; a title of 30 and a
    // picture bring y to 30 + 12 + 107 = 149, so the face needs 56 + 149 + 20 = 225, which a
    // compact or locked card raises to 250.
    Layout layoutFor(int width) const {
        Layout layout;
        // Takes 30 from both sides; the lower bound of 1 keeps the width positive for cards of 60
        // or less.
        const int inner = std::max(1, width - 60);
        const int headerHeight = header_->sizeHint().height();
        layout.header = QRect(30, 20, inner, headerHeight);
        const int contentTop = 20 + headerHeight + 16;
        int y = 0;
        const int titleHeight = title_->heightForWidth(inner);
        layout.title = QRect(30, y, inner, titleHeight);
        y += titleHeight;
        if (image_) {
            y += 12;
            // The image starts higher by its top overhang and keeps its full height, but only the
            // 107 of the artwork row is added to y. The text below therefore overlaps the
            // picture's lower part.
            layout.image = QRect(30, y - DiaryEntryImage::kOverhang.top(), inner, image_->heightForWidth(inner));
            y += static_cast<int>(kArtworkRow);
        }
        if (body_) {
            y += 12;
            const int bodyHeight = body_->heightForWidth(inner);
            layout.body = QRect(30, y, inner, bodyHeight);
            y += bodyHeight;
        }
        layout.height = contentTop + y + 20;
        // Only the minimum is enforced here; a long title can still make the card taller.
        if (!natural_) layout.height = std::max(layout.height, static_cast<int>(kMinimumHeight));
        // The content reaches the card's bottom edge, so the picture runs on under the text.
        layout.content = QRect(0, contentTop, width, std::max(0, layout.height - contentTop));
        return layout;
    }

protected:
    void resizeEvent(QResizeEvent* event) override {
        const Layout layout = layoutFor(width());
        header_->setGeometry(layout.header);
        // Uses the real height rather than the computed one, so the content still reaches the
        // bottom edge when the card is given more or less room than it asked for.
        content_->setGeometry(QRect(layout.content.topLeft(), QSize(layout.content.width(), height() - layout.content.top())));
        title_->setGeometry(layout.title);
        if (image_) image_->setGeometry(layout.image);
        if (body_) body_->setGeometry(layout.body);
        QAbstractButton::resizeEvent(event);
    }

    // Paints only the card's surface; header and content are child widgets and appear on top of
    // it.
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const QRectF card(rect());
        painter.setPen(Qt::NoPen);
        painter.setBrush(qColor(Color::Background::base));
        painter.drawRoundedRect(card, kRadius, kRadius);
        // The raised colour is laid over the base at 75 percent, so the base shows through.
        QColor raised = qColor(Color::Background::raised);
        raised.setAlphaF(0.75);
        painter.setBrush(raised);
        painter.drawRoundedRect(card, kRadius, kRadius);
        painter.setPen(QPen(qColor(Color::Fill::subtle), 1));
        painter.setBrush(Qt::NoBrush);
        // A 1-wide line is centred on its path. Moving the path in by half a unit keeps the whole
        // line inside the card, and the radius shrinks by the same half to stay parallel to the
        // edge.
        painter.drawRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), kRadius - 0.5, kRadius - 0.5);
    }

    // Follows the rounded outline, so a press in the cut-off corner of the rectangle does not
    // count as a click.
    bool hitButton(const QPoint& position) const override {
        QPainterPath shape;
        shape.addRoundedRect(QRectF(rect()), kRadius, kRadius);
        return shape.contains(QPointF(position));
    }

private:
    // Must stay declared before natural_, whose initializer reads it.
    bool locked_;
    bool natural_;
    DiaryEntryHeader* header_;
    QWidget* content_;
    markup::Markup* title_;
    DiaryEntryImage* image_ = nullptr;
    markup::Markup* body_ = nullptr;
    CachedBlurEffect* blur_ = nullptr;
};

// The face with the reveal overlay of a locked card: the lightning doodle
// behind the reveal button, both centred on the face.
struct RevealOverlay {
    // Both pointers stay null on an open card, where make() is never called; place() and
    // setAttention() rely on that. The widgets belong to the parent given to make().
    DiaryLightningDoodle* lightning = nullptr;
    DiaryRevealButton* button = nullptr;

    void make(QWidget* parent, bool attention, const std::function<void()>& onReveal) {
        lightning = new DiaryLightningDoodle(true, parent);
        lightning->setVisible(attention);
        // Starts the doodle as absent with a zero curve, so no fade-out plays on a card that is
        // built without attention.
        if (!attention) lightning->setPresent(false, uic::Curve::linear(0));
        button = new DiaryRevealButton(onReveal, parent);
        button->raise();
    }
    // The lightning covers the whole face and the button takes its preferred size in the middle.
    // For a face of 300 by 200 at the origin the centre is (149, 99), so a button of 100 by 40
    // lands at (99, 79).
    void place(const QRect& face) const {
        if (lightning) lightning->setGeometry(face);
        if (button) {
            const QSize size = button->sizeHint();
            button->setGeometry(QRect(face.center() - QPoint(size.width() / 2, size.height() / 2), size));
        }
    }
    void setAttention(bool attention, QWidget* owner) const {
        if (!lightning) return;
        const bool reduce = uic::environmentValue<uic::ReduceMotionKey>(owner);
        // The overlay's spring has no delay.
        lightning->setPresent(attention, motion(attention, reduce));
    }
};

// The face is an ordinary child here, so clicks and keyboard focus reach it directly, without the
// mapping that the compact card needs.
class RegularComposition final : public QWidget {
public:
    RegularComposition(const DiaryEntry& entry, const std::string& diaryName, bool attention,
                       const DiaryCardView::Action& onReveal, const DiaryCardView::Action& onOpen, QWidget* parent)
        : QWidget(parent) {
        setAttribute(Qt::WA_TranslucentBackground);
        face_ = new CardFace(entry, diaryName, true, this);
        // A locked face emits no clicks, which leaves the reveal button as the only control of a
        // locked regular card.
        face_->setEnabled(!isLocked(entry));
        // Connected only when there is something to call, because calling an empty std::function
        // throws.
        if (onOpen) connect(face_, &QAbstractButton::clicked, this, [onOpen] { onOpen(); });
        if (isLocked(entry)) overlay_.make(this, attention, onReveal);
    }
    CardFace* face() const noexcept { return face_; }
    const RevealOverlay& overlay() const noexcept { return overlay_; }
    void setAttention(bool attention) { overlay_.setAttention(attention, this); }

    // Adds 12 above and 20 below the face, the same 32 that resizeEvent() takes off again: a face
    // of 250 asks for 282. Change both places together.
    int heightForWidth(int width) const override { return 12 + face_->layoutFor(width).height + 20; }
    bool hasHeightForWidth() const override { return true; }

protected:
    void resizeEvent(QResizeEvent*) override {
        const QRect face(0, 12, width(), std::max(0, height() - 32));
        face_->setGeometry(face);
        overlay_.place(face);
    }

private:
    CardFace* face_;
    RevealOverlay overlay_;
};

// A compact card is drawn turned, so its face lives off screen and is
// painted under the turn; clicks are mapped back through it.
class CompactComposition final : public QWidget {
public:
    // The arrow takes its starting state straight from the attention flag. The nudge cannot start
    // yet, as a widget under construction is not visible; showEvent() starts it.
    CompactComposition(const DiaryEntry& entry, const std::string& diaryName, bool attention,
                       DiaryCardView::Action onReveal, DiaryCardView::Action onOpen, QWidget* parent)
        : QWidget(parent), locked_(isLocked(entry)), attention_(attention), tilt_(diaryCardTilt(entry.id)),
          arrow_(attention), onReveal_(std::move(onReveal)), onOpen_(std::move(onOpen)) {
        setAttribute(Qt::WA_TranslucentBackground);
        setAccessibleDescription(QString::fromStdString(Strings::characterDiaryOpenEntry().resolved()));
        setAccessibleName(QString::fromStdString(entry.title.characters()));
        // The host has no parent, so it is owned by host_ and dies with the card; face_ and the
        // overlay's widgets are its children.
        host_ = std::make_unique<QWidget>();
        host_->setAttribute(Qt::WA_DontShowOnScreen);
        host_->setAttribute(Qt::WA_TranslucentBackground);
        face_ = new CardFace(entry, diaryName, false, host_.get());
        // The reveal action is left empty because this button is only a picture to the user.
        // mouseReleaseEvent() tests its rectangle and calls onReveal_ itself.
        if (locked_) overlay_.make(host_.get(), attention, {});
        if (face_->image()) {
            QPointer<CompactComposition> self(this);
            // A repaint of the hidden face does not reach this widget, so it has to update itself
            // when the picture changes. On an open card the blur pointer is null and only the
            // repaint happens.
            face_->image()->setOnImageChanged([blur = QPointer<CachedBlurEffect>(face_->blur()), self] {
                if (blur) blur->invalidate();
                if (self) self->update();
            });
        }
        // Children are rendered only if they count as visible, so the host is shown, while its
        // attribute keeps it off the screen.
        host_->show();
        refreshNudge();
    }
    // Both ticker callbacks capture this object, so the subscriptions must end before it does.
    ~CompactComposition() override {
        if (token_) uic::FrameTicker::shared().unsubscribe(*token_);
        if (arrowToken_) uic::FrameTicker::shared().unsubscribe(*arrowToken_);
    }

    double tilt() const noexcept { return tilt_; }
    const CardFace* face() const noexcept { return face_; }
    // The card's angle now: the tilt, or the nudge while it runs.
    double angle() const {
        if (!token_) return tilt_;
        const double seconds = std::chrono::duration<double>(uic::FrameTicker::shared().now() - nudgeStart_).count();
        return diaryCardNudgeTrack(tilt_).repeatingValue(seconds);
    }
    bool isNudging() const noexcept { return token_.has_value(); }
    void setAttention(bool attention) {
        attention_ = attention;
        // With the card motion: the spring waits 0.05 s, the ease-out does not.
        const bool reduce = uic::environmentValue<uic::ReduceMotionKey>(this);
        const uic::Instant now = uic::FrameTicker::shared().now();
        const bool springs = attention && !reduce;
        // The fade gets its frames only if the arrow's state reports a change. Under reduced
        // motion, or when attention ends, it starts at once.
        if (arrow_.set(attention, motion(attention, reduce), springs ? now + kArrowDelay : now)) refreshArrowFade();
        refreshNudge();
        update();
    }
    // The arrow's opacity and scale now (scale 1 under reduced motion).
    double arrowOpacity() const { return arrow_.opacity(uic::FrameTicker::shared().now()); }
    double arrowScale() const {
        return arrow_.scale(uic::FrameTicker::shared().now(), uic::environmentValue<uic::ReduceMotionKey>(this));
    }

    int heightForWidth(int width) const override { return 12 + face_->layoutFor(width).height + 20; }
    bool hasHeightForWidth() const override { return true; }

protected:
    // The face sits at the host's origin; the 12 above it is added by faceTransform() instead of
    // here.
    void resizeEvent(QResizeEvent*) override {
        const QRect face(0, 0, width(), std::max(0, height() - 32));
        host_->resize(face.size());
        face_->setGeometry(face);
        overlay_.place(face);
    }
    // Hidden cards do not nudge, so the subscription is checked again on each show and hide.
    void showEvent(QShowEvent* event) override {
        QWidget::showEvent(event);
        refreshNudge();
    }
    void hideEvent(QHideEvent* event) override {
        QWidget::hideEvent(event);
        refreshNudge();
    }

    // The face turned about its bottom-trailing corner, 12 below the top.
    QTransform faceTransform() const {
        // Calls on a QTransform take effect last first: the corner is moved to the origin, the
        // face is turned, moved back and then lowered by 12. For a face of 300 by 250 the corner
        // ends at (300, 262) whatever the angle.
        const QPointF pivot(face_->width(), face_->height());
        QTransform transform;
        transform.translate(0, 12);
        transform.translate(pivot.x(), pivot.y());
        transform.rotate(angle());
        transform.translate(-pivot.x(), -pivot.y());
        return transform;
    }

    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const double current = angle();
        // Combined with the painter's present transform rather than replacing it.
        painter.setTransform(faceTransform(), true);
        QPainterPath clip;
        clip.addRoundedRect(QRectF(face_->rect()), kRadius, kRadius);
        painter.save();
        // The clip rounds the content at the card's edge. It is undone before the arrow is drawn,
        // since the arrow extends beyond the face.
        painter.setClipPath(clip);
        // Draws the children only, so the host adds no background of its own behind the turned
        // card.
        host_->render(&painter, QPoint(), QRegion(), QWidget::DrawChildren);
        painter.restore();
        // The opacity test keeps the arrow on screen while it fades after attention has ended.
        if (locked_ && (attention_ || arrowOpacity() > 0)) {
            // The arrow at the bottom centre, turned against the card; it
            // comes and goes about its bottom-trailing corner.
            const QPointF centre(face_->width() / 2.0 + 40, face_->height());
            painter.translate(centre);
            // The painter is already turned by the card's angle, so subtracting it twice leaves
            // the arrow turned the opposite way. At 3 degrees this rotates by -134, which makes
            // -131 in all, where an upright card has -128.
            painter.rotate(-128 - 2 * current);
            painter.translate(-centre);
            const QSizeF arrow = DiaryArrowDoodle::artworkSize();
            // The point passed is the arrow's bottom-trailing corner, half the artwork's size away
            // from its centre, so scaling grows out of that corner.
            arrow_.apply(painter, centre + QPointF(arrow.width() / 2, arrow.height() / 2),
                         uic::FrameTicker::shared().now(), uic::environmentValue<uic::ReduceMotionKey>(this));
            DiaryArrowDoodle::paintArrow(painter, centre);
        }
    }

    // Accepting the left press makes this widget receive the matching release; other buttons are
    // left to the parent.
    void mousePressEvent(QMouseEvent* event) override { event->setAccepted(event->button() == Qt::LeftButton); }
    void mouseReleaseEvent(QMouseEvent* event) override {
        if (event->button() != Qt::LeftButton) return;
        // The inverse transform takes the point from the screen back to the upright face, where
        // the button's geometry applies.
        const QPointF inFace = faceTransform().inverted().map(event->position());
        // Tested before the open action, because the button lies on the face and would otherwise
        // be taken for it.
        if (overlay_.button && overlay_.button->geometry().contains(inFace.toPoint())) {
            if (onReveal_) onReveal_();
            return;
        }
        // A locked card takes a tap anywhere; an open one on its face.
        if (locked_ || QRectF(face_->rect()).contains(inFace)) {
            if (onOpen_) onOpen_();
        }
    }

private:
    // Brings the subscription in line with the state and does nothing if they already agree, so it
    // may be called after any change. It is called from attention, show and hide.
    void refreshNudge() {
        const bool wanted = locked_ && attention_ && isVisible() && !uic::environmentValue<uic::ReduceMotionKey>(this);
        if (wanted == token_.has_value()) return;
        if (!wanted) {
            uic::FrameTicker::shared().unsubscribe(*token_);
            token_.reset();
            return;
        }
        // The start is taken anew on each subscription, so the nudge begins at the start of its
        // track. The tick itself only asks for a repaint; angle() finds the position.
        nudgeStart_ = uic::FrameTicker::shared().now();
        token_ = uic::FrameTicker::shared().subscribe(uic::FrameTicker::frameInterval, [this](uic::Instant) { update(); });
    }
    // Every frame while the arrow comes or goes (its delay included), then nothing.
    void refreshArrowFade() {
        // One subscription serves overlapping fades: if attention flips back midway, the running
        // tick carries on, because it asks arrow_ each frame whether it still moves.
        if (arrowToken_) return;
        arrowToken_ = uic::FrameTicker::shared().subscribe(uic::FrameTicker::frameInterval, [this](uic::Instant now) {
            update();
            // The repaint above comes before this test, so the resting state is painted once
            // before the ticks end.
            if (arrow_.isMoving(now) || !arrowToken_) return;
            uic::FrameTicker::shared().unsubscribe(*arrowToken_);
            arrowToken_.reset();
        });
    }

    static constexpr std::chrono::milliseconds kArrowDelay{50};

    bool locked_;
    bool attention_;
    double tilt_;
    DoodlePresence arrow_;
    std::optional<uic::FrameTicker::Token> arrowToken_;
    DiaryCardView::Action onReveal_;
    DiaryCardView::Action onOpen_;
    std::unique_ptr<QWidget> host_;
    CardFace* face_;
    RevealOverlay overlay_;
    std::optional<uic::FrameTicker::Token> token_;
    uic::Instant nudgeStart_{};
};

}  // namespace diary_card

DiaryCardView::DiaryCardView(DiaryEntry entry, std::string diaryName, bool showsAttentionDoodles, Style style,
                             Action onReveal, Action onOpen, QWidget* parent)
    : QWidget(parent), entry_(std::move(entry)), diaryName_(std::move(diaryName)),
      showsAttentionDoodles_(showsAttentionDoodles), style_(style), onReveal_(std::move(onReveal)),
      onOpen_(std::move(onOpen)) {
    setAttribute(Qt::WA_TranslucentBackground);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    // Lets layouts ask heightForWidth(), as the height follows from how the texts wrap.
    setSizePolicy(policy);
    rebuild();
}

DiaryCardView::~DiaryCardView() = default;

// Builds the composition from scratch out of the stored members, so these must be up to date
// before the call. Blur cache, running nudge and arrow fade of the old one are lost.
void DiaryCardView::rebuild() {
    delete composition_;
    // The doodles exist on locked entries only.
    const bool attention = showsAttentionDoodles_ && diary_card::isLocked(entry_);
    if (style_ == Style::regular) {
        composition_ = new diary_card::RegularComposition(entry_, diaryName_, attention, onReveal_, onOpen_, this);
    } else {
        composition_ = new diary_card::CompactComposition(entry_, diaryName_, attention, onReveal_, onOpen_, this);
    }
    composition_->setGeometry(rect());
    // Qt keeps a child hidden if it is added to a parent that is already visible, so it must be
    // shown here. Otherwise it appears along with the parent.
    if (isVisible()) composition_->show();
    updateGeometry();
}

void DiaryCardView::setEntry(DiaryEntry entry) {
    // An equal entry keeps the composition, and with it the cached blur and any running motion.
    if (entry == entry_) return;
    entry_ = std::move(entry);
    rebuild();
}

// Does not rebuild, so the doodles can come and go with motion. An open entry passes on false
// whatever the flag says; the flag is kept for the next rebuild.
void DiaryCardView::setShowsAttentionDoodles(bool shows) {
    if (shows == showsAttentionDoodles_) return;
    showsAttentionDoodles_ = shows;
    const bool attention = shows && diary_card::isLocked(entry_);
    if (auto* regular = dynamic_cast<diary_card::RegularComposition*>(composition_)) regular->setAttention(attention);
    if (auto* compact = dynamic_cast<diary_card::CompactComposition*>(composition_)) compact->setAttention(attention);
}

void DiaryCardView::setStyle(Style style) {
    if (style == style_) return;
    style_ = style;
    rebuild();
}

// A regular card has no tilt and reports 0.
double DiaryCardView::angle() const {
    const auto* compact = dynamic_cast<const diary_card::CompactComposition*>(composition_);
    return compact != nullptr ? compact->angle() : 0;
}

bool DiaryCardView::isNudging() const {
    const auto* compact = dynamic_cast<const diary_card::CompactComposition*>(composition_);
    return compact != nullptr && compact->isNudging();
}

double DiaryCardView::arrowOpacity() const {
    const auto* compact = dynamic_cast<const diary_card::CompactComposition*>(composition_);
    return compact != nullptr && diary_card::isLocked(entry_) ? compact->arrowOpacity() : 0;
}

double DiaryCardView::arrowScale() const {
    const auto* compact = dynamic_cast<const diary_card::CompactComposition*>(composition_);
    return compact != nullptr && diary_card::isLocked(entry_) ? compact->arrowScale() : 1;
}

// Reads the count from the face of whichever composition is in use. It is 0 for an open card and
// starts again at 0 after a rebuild, which makes a new effect.
int DiaryCardView::lockedContentBlurs() const {
    const diary_card::CardFace* face = nullptr;
    if (const auto* regular = dynamic_cast<const diary_card::RegularComposition*>(composition_)) face = regular->face();
    if (const auto* compact = dynamic_cast<const diary_card::CompactComposition*>(composition_)) face = compact->face();
    return face != nullptr && face->blur() != nullptr ? face->blur()->blurs() : 0;
}

int DiaryCardView::heightForWidth(int width) const { return composition_->heightForWidth(width); }

QSize DiaryCardView::sizeHint() const { return {360, heightForWidth(360)}; }

void DiaryCardView::resizeEvent(QResizeEvent*) { composition_->setGeometry(rect()); }

DiaryCardRegular::DiaryCardRegular(DiaryEntry entry, std::string diaryName, bool showsAttentionDoodles,
                                   bool isExpanded, DiaryCardView::Action onReveal, DiaryCardView::Action onOpen,
                                   QWidget* parent)
    : QWidget(parent),
      card_(new DiaryCardView(std::move(entry), std::move(diaryName), showsAttentionDoodles,
                              DiaryCardView::Style::regular, std::move(onReveal), std::move(onOpen), this)),
      expanded_(false) {
    setAttribute(Qt::WA_TranslucentBackground);
    setSizePolicy(card_->sizePolicy());
    // Runs even for a collapsed card: no effect is installed yet, so the early return does not
    // apply and the first one is set up.
    setExpanded(isExpanded);
}

DiaryCardRegular::~DiaryCardRegular() {
    watchAncestors(false);
    withdraw();
}

void DiaryCardRegular::setExpanded(bool expanded) {
    if (expanded == expanded_ && card_->graphicsEffect() != nullptr) return;
    expanded_ = expanded;
    // Invisible but in its place while the entry is shown expanded.
    auto* opacity = new QGraphicsOpacityEffect(card_);
    opacity->setOpacity(expanded ? 0 : 1);
    // Disabled at full opacity, so a card that is simply shown is painted directly, without the
    // detour through the effect.
    opacity->setEnabled(expanded);
    // The card takes ownership of the new effect and deletes the one it had. The card stays
    // visible to Qt, so it keeps its place and its bounds are still published.
    card_->setGraphicsEffect(opacity);
}

void DiaryCardRegular::setEntry(DiaryEntry entry) {
    card_->setEntry(std::move(entry));
    // Bounds are published under the entry's id, which may have changed.
    publish();
}

void DiaryCardRegular::setShowsAttentionDoodles(bool shows) { card_->setShowsAttentionDoodles(shows); }

// The order matters: the filters are removed along the old ancestor chain and the old publisher is
// withdrawn from the old registry before either is replaced. A null registry ends publishing, with
// 0 as the publisher.
void DiaryCardRegular::publishBounds(std::shared_ptr<DiaryEntryBoundsRegular> registry, QWidget* ancestor) {
    watchAncestors(false);
    withdraw();
    registry_ = std::move(registry);
    ancestor_ = ancestor;
    publisher_ = registry_ ? registry_->makePublisher() : 0;
    watchAncestors(true);
    publish();
}

void DiaryCardRegular::watchAncestors(bool watch) {
    // A scroll moves a card's ancestors, not the card.
    for (QWidget* at = parentWidget(); at != nullptr && at != ancestor_; at = at->parentWidget()) {
        if (watch) {
            at->installEventFilter(this);
        } else {
            at->removeEventFilter(this);
        }
    }
}

void DiaryCardRegular::publish() {
    // A hidden card has no place to offer; showEvent() publishes it later.
    if (!registry_ || !isVisible()) return;
    // Expressed in the ancestor's coordinates, or in the parent's when no ancestor was given. A
    // card at (0, 40) in a column that lies at (16, 100) in the ancestor is published at (16,
    // 140).
    const QPoint origin = ancestor_ != nullptr ? mapTo(ancestor_, QPoint(0, 0)) : pos();
    registry_->publish(publisher_, card_->entry().id,
                       DiaryCardRect{static_cast<double>(origin.x()), static_cast<double>(origin.y()),
                                     static_cast<double>(width()), static_cast<double>(height())});
}

void DiaryCardRegular::withdraw() {
    // The publisher number is kept, so a card that is hidden and shown again publishes under the
    // same one.
    if (registry_) registry_->withdraw(publisher_);
}

bool DiaryCardRegular::eventFilter(QObject* watched, QEvent* event) {
    // The events are only observed and still reach the ancestor. Both kinds can shift the card
    // without a move event of its own.
    if (event->type() == QEvent::Move || event->type() == QEvent::Resize) publish();
    return QWidget::eventFilter(watched, event);
}

int DiaryCardRegular::heightForWidth(int width) const { return card_->heightForWidth(width); }
QSize DiaryCardRegular::sizeHint() const { return card_->sizeHint(); }

// Width and height are part of the published rectangle, so a resize is published like a move.
void DiaryCardRegular::resizeEvent(QResizeEvent*) {
    card_->setGeometry(rect());
    publish();
}

void DiaryCardRegular::moveEvent(QMoveEvent*) { publish(); }

void DiaryCardRegular::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    publish();
}

// Takes the rectangle out of the registry, so a card that is out of sight leaves no stale position
// behind.
void DiaryCardRegular::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    withdraw();
}

}  // namespace lumora::ui
