/*
 * Draws a character portrait that fades out at the bottom, with mood pictures moving over it, and
 * a smaller view of moving mood points. Two animations run side by side on the shared frame
 * ticker's clock: the artwork's own swing of the portrait, and a child player that follows a
 * timeline and hands its time to a paint callback. The player knows nothing of what it shows, so
 * the artwork and the point view both use it with their own callback. Positions are computed from
 * the clock at paint time, and ticks merely ask for repaints. Ticker callbacks hold a bare `this`,
 * so the destructors end their subscriptions.
 */
#include "DiaryViews/widgets/DiaryHeroViews.h"

#include <algorithm>
#include <chrono>

#include <QLinearGradient>
#include <QPainter>
#include <QResizeEvent>

#include "UI/widgets/CharacterAvatar.h"
#include "UI/widgets/ImageAssets.h"
#include "UIComponents/widgets/Environment.h"

namespace lumora::ui {
namespace diary_hero_views {

namespace uic = uicomponents;

// In canvas units, like the effects' sizes; painting scales it to the widget's size.
constexpr double kPortraitHeight = 320;
// Where the fade mask starts, as a share of the canvas height.
constexpr double kFadeStart = 0.785;

bool reduceMotion(const QWidget* widget) { return uic::environmentValue<uic::ReduceMotionKey>(widget); }

// Start times and current times both have to come from this clock, or their difference means
// nothing.
uic::Instant tickerNow() { return uic::FrameTicker::shared().now(); }

double secondsSince(uic::Instant start) { return std::chrono::duration<double>(tickerNow() - start).count(); }

// Centre-relative (the view drawn centred on (0, 0)): scale, then turn, then offset.
QTransform motionAboutCentre(const DiaryHeroMotionTransform& m) {
    // Each QTransform call acts on a point before the calls made earlier, so the code reads in
    // reverse. With scaleX 2, a turn of 90 and translationX 10, the point (1, 0) goes to (2, 0),
    // then (0, 2), then (10, 2).
    QTransform t;
    t.translate(m.translationX, m.translationY);
    t.rotate(m.rotation);
    t.scale(m.scaleX, m.scaleY);
    return t;
}

void drawAsset(QPainter& painter, std::string_view asset, const QRectF& rect) {
    // A string_view need not end in a zero byte, so its length is passed along.
    drawImageAssetIfPresent(painter, QString::fromUtf8(asset.data(), static_cast<qsizetype>(asset.size())), rect);
}

// The portrait with a clear placeholder, telling its owner when a load ends.
class PortraitImage final : public CharacterMediaImage {
public:
    PortraitImage(std::optional<std::string> url, std::function<void()> changed, QWidget* parent)
        : CharacterMediaImage(std::move(url), ContentMode::fit, {}, [](QPainter&, const QRectF&) {}, parent),
          changed_(std::move(changed)) {}

protected:
    void imageChanged() override {
        if (changed_) changed_();
    }

private:
    std::function<void()> changed_;
};

// Art without media gives no address, the same as media without a full portrait.
std::optional<std::string> portraitURL(const core::CharacterArt& art) { return art.media ? art.media->portraitFull : std::nullopt; }

}  // namespace diary_hero_views

namespace dhv = diary_hero_views;

// --- Modifier ------------------------------------------------------------------

QTransform DiaryHeroMotionModifier::transform(const DiaryHeroMotionTransform& values, const QRectF& frame) {
    const QPointF centre = frame.center();
    // In a QTransform product the left factor acts first: centre to origin, motion, and back. In a
    // 100 by 40 frame, doubling sends the corner (0, 0) to (-50, -20) while the centre (50, 20)
    // stays put.
    return QTransform::fromTranslate(-centre.x(), -centre.y()) * dhv::motionAboutCentre(values) *
           QTransform::fromTranslate(centre.x(), centre.y());
}

// --- Player --------------------------------------------------------------------

DiaryHeroMotionPlayer::DiaryHeroMotionPlayer(const DiaryHeroMotionTimeline* timeline, Content content, QWidget* parent)
    : QWidget(parent), timeline_(timeline), content_(std::move(content)) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

DiaryHeroMotionPlayer::~DiaryHeroMotionPlayer() { unsubscribe(); }

// Zero before the first showing or without a timeline, otherwise held between zero and the
// duration. With a duration of 1.2, half a second after the start gives 0.5 and three seconds
// after gives 1.2.
double DiaryHeroMotionPlayer::time() const {
    if (!timeline_ || !start_) return 0;
    const double duration = std::max(0.0, timeline_->duration);
    if (jumpedToEnd_) return duration;
    return std::clamp(dhv::secondsSince(*start_), 0.0, duration);
}

void DiaryHeroMotionPlayer::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (!start_) {
        // Plays once per player: a later showing finds the time already moving or at its end.
        start_ = dhv::tickerNow();
        reduceMotion_ = dhv::reduceMotion(this);
        // With reduced motion already on at the first showing, the player goes straight to its
        // last frame.
        jumpedToEnd_ = reduceMotion_;
    }
    // Picks up a setting changed while the player was hidden, before subscribe() decides whether
    // frames are still needed.
    followReduceMotion();
    subscribe();
}

