/*
 * Draws a press-and-hold button and the animated bars on its face. The button turns mouse, focus,
 * hide and window events into one press callback and one release callback, and passes its active
 * state to the bars. While active and visible, the bars run a main-executor task that keeps
 * setting new target levels; a repaint clock blends the drawn levels towards them. The button's
 * opacity uses a second such clock, and its paint handler hands the result to the bars.
 */
#include "UI/widgets/VoiceMicButton.h"

#include <QEnterEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include <algorithm>

#include "ConcurrencyKit/Executor.h"
#include "UI/Composer/ComposerChipRules.h"
#include "UI/Palette.h"
#include "UI/widgets/Colors.h"
#include "UIComponents/Animation.h"
#include "UIComponents/widgets/SymbolSet.h"

namespace lumora::ui {

namespace ck = concurrencykit;
namespace uic = uicomponents;

namespace {

// Picks by exact comparison, so callers pass the named constants themselves; another value gets
// the hover curve. Both curves are built once and reused on each frame.
const uic::Curve& easeInOut(double seconds) {
    static const uic::Curve blend = uic::Curve::easeInOut(WaveformLevels::blendSeconds);
    static const uic::Curve hover = uic::Curve::easeInOut(ComposerChipMetrics::trailingAnimationSeconds);
    return seconds == WaveformLevels::blendSeconds ? blend : hover;
}

// Sets a shape before the first sleep, so the bars move at once. The view is held weakly and
// tested on each lap, because it may be deleted while the task sleeps.
ck::Task<void> drive(QPointer<WaveformBarsView> view, std::function<double()> draw) {
    for (;;) {
        ck::checkCancellation();
        if (!view) co_return;
        view->setFractions(WaveformLevels::next(draw));
        try {
            co_await ck::sleepFor(std::chrono::milliseconds(240));
        } catch (const ck::CancellationError&) {
            co_return;
        }
    }
}

}  // namespace

WaveformBarsView::WaveformBarsView(QWidget* parent) : QWidget(parent) {
    setFixedSize(16, 16);
    setAttribute(Qt::WA_TransparentForMouseEvents);
    std::copy(WaveformLevels::resting.begin(), WaveformLevels::resting.end(), target_.begin());
    // Equal start and target levels mean there is nothing to blend at first.
    from_ = target_;
}

WaveformBarsView::~WaveformBarsView() { driver_.cancel(); }

void WaveformBarsView::setActive(bool active) {
    if (active == active_) return;
    active_ = active;
    restartDriver();
}

void WaveformBarsView::setForeground(QColor color) {
    foreground_ = color;
    update();
}

void WaveformBarsView::setDriver(std::shared_ptr<ck::Clock> clock, std::function<double()> draw) {
    clock_ = std::move(clock);
    draw_ = std::move(draw);
    restartDriver();
}

// Cancels the old task first, so at most one drives the bars. A hidden view gets none; showEvent
// calls this again and picks up whatever state was set meanwhile. When inactive, the bars blend
// back to their resting levels.
void WaveformBarsView::restartDriver() {
    driver_.cancel();
    driver_ = {};
    if (!isVisible()) return;
    if (!active_) {
        std::array<double, 5> resting{};
        std::copy(WaveformLevels::resting.begin(), WaveformLevels::resting.end(), resting.begin());
        setFractions(resting);
        return;
    }
    driver_ = ck::spawn(ck::mainExecutor(), drive(QPointer<WaveformBarsView>(this), draw_),
                        {.name = "WaveformBars.driver", .priority = std::nullopt, .clock = clock_});
}

// Mixes start and target by the eased time: a bar going from 0.2 to 0.8 stands at 0.5 when t is
// 0.5. Once the clock stops, the target is exact.
std::array<double, 5> WaveformBarsView::shownFractions() const {
    if (!blend_.isRunning()) return target_;
    const double t = std::clamp(easeInOut(WaveformLevels::blendSeconds).fraction(blend_.seconds()), 0.0, 1.0);
    std::array<double, 5> shown{};
    for (std::size_t i = 0; i < shown.size(); ++i) shown[i] = from_[i] + (target_[i] - from_[i]) * t;
    return shown;
}

void WaveformBarsView::setFractions(const std::array<double, 5>& levels) {
    if (levels == target_) return;
    // Must be read before target_ changes, since shownFractions() uses it. New shapes come every
    // 240 ms but a blend lasts 280 ms, so a blend is often cut short and the next starts from
    // where the bars stand.
    from_ = shownFractions();
    target_ = levels;
    blend_.start();
}

void WaveformBarsView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(Qt::NoPen);
    painter.setBrush(foreground_);
    const auto levels = shownFractions();
    constexpr double barWidth = 1.75;
    constexpr double gap = 1.5;
    // Five bars and four gaps take 5 × 1.75 + 4 × 1.5 = 14.75 px, which leaves 0.625 px on each
    // side of the 16 px view.
    const double total = levels.size() * barWidth + (levels.size() - 1) * gap;
    double x = (width() - total) / 2;
    for (double level : levels) {
        const double h = WaveformLevels::barHeight(level);
        painter.drawRoundedRect(QRectF(x, (height() - h) / 2, barWidth, h), barWidth / 2, barWidth / 2);
        x += barWidth + gap;
    }
}

