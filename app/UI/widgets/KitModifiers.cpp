/*
 * Adds small behaviours to existing widgets, along with a label, a logo and the voice glow
 * settings. The helper objects are children of the widget they serve and so are destroyed with it.
 * The two gestures install themselves as event filters over the whole widget subtree and return
 * false for every event, so they observe input without consuming it. Haptic feedback travels from
 * the engine's trigger observers to the FeedbackPlayer found in the content's environment.
 */
#include "UI/widgets/KitModifiers.h"

#include <QChildEvent>
#include <QEvent>
#include <QMouseEvent>
#include <QPainter>

#include <cmath>
#include <numbers>

#include "GlowEffect/widgets/GlowCanvas.h"
#include "UI/widgets/ImageAssets.h"
#include "UIComponents/widgets/Environment.h"

namespace lumora::ui {

// All callers share this one engine, so feedback played on it reaches every HapticModifier that
// was given it.
std::shared_ptr<core::HapticEngine> sharedHapticEngine() {
    static const std::shared_ptr<core::HapticEngine> engine = core::HapticEngine::make();
    return engine;
}

HapticModifier::HapticModifier(QWidget* content, std::shared_ptr<core::HapticEngine> haptic)
    : QObject(content), content_(content), haptic_(std::move(haptic)) {
    // The player is looked up at each trigger rather than stored, so a change in the content's
    // environment applies to the next feedback.
    token_ = haptic_->triggerObservers().add([this] {
        const auto& feedback = haptic_->feedback();
        if (!feedback) return;
        const FeedbackPlayer player = uicomponents::environmentValue<FeedbackPlayerKey>(content_);
        if (player.play) player.play(*feedback);
    });
}

// The callback captures this and the engine is shared, so it can outlive the modifier; the
// observer has to go first.
HapticModifier::~HapticModifier() { haptic_->triggerObservers().remove(token_); }

// Presses reach the filter of every widget of the subtree, children added later too.
NonCancellingTapGesture::NonCancellingTapGesture(QWidget* view, std::function<void()> action, GestureMask mask)
    : QObject(view), action_(std::move(action)), mask_(mask) {
    watch(view);
}

// Recurses through widget children only. Installing the same filter twice on an object does not
// make Qt deliver events to it twice, so a widget may be watched again without harm.
void NonCancellingTapGesture::watch(QObject* object) {
    object->installEventFilter(this);
    for (QObject* child : object->children()) {
        if (child->isWidgetType()) watch(child);
    }
}

bool NonCancellingTapGesture::eventFilter(QObject* watched, QEvent* event) {
    // Handled before the mask is checked, so widgets added while the tap is switched off are still
    // covered once it is switched on.
    if (event->type() == QEvent::ChildAdded) {
        QObject* child = static_cast<QChildEvent*>(event)->child();
        if (child->isWidgetType()) watch(child);
        return false;
    }
    // Forgetting the press here keeps one begun before the mask changed from completing as a tap
    // later.
    if (mask_ == GestureMask::subviews) {
        pressedAt_.reset();
        return false;
    }
    if (event->type() == QEvent::MouseButtonPress) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // Qt offers an ignored press to the parent as well, so the filter can see it several
        // times. Screen coordinates are the same for each widget, so the repeats store the same
        // point.
        if (mouse->button() == Qt::LeftButton) pressedAt_ = mouse->globalPosition().toPoint();
    } else if (event->type() == QEvent::MouseButtonRelease && pressedAt_) {
        const auto* mouse = static_cast<QMouseEvent*>(event);
        // Horizontal and vertical travel are added: (6, 3) gives 9 and is still a tap, (6, 4)
        // gives 10 and is not.
        const QPoint moved = mouse->globalPosition().toPoint() - *pressedAt_;
        // Cleared before the action runs, so a release that propagates to a parent cannot run it
        // again.
        pressedAt_.reset();
        // A press that travelled is a drag, not a tap.
        if (mouse->button() == Qt::LeftButton && moved.manhattanLength() < 10 && action_) action_();
    }
    (void)watched;
    return false;
}

SwipeDownGesture::SwipeDownGesture(QWidget* view) : QObject(view) { watch(view); }

void SwipeDownGesture::watch(QObject* object) {
    object->installEventFilter(this);
    for (QObject* child : object->children()) {
        if (child->isWidgetType()) watch(child);
    }
}

bool SwipeDownGesture::eventFilter(QObject*, QEvent* event) {
    switch (event->type()) {
        case QEvent::ChildAdded: {
            QObject* child = static_cast<QChildEvent*>(event)->child();
            if (child->isWidgetType()) watch(child);
            break;
        }
        case QEvent::MouseButtonPress:
            startedAt_ = static_cast<QMouseEvent*>(event)->globalPosition().toPoint();
            break;
        case QEvent::MouseButtonRelease:
            if (startedAt_) {
                const QPoint moved = static_cast<QMouseEvent*>(event)->globalPosition().toPoint() - *startedAt_;
                startedAt_.reset();
                // Only downward travel counts, since y grows downwards: 20 is refused, 21
                // accepted, whatever the sideways movement. The start was cleared above, so a
                // propagated release is not counted twice.
                if (moved.y() > kMinimumDistance) ++accepted_;
            }
            break;
        default: break;
    }
    return false;
}

LocalizedLabel::LocalizedLabel(core::LocalizedText text, QWidget* parent) : QLabel(parent), text_(std::move(text)) {
    setTextFormat(Qt::PlainText);
    setText(QString::fromStdString(text_.resolved()));
}

void LocalizedLabel::showEvent(QShowEvent* event) {
    setText(QString::fromStdString(text_.resolved()));
    QLabel::showEvent(event);
}

ScreenshotWatermarkLogo::ScreenshotWatermarkLogo(QWidget* parent) : QWidget(parent) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QRectF ScreenshotWatermarkLogo::logoRect() const {
    // The artwork is drawn on a square.
    const QSizeF fitted = QSizeF(1, 1).scaled(QSizeF(size()), Qt::KeepAspectRatio);
    // At 120 by 40 the square is 40 by 40 and starts at x = 40, y = 0.
    return {(width() - fitted.width()) / 2, (height() - fitted.height()) / 2, fitted.width(), fitted.height()};
}

void ScreenshotWatermarkLogo::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    drawImageAsset(painter, QStringLiteral("logo"), logoRect());
}

gloweffect::GlowConfiguration voiceActivityGlowConfiguration() {
    gloweffect::GlowConfiguration configuration;
    configuration.stops = gloweffect::GlowConfiguration::defaultStops();
    configuration.angle = std::numbers::pi / 2;
    configuration.cornerRadius = std::nullopt;
    configuration.borderWidth = 8;
    configuration.idleAmplitude = 1.5;
    configuration.loudAmplitude = 7;
    configuration.baseBrightness = 0.25;
    configuration.softness = 1;
    configuration.waveSpeed = 1;
    configuration.verticalFalloff = 1.3;
    return configuration;
}

gloweffect::GlowCanvas* voiceActivityEffect(QWidget* content, core::VoiceActivity voiceActivity) {
    // Only the level is handed on; the rest of the voice activity is not used by the glow.
    return gloweffect::glowEffect(content, std::move(voiceActivity.level), voiceActivityGlowConfiguration());
}

}  // namespace lumora::ui
