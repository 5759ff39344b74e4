/*
 * Lays out styled text, paints it, answers link clicks and drives the draw-in of the marks on the
 * main executor. Setters store a value and then drop the cached layouts or just ask for a repaint.
 * A paint hands the renderer the running task's continuation; frames sent through it come back to
 * run, which keeps the accepted one and passes each on to animate for its duration. Both
 * coroutines hold the shared State rather than the widget, and the next paint reads the accepted
 * frame and elapsed time from it. Showing starts the task; hiding or destruction cancels it.
 */
#include "Markup/widgets/MarkupSurface.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include <QMouseEvent>
#include <QPainter>
#include <QPointer>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <QTextLine>

#include "ConcurrencyKit/AsyncStream.h"
#include "ConcurrencyKit/Executor.h"

namespace lumora::markup {

namespace ck = concurrencykit;

namespace markup_surface {

// Lines of `width` one under the other; returns their total height.
double fill(QTextLayout& layout, const StyledText& styled, const QFont& font, double width) {
    layout.clearLayout();
    layout.setText(styled.text);
    layout.setFont(font);
    layout.setFormats(styled.formats);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout.setTextOption(option);
    layout.beginLayout();
    double y = 0;
    for (QTextLine line = layout.createLine(); line.isValid(); line = layout.createLine()) {
        // A width of zero or less would leave no room to place a character, so a line is at least
        // one unit wide.
        line.setLineWidth(std::max(1.0, width));
        line.setPosition(QPointF(0, y));
        y += line.height();
    }
    layout.endLayout();
    return y;
}

int previousCharacter(const QString& text, int position) {
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    finder.setPosition(position);
    const qsizetype previous = finder.toPreviousBoundary();
    return previous < 0 ? 0 : static_cast<int>(previous);
}

}  // namespace markup_surface

LaidOutText layOutText(const StyledText& styled, const QFont& font, double width, int lineLimit) {
    LaidOutText result;
    result.layout = std::make_shared<QTextLayout>();
    result.shown = styled;
    result.height = markup_surface::fill(*result.layout, styled, font, width);
    if (lineLimit <= 0 || result.layout->lineCount() <= lineLimit) return result;

    // Cut the last allowed line back, a character at a time, until the text
    // with its ellipsis fits in the allowed lines.
    const QTextLine last = result.layout->lineAt(lineLimit - 1);
    // Both numbers are copied out before the loop, because fill clears the layout that `last`
    // refers to.
    const int lineStart = last.textStart();
    int cut = lineStart + last.textLength();
    for (;;) {
        int keep = cut;
        while (keep > lineStart && styled.text.at(keep - 1).isSpace()) --keep;
        // The cut is made from the full text on each turn, so ellipses never pile up. With a last
        // line starting at 10 and 8 characters long, the first try keeps 18, or 17 if the last is
        // a space; if that still wraps too far, the next try starts one character before the place
        // just tried.
        result.shown = styled.truncated(keep, QStringLiteral("…"));
        result.height = markup_surface::fill(*result.layout, result.shown, font, width);
        if (result.layout->lineCount() <= lineLimit || keep <= lineStart) break;
        // Here keep is greater than lineStart, so there is a boundary before it and the loop moves
        // back each time until it fits or the line is used up.
        cut = markup_surface::previousCharacter(styled.text, keep);
    }
    // A line too narrow for even the ellipsis: draw only the allowed lines.
    if (result.layout->lineCount() > lineLimit) {
        const QTextLine end = result.layout->lineAt(lineLimit - 1);
        result.height = end.y() + end.height();
    }
    return result;
}

// The draw-in's state, shared with the surface's tasks so that a task ending
// after its widget is gone touches nothing freed. Main thread only.
struct MarkupSurface::State {
    // The aliasing constructor gives a pointer that owns nothing but is not null, so acceptedFrame
    // and the duration calls can dereference it before a frame arrives.
    SharedDrawingFrame accepted{std::shared_ptr<const DrawingFrame>(), &DrawingFrame::empty()};
    // Tells the empty placeholder in `accepted` from a frame that really came; paintEvent passes
    // `accepted` on only when this is set.
    bool receivedFrame = false;
    AnimationPlayer player;
    std::optional<ck::StreamContinuation<SharedDrawingFrame>> continuation;
    std::uint64_t generation = 0;  // of the task that set `continuation`
    QPointer<MarkupSurface> widget;