void WaveformBarsView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    restartDriver();
}

void WaveformBarsView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    driver_.cancel();
    driver_ = {};
}

VoiceMicButton::VoiceMicButton(std::function<void()> onPress, std::function<void()> onRelease, QWidget* parent)
    : QWidget(parent), onPress_(std::move(onPress)), onRelease_(std::move(onRelease)), bars_(new WaveformBarsView(this)) {
    setFixedSize(32, 32);
    setAttribute(Qt::WA_Hover);
    setFocusPolicy(Qt::NoFocus);
    // Centres the 16 px bars in the 32 px button; they ignore the mouse, so presses on them reach
    // the button.
    bars_->move(8, 8);
    setTooltipText(QString::fromStdString(voiceMicTooltip(std::nullopt, nullptr).resolved()));
}

VoiceMicButton::~VoiceMicButton() { endPress(); }

void VoiceMicButton::setActive(bool active) {
    if (active == active_) return;
    active_ = active;
    bars_->setActive(active);
    update();
}

void VoiceMicButton::setHasAudioInput(bool hasAudioInput) {
    hasAudioInput_ = hasAudioInput;
    // Hiding the bars also cancels their task through hideEvent, and showing them restarts it.
    bars_->setVisible(hasAudioInput);
    update();
}

void VoiceMicButton::setTooltipText(const QString& text) {
    setToolTip(text);
    setAccessibleName(text);
}

double VoiceMicButton::faceOpacity() const {
    const double target = active_ || hovered_ ? 1.0 : 0.6;
    // Active wins at once, without a fade. Otherwise the hover fade runs from opacityFrom_:
    // halfway from 1.0 to 0.6 gives 0.8.
    if (active_) return 1.0;
    if (!hover_.isRunning()) return target;
    const double t = std::clamp(easeInOut(ComposerChipMetrics::trailingAnimationSeconds).fraction(hover_.seconds()), 0.0, 1.0);
    return opacityFrom_ + (target - opacityFrom_) * t;
}

void VoiceMicButton::paintEvent(QPaintEvent*) {
    if (hasAudioInput_) {
        // The bars paint themselves; their opacity follows the face.
        bars_->setForeground(QColor::fromRgbF(1, 1, 1, faceOpacity()));
        return;
    }
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF face((width() - 15) / 2.0, (height() - 15) / 2.0, 15, 15);
    uic::drawSymbol(painter, QStringLiteral("waveform.slash"), face, qColor(Color::Label::tertiary));
}

void VoiceMicButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton || pressed_) return;
    // Set before the callback, so that if the callback hides the button or takes its focus,
    // endPress() still reports the release.
    pressed_ = true;
    if (onPress_) onPress_();
    event->accept();
}

void VoiceMicButton::mouseReleaseEvent(QMouseEvent* event) {
    if (event->button() != Qt::LeftButton) return;
    endPress();
    event->accept();
}

// Several events can end the same press, such as a mouse-up and then the loss of the grab.
// Clearing the flag before the callback makes later or nested calls return early.
void VoiceMicButton::endPress() {
    if (!pressed_) return;
    pressed_ = false;
    if (onRelease_) onRelease_();
}

void VoiceMicButton::setHovered(bool hovered) {
    if (hovered == hovered_) return;
    // Taken before hovered_ flips, because faceOpacity() derives its target from that flag; a
    // reversed fade then continues from the current opacity.
    opacityFrom_ = faceOpacity();
    hovered_ = hovered;
    hover_.start();
}

void VoiceMicButton::enterEvent(QEnterEvent* event) {
    QWidget::enterEvent(event);
    setHovered(true);
}

void VoiceMicButton::leaveEvent(QEvent* event) {
    QWidget::leaveEvent(event);
    setHovered(false);
}

void VoiceMicButton::focusOutEvent(QFocusEvent* event) {
    QWidget::focusOutEvent(event);
    endPress();
}

void VoiceMicButton::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    endPress();
    hovered_ = false;
}

bool VoiceMicButton::event(QEvent* event) {
    // A press whose grab goes elsewhere, or whose window loses activation, still ends.
    if (event->type() == QEvent::UngrabMouse || event->type() == QEvent::WindowDeactivate) endPress();
    return QWidget::event(event);
}

}  // namespace lumora::ui