void DiaryHeroMotionPlayer::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Stops the ticks but not the time: start_ stays, so time spent hidden counts and a later
    // showing joins the motion further on.
    unsubscribe();
}

void DiaryHeroMotionPlayer::followReduceMotion() {
    const bool reduce = dhv::reduceMotion(this);
    if (reduce == reduceMotion_) return;
    reduceMotion_ = reduce;
    if (reduce && start_) jumpedToEnd_ = true;  // turning it off later does not replay
}

void DiaryHeroMotionPlayer::subscribe() {
    // A held token means ticks are already coming; a second subscription would lose the first
    // token and leave it running.
    if (token_ || !timeline_ || !start_ || !isVisible()) return;
    if (time() >= timeline_->duration) return;
    token_ = uicomponents::FrameTicker::shared().subscribe(uicomponents::FrameTicker::frameInterval, [this](uicomponents::Instant) {
        followReduceMotion();
        // The repaint is requested before the end test, so the tick that reaches the end still
        // gets its last frame painted.
        update();
        if (time() >= timeline_->duration) unsubscribe();
    });
}

void DiaryHeroMotionPlayer::unsubscribe() {
    if (token_) uicomponents::FrameTicker::shared().unsubscribe(*token_);
    // Clearing the token makes a repeated call harmless and lets subscribe() start again.
    token_.reset();
}

void DiaryHeroMotionPlayer::paintEvent(QPaintEvent*) {
    followReduceMotion();
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The timeline may be null here, so callbacks have to test it before asking for a layer.
    if (content_) content_(painter, DiaryHeroMotionContext{timeline_, time()});
}

// --- Hero artwork -------------------------------------------------------------

DiaryHeroArtwork::DiaryHeroArtwork(core::CharacterArt art, std::optional<characterdiary::DiaryEmotion> emotion, DiaryPortraitPose pose,
                                   double size, QWidget* parent)
    : QWidget(parent), art_(std::move(art)), emotion_(emotion), pose_(pose), size_(size) {
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedSize(sizeHint());
    // The portrait lives in a separate host without a parent. The attribute lets the host count as
    // shown without appearing on screen, and paintEvent copies the portrait from it.
    portraitHost_ = std::make_unique<QWidget>();
    portraitHost_->setAttribute(Qt::WA_DontShowOnScreen);
    portraitHost_->setAttribute(Qt::WA_TranslucentBackground);
    portraitHost_->resize(static_cast<int>(kCanvas), static_cast<int>(dhv::kPortraitHeight));
    // The host owns the portrait as its Qt parent, so portrait_ is valid as long as portraitHost_
    // is.
    portrait_ = new dhv::PortraitImage(dhv::portraitURL(art_), [this] { update(); }, portraitHost_.get());
    portrait_->setGeometry(0, 0, static_cast<int>(kCanvas), static_cast<int>(dhv::kPortraitHeight));
    portraitHost_->show();
    // Comes after setFixedSize(), because the player takes its geometry from rect().
    rebuildPlayer();
}