    void redraw() const {
        if (widget) widget->update();
    }
};

namespace markup_surface {

using Frames = ck::AsyncStream<SharedDrawingFrame>;

// Waits out the delay, then plays for as long as the frame says. The state is taken by value so
// that it outlives each suspension, even if the widget goes meanwhile.
ck::Task<void> animate(std::shared_ptr<MarkupSurface::State> state, Frames frames, Animation::Duration delay) {
    try {
        co_await ck::sleepFor(std::max(delay, Animation::Duration::zero()));
    } catch (const ck::CancellationError&) {
        co_return;
    }
    // The newest frame sent so far, or the first one from now on; later
    // frames only replace the one waiting.
    const std::optional<SharedDrawingFrame> frame = co_await frames.next();
    // Things may have changed during the waits: run finishes the player when its task ends, and
    // the stream can end without a frame.
    if (ck::isCancelled() || state->player.hasFinished() || !frame) co_return;
    co_await state->player.play((*frame)->duration());
}

// One run per shown period or on/off change of the animation. It works on the copy of `animation`
// it was started with, so a new delay counts only from the next start.
ck::Task<void> run(std::shared_ptr<MarkupSurface::State> state, Animation animation, std::uint64_t generation) {
    bool animating = false;
    // A finished player is not reset, so a widget hidden and shown again keeps its marks complete
    // instead of drawing them in once more.
    if (!animation.isDisabled() && !state->player.hasFinished()) {
        state->player.reset();
        animating = true;
    }
    auto fromRenderer = ck::makeStream<SharedDrawingFrame>(ck::BufferingPolicy::bufferingNewest(1));
    // A second stream lets this loop go on accepting frames while the animator sleeps through its
    // delay; the newest frame waits in the buffer until then.
    auto toAnimator = ck::makeStream<SharedDrawingFrame>(ck::BufferingPolicy::bufferingNewest(1));
    state->continuation = fromRenderer.continuation;
    state->generation = generation;
    state->redraw();  // the next paint hands the continuation to the renderer

    ck::TaskHandle<void> animator;
    if (animating) {
        ck::SpawnOptions options;
        options.name = "markup draw-in";
        animator = ck::spawn(ck::mainExecutor(), animate(state, std::move(toAnimator.stream), animation.delay()),
                             std::move(options));
    }
    for (;;) {
        const std::optional<SharedDrawingFrame> frame = co_await fromRenderer.stream.next();
        if (!frame || ck::isCancelled()) break;
        // The first frame is always new, even if it equals the empty one. Its redraw makes the
        // renderer send an equal frame, which matches here and asks for no further paint, so the
        // cycle ends after two paints.
        const bool isNew = !state->receivedFrame ||
                           !state->accepted->matches((*frame)->fragments(), (*frame)->theme(), (*frame)->animation());
        if (isNew) {
            state->accepted = *frame;
            state->receivedFrame = true;
        }
        // Matching frames are forwarded too. When nothing is animating there is no reader, and the
        // buffer holds one frame at most.
        toAnimator.continuation.yield(*frame);
        if (isNew) {
            // New content in the middle of the draw-in shows complete at once.
            if (state->player.hasStarted() && !state->player.hasFinished()) {
                state->player.finish(state->accepted->duration());
            }
            state->redraw();
        }
    }
    animator.cancel();
    // A draw-in cut short by hiding or by switching the animation counts as finished, which is
    // what keeps the check at the start of the next run from replaying it.
    if (animating && !state->player.hasFinished()) state->player.finish(state->accepted->duration());
    // A task started after this one owns the continuation now.
    if (state->generation == generation) state->continuation.reset();
    fromRenderer.continuation.finish();
    toAnimator.continuation.finish();
    state->redraw();
}

}  // namespace markup_surface

MarkupSurface::MarkupSurface(QWidget* parent) : QWidget(parent), state_(std::make_shared<State>()) {
    state_->widget = this;
    // The player is part of the state, so capturing the shared pointer here would make the state
    // own itself and never be freed. The raw pointer lives as long as the player that holds the
    // callback.
    state_->player.observe([state = state_.get()] { state->redraw(); });
    // The padding is kept as the widget's margins, which measuring, painting and the link test all
    // read back, so they agree on where the text begins.
    setContentsMargins(static_cast<int>(ComposableTextRenderer::kDisplayPadding.left()),
                       static_cast<int>(ComposableTextRenderer::kDisplayPadding.top()),
                       static_cast<int>(ComposableTextRenderer::kDisplayPadding.right()),
                       static_cast<int>(ComposableTextRenderer::kDisplayPadding.bottom()));
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // Without tracking, moves arrive only while a button is down and the cursor would not change
    // over a link.
    setMouseTracking(true);
    baseFont_ = font();
}

MarkupSurface::~MarkupSurface() {
    // Cleared before the task is cancelled, so that a redraw from the ending task does not reach a
    // half-destroyed widget.
    state_->widget = nullptr;
    stopTask();
}

void MarkupSurface::setContent(TextStyling content) {
    if (content == content_) return;
    content_ = std::move(content);
    contentChanged();
}

// The theme does not affect line breaks, so the cached layouts stay and a repaint is enough.
void MarkupSurface::setTheme(ThemePresentation theme) {
    if (theme == theme_) return;
    theme_ = std::move(theme);
    update();
}

void MarkupSurface::setAnimation(Animation animation) {
    if (animation == animation_) return;
    const bool keyChanged = animation.isDisabled() != animation_.isDisabled();
    animation_ = animation;
    // The task has only the on/off state and delay it started with, so a switch needs a new one.
    // While hidden there is no task, and showEvent will start one with the new value.
    if (keyChanged && task_.valid()) {
        stopTask();
        startTask();
    }
    update();
}

void MarkupSurface::setBaseFont(const QFont& font) {
    if (font == baseFont_) return;
    baseFont_ = font;
    contentChanged();
}

void MarkupSurface::setForeground(const QColor& color) {
    if (color == foreground_) return;
    foreground_ = color;
    update();
}

void MarkupSurface::setLineLimit(int lines) {
    lines = std::max(0, lines);
    if (lines == lineLimit_) return;
    lineLimit_ = lines;
    // The limit is applied after styling, so styled_ stays as it is and only the layouts are
    // dropped.
    paintCache_ = {};
    measureCache_ = {};
    updateGeometry();
    update();
}

// Read when a task starts; one that is already running keeps the clock it has.
void MarkupSurface::setClock(std::shared_ptr<ck::Clock> clock) { clock_ = std::move(clock); }

void MarkupSurface::setLinkActivated(std::function<void(const std::string&)> handler) {
    linkActivated_ = std::move(handler);
}

// The caches compare only the width, so a change to anything else layOutText takes must empty both
// of them, or old lines would be painted and measured.
void MarkupSurface::contentChanged() {
    styled_ = rules::styledText(content_.text, baseFont_);
    paintCache_ = {};
    measureCache_ = {};
    updateGeometry();
    update();
}

const AnimationPlayer& MarkupSurface::player() const noexcept { return state_->player; }
const DrawingFrame& MarkupSurface::acceptedFrame() const noexcept { return *state_->accepted; }
bool MarkupSurface::receivedFrame() const noexcept { return state_->receivedFrame; }

void MarkupSurface::startTask() {
    if (task_.valid()) return;
    ck::SpawnOptions options;
    options.name = "markup surface";
    options.priority = ck::TaskPriority::userInitiated;
    options.clock = clock_;
    // Raised before the spawn, so that a cancelled task still winding down knows it has been
    // replaced: task 1 finds 2 here and leaves the continuation to its successor.
    const std::uint64_t generation = state_->generation + 1;
    state_->generation = generation;
    task_ = ck::spawn(ck::mainExecutor(), markup_surface::run(state_, animation_, generation), std::move(options));
}

void MarkupSurface::stopTask() {
    if (!task_.valid()) return;
    task_.cancel();
    // Emptying the handle makes valid() false at once, so startTask can follow directly without
    // waiting for the old coroutine to end.
    task_ = {};
}

void MarkupSurface::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    startTask();
}