DiaryHeroArtwork::~DiaryHeroArtwork() {
    if (swingToken_) uicomponents::FrameTicker::shared().unsubscribe(*swingToken_);
}

const CharacterMediaImage* DiaryHeroArtwork::portrait() const noexcept { return portrait_; }

QSize DiaryHeroArtwork::sizeHint() const {
    const int edge = static_cast<int>(std::lround(size_));
    return {edge, edge};
}

void DiaryHeroArtwork::setEmotion(std::optional<characterdiary::DiaryEmotion> emotion) {
    // An equal mood returns early, so a repeated call does not restart the motion; a different one
    // gets a new player that starts from zero.
    if (emotion == emotion_) return;
    emotion_ = emotion;
    rebuildPlayer();
}

void DiaryHeroArtwork::setArt(core::CharacterArt art) {
    if (art == art_) return;
    art_ = std::move(art);
    portrait_->setURL(dhv::portraitURL(art_));
    // The tilt depends on the asset id, so a repaint is due even before the new picture has
    // loaded.
    update();
}

void DiaryHeroArtwork::setPose(DiaryPortraitPose pose) {
    if (pose == pose_) return;
    pose_ = pose;
    update();
    // The player is a separate widget and the effects' places depend on the pose, so it needs its
    // own repaint.
    if (player_) player_->update();
}

void DiaryHeroArtwork::rebuildPlayer() {
    // Deleting the old player also ends its ticker subscription.
    delete player_;
    player_ = nullptr;
    if (!emotion_) return;
    player_ = new DiaryHeroMotionPlayer(
        DiaryHeroMotionTimeline::timeline(*emotion_),
        [this](QPainter& painter, const DiaryHeroMotionContext& context) { paintEffects(painter, context); }, this);
    player_->setGeometry(rect());
    // Qt does not show a child added to a visible parent by itself. Before the first showing, the
    // artwork's showEvent takes care of it.
    if (isVisible()) player_->show();
}

QTransform DiaryHeroArtwork::canvasTransform() const {
    const double scale = size_ / kCanvas;
    return QTransform::fromScale(scale, scale);
}

// Zero is the start of the swing and 1 its end. The upright pose is always at the end; a tilted
// one waits at zero until first shown, unless motion is reduced.
double DiaryHeroArtwork::swingProgress() const {
    if (pose_ != DiaryPortraitPose::tilted) return 1;
    if (!hasSwung_) return dhv::reduceMotion(this) ? 1 : 0;
    return swing_.value(dhv::tickerNow());
}

QTransform DiaryHeroArtwork::portraitTransform() const {
    const DiaryPortraitTilt tilt = pose_ == DiaryPortraitPose::tilted ? DiaryPortraitTilt::forAssetId(art_.assetId)
                                                                      : DiaryPortraitTilt{{120, 175}, 0, 1, {0, 0}};
    const double rest = 1 - swingProgress();  // 1 before the swing, 0 once settled
    QTransform t;
    // The swing is an extra that shrinks with `rest`. At a progress of 0.25, three quarters of
    // kSwingOffset is still added here and three quarters of kSwingTurn is still taken from the
    // angle below.
    t.translate(tilt.offset.x + kSwingOffset.x() * rest, tilt.offset.y + kSwingOffset.y() * rest);
    // Moving to the anchor and back around the turn and scale keeps that point of the portrait
    // fixed, apart from the offset.
    t.translate(tilt.anchor.x, tilt.anchor.y);
    t.rotate(tilt.angle - kSwingTurn * rest);
    t.scale(tilt.scale, tilt.scale);
    t.translate(-tilt.anchor.x, -tilt.anchor.y);
    return t;
}