void MarkupSurface::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    stopTask();
}

// With margins of 4 on both sides, a width of 100 leaves 92 for text, and a width of 5 gives 1
// rather than a negative number.
int MarkupSurface::textWidthFor(int width) const {
    const QMargins margins = contentsMargins();
    return std::max(1, width - margins.left() - margins.right());
}

// The reference points into paintCache_, so it holds only until the next call with another width
// or a setter that clears the cache.
const LaidOutText& MarkupSurface::laidOut(int textWidth) const {
    if (paintCache_.width != textWidth || !paintCache_.text.layout) {
        paintCache_.text = layOutText(styled_, baseFont_, textWidth, lineLimit_);
        paintCache_.width = textWidth;
    }
    return paintCache_.text;
}

QString MarkupSurface::shownText() const { return laidOut(textWidthFor(width())).shown.text; }

int MarkupSurface::heightForWidth(int width) const {
    // Measuring asks for other widths than painting while a layout settles:
    // a cache of its own keeps the two from undoing each other.
    const int textWidth = textWidthFor(width);
    Cache& cache = measureCache_;
    if (cache.width != textWidth || !cache.text.layout) {
        cache.text = layOutText(styled_, baseFont_, textWidth, lineLimit_);
        cache.width = textWidth;
    }
    const QMargins margins = contentsMargins();
    // Rounded up so the last line is not clipped: a text height of 40.2 takes 41 pixels plus the
    // margins.
    return static_cast<int>(std::ceil(cache.text.height)) + margins.top() + margins.bottom();
}