QTransform DiaryHeroArtwork::effectTransform(const DiaryHeroEffect& effect, double time) const {
    const DiaryHeroEffect::Placement& placement = effect.placement(pose_);
    DiaryHeroMotionTransform motion;
    // Timeline motion applies to the tilted pose only; upright effects stand still at their
    // places.
    if (pose_ == DiaryPortraitPose::tilted && emotion_) {
        const DiaryHeroMotionTimeline* timeline = DiaryHeroMotionTimeline::timeline(*emotion_);
        motion = DiaryHeroMotionModifier{time, timeline ? timeline->layer(effect.id) : nullptr}.values();
    }
    QTransform t;
    t.translate(placement.center.x, placement.center.y);
    t.rotate(placement.angle);
    // Each product puts a step before the earlier ones, so a point meets the effect's own
    // rotation, its horizontal scale, the motion, the placement's angle and finally its centre.
    // The motion therefore runs along the turned axes: with a placement angle of 90, a
    // translationX of 10 moves the effect 10 down.
    t = dhv::motionAboutCentre(motion) * t;
    t = QTransform().scale(effect.scaleX, 1) * t;
    t = QTransform().rotate(effect.rotation) * t;
    return t;
}

double DiaryHeroArtwork::effectOpacity(const DiaryHeroEffect& effect, double time) const {
    if (pose_ != DiaryPortraitPose::tilted || !emotion_) return 1;
    const DiaryHeroMotionTimeline* timeline = DiaryHeroMotionTimeline::timeline(*emotion_);
    return std::clamp(DiaryHeroMotionModifier{time, timeline ? timeline->layer(effect.id) : nullptr}.values().opacity, 0.0, 1.0);
}

void DiaryHeroArtwork::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (player_) player_->show();
    if (hasSwung_) return;
    // Set before anything else, so the swing happens once per widget and swingProgress() reads
    // swing_ from here on.
    hasSwung_ = true;
    // Without a visible change (upright, reduce motion) the swing is already at its end.
    if (pose_ != DiaryPortraitPose::tilted || dhv::reduceMotion(this)) {
        swing_.setImmediately(1);
        return;
    }
    const uicomponents::Curve curve = uicomponents::Curve::cubicBezier(0.45, 1.45, 0.8, 1.0, 0.35);
    swing_.animateTo(1, curve, dhv::tickerNow());
    swingToken_ = uicomponents::FrameTicker::shared().subscribe(uicomponents::FrameTicker::frameInterval, [this](uicomponents::Instant now) {
        update();
        // Tested after the repaint request, so the settled position is painted before the ticks
        // stop.
        if (!swing_.isAnimating(now)) {
            uicomponents::FrameTicker::shared().unsubscribe(*swingToken_);
            swingToken_.reset();
        }
    });
}

void DiaryHeroArtwork::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    // The portrait turns under a fixed mask on the canvas square, so it is
    // drawn offscreen at the pixels the canvas covers.
    const double scale = size_ / kCanvas * devicePixelRatioF();
    // A size_ of 100 at a pixel ratio of 2 gives 200 pixels. The floor of 1 keeps the image valid
    // for a painter.
    const int edge = std::max(1, static_cast<int>(std::lround(kCanvas * scale)));
    QImage canvas(edge, edge, QImage::Format_ARGB32_Premultiplied);
    canvas.fill(Qt::transparent);
    {
        // The enclosing block ends this painter before the image is drawn to the screen.
        QPainter layer(&canvas);
        layer.setRenderHint(QPainter::Antialiasing);
        layer.setRenderHint(QPainter::SmoothPixmapTransform);
        layer.scale(scale, scale);
        layer.setTransform(portraitTransform(), true);
        // Only children are drawn, without a window background, so the area around the figure
        // stays transparent.
        portrait_->render(&layer, QPoint(), QRegion(), QWidget::DrawChildren);
        // Back to plain pixels, so the mask stays level while the portrait turns.
        layer.resetTransform();
        // Keeps the portrait in proportion to the gradient's alpha; its colour does not matter.
        // With 200 pixels it is whole down to row 157, half faded near 178 and gone at 200.
        layer.setCompositionMode(QPainter::CompositionMode_DestinationIn);
        QLinearGradient fade(0, 0, 0, edge);
        fade.setColorAt(0, Qt::black);
        fade.setColorAt(dhv::kFadeStart, Qt::black);
        fade.setColorAt(1, Qt::transparent);
        layer.fillRect(QRect(0, 0, edge, edge), fade);
    }
    painter.drawImage(QRectF(0, 0, size_, size_), canvas);
}

void DiaryHeroArtwork::paintEffects(QPainter& painter, const DiaryHeroMotionContext& context) const {
    if (!emotion_) return;
    painter.setTransform(canvasTransform(), true);
    // Every effect starts again from this transform, so neither motion nor placement carries over
    // to the next one. Later effects in the list are painted over earlier ones.
    const QTransform base = painter.transform();
    for (const DiaryHeroEffect& effect : DiaryHeroEffect::effects(*emotion_)) {
        painter.setTransform(effectTransform(effect, context.time) * base);
        painter.setOpacity(effectOpacity(effect, context.time));
        // Centred on the origin, because effectTransform() places an effect by its centre.
        dhv::drawAsset(painter, effect.asset, QRectF(-effect.size.width / 2, -effect.size.height / 2, effect.size.width, effect.size.height));
    }
    painter.setOpacity(1);
    painter.setTransform(base);
}

// --- Point mood ----------------------------------------------------------------

DiaryEntryPointMoodView::DiaryEntryPointMoodView(characterdiary::DiaryEmotion emotion, QWidget* parent)
    : QWidget(parent), emotion_(emotion) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    player_ = new DiaryHeroMotionPlayer(
        DiaryHeroMotionTimeline::timeline(emotion),
        [emotion](QPainter& painter, const DiaryHeroMotionContext& context) {
            // Moves the origin to the corner of the layout box, inside the overhang, so points may
            // draw outside the box without being cut at the widget's edge.
            painter.translate(kOverhang.left(), kOverhang.top());
            const QTransform base = painter.transform();
            for (const DiaryEntryPointEffect& point : DiaryEntryPointEffect::points(emotion)) {
                // A point its timeline lacks stands still at its place.
                const DiaryHeroMotionLayer* layer = context.timeline ? context.timeline->layer(point.id) : nullptr;
                const DiaryHeroMotionTransform motion = DiaryHeroMotionModifier{context.time, layer}.values();
                painter.setTransform(pointTransform(point, motion) * base);
                painter.setOpacity(std::clamp(motion.opacity, 0.0, 1.0));
                // Starts at the corner, not the centre as for the hero effects, because
                // pointTransform() expects a frame whose origin is its top-leading corner.
                dhv::drawAsset(painter, point.asset, QRectF(0, 0, point.size.width, point.size.height));
            }
            painter.setOpacity(1);
        },
        this);
}

QSizeF DiaryEntryPointMoodView::layoutSize() const {
    QSizeF size;
    for (const DiaryEntryPointEffect& point : DiaryEntryPointEffect::points(emotion_)) {
        // Takes the greatest width and the greatest height separately and ignores scale and
        // position: points of 40 by 20 and 30 by 50 give 40 by 50.
        size = size.expandedTo(QSizeF(point.size.width, point.size.height));
    }
    return size;
}

QTransform DiaryEntryPointMoodView::pointTransform(const DiaryEntryPointEffect& point, const DiaryHeroMotionTransform& motion) {
    const QRectF frame(0, 0, point.size.width, point.size.height);
    const QPointF centre = frame.center();
    // Inside out: turn about the centre, the layer about the centre, scale
    // about the top-leading corner, offset.
    const QTransform turn = QTransform::fromTranslate(-centre.x(), -centre.y()) * QTransform().rotate(point.rotation) *
                            QTransform::fromTranslate(centre.x(), centre.y());
    // The scale comes after the motion and shrinks its shifts too. With a scale of 0.5 and a
    // position of (30, 10), an unmoved corner at (20, 20) lands on (40, 20), and a translationX of
    // 8 adds only 4.
    return turn * DiaryHeroMotionModifier::transform(motion, frame) * QTransform::fromScale(point.scale, point.scale) *
           QTransform::fromTranslate(point.position.x, point.position.y);
}

QSize DiaryEntryPointMoodView::sizeHint() const {
    const QSizeF box = layoutSize();
    return QSize(static_cast<int>(std::ceil(box.width())), static_cast<int>(std::ceil(box.height()))).grownBy(kOverhang);
}

void DiaryEntryPointMoodView::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    // The player covers the whole widget, overhang included, and gets its size only here.
    player_->setGeometry(rect());
}

}  // namespace lumora::ui