QSize MarkupSurface::sizeHint() const {
    // The unwrapped width, then the height at that width.
    QTextLayout natural;
    markup_surface::fill(natural, styled_, baseFont_, 1e6);
    const QMargins margins = contentsMargins();
    double widest = 0;
    for (int i = 0; i < natural.lineCount(); ++i) widest = std::max(widest, natural.lineAt(i).naturalTextWidth());
    // Rounding down could leave the widest line a fraction short and wrap it at the very width
    // suggested. The line limit affects only the height.
    const int width = static_cast<int>(std::ceil(widest)) + margins.left() + margins.right();
    return QSize(width, heightForWidth(width));
}

QSize MarkupSurface::minimumSizeHint() const {
    const QMargins margins = contentsMargins();
    return QSize(margins.left() + margins.right() + 1, margins.top() + margins.bottom());
}

void MarkupSurface::paintEvent(QPaintEvent*) {
    const QRect area = contentsRect();
    const LaidOutText& text = laidOut(textWidthFor(width()));
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setPen(foreground_);
    // Lines are positioned from 0,0, so the painter moves to the contents area; linkAt subtracts
    // the same offset.
    painter.translate(area.topLeft());
    ComposableTextRenderer renderer;
    renderer.theme = theme_;
    renderer.variations = content_.variations;
    renderer.animation = animation_;
    renderer.continuation = state_->continuation;
    if (state_->receivedFrame) renderer.accepted = state_->accepted;
    renderer.elapsed = state_->player.elapsed();
    // With the animation off or finished, the elapsed time no longer decides how much of the marks
    // is drawn.
    renderer.drawsFully = animation_.isDisabled() || state_->player.hasFinished();
    renderer.draw(*text.layout, text.shown, painter);
}

std::optional<std::string> MarkupSurface::linkAt(QPointF position) const {
    const LaidOutText& text = laidOut(textWidthFor(width()));
    const QPointF at = position - QPointF(contentsRect().topLeft());
    const QTextLayout& layout = *text.layout;
    // In a very narrow widget the layout may still hold more lines than the limit, and those must
    // not answer clicks.
    const int lines = lineLimit_ > 0 ? std::min(lineLimit_, layout.lineCount()) : layout.lineCount();
    for (int i = 0; i < lines; ++i) {
        const QTextLine line = layout.lineAt(i);
        if (at.y() < line.y() || at.y() >= line.y() + line.height()) continue;
        // Past the end of the text there is no character, though xToCursor would still give a
        // position near the last one and make the blank space clickable.
        if (at.x() < line.x() || at.x() >= line.x() + line.naturalTextWidth()) return std::nullopt;
        const int cursor = line.xToCursor(at.x(), QTextLine::CursorOnCharacter);
        const std::string* link = text.shown.linkAt(cursor);
        return link ? std::optional<std::string>(*link) : std::nullopt;
    }
    return std::nullopt;
}

void MarkupSurface::mouseMoveEvent(QMouseEvent* event) {
    if (linkAt(event->position())) {
        setCursor(Qt::PointingHandCursor);
    } else {
        unsetCursor();
    }
    QWidget::mouseMoveEvent(event);
}

void MarkupSurface::leaveEvent(QEvent* event) {
    unsetCursor();
    QWidget::leaveEvent(event);
}

// Only remembers the link; it opens on release. Presses elsewhere go on to the base class.
void MarkupSurface::mousePressEvent(QMouseEvent* event) {
    pressedLink_ = event->button() == Qt::LeftButton ? linkAt(event->position()) : std::nullopt;
    if (pressedLink_) {
        event->accept();
        return;
    }
    QWidget::mousePressEvent(event);
}

void MarkupSurface::mouseReleaseEvent(QMouseEvent* event) {
    // Taken out whatever happens next, so a press can lead to one activation at most.
    std::optional<std::string> pressed = std::exchange(pressedLink_, std::nullopt);
    // The addresses are compared, not the runs: releasing on another run with the same link
    // counts, while releasing on a different link or none does nothing.
    if (pressed && event->button() == Qt::LeftButton && linkAt(event->position()) == pressed) {
        event->accept();
        if (linkActivated_) linkActivated_(*pressed);
        return;
    }
    QWidget::mouseReleaseEvent(event);
}

}  // namespace lumora::markup
