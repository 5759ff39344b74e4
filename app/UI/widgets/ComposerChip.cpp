/*
 * Runs a chip that shows either an editable text field or a live status line, beside a trailing
 * slot where a talk button and a send button swap. Setters store the owner's state, and most then
 * call refreshContent() or refreshControls(), which work out what should show and hand it to one
 * fade per part. A shared frame ticker steps those fades until they all rest. Text goes both ways
 * through the text_ binding: edits in the field are written to it, and textChanged() pulls the
 * owner's value back. relayout() measures the wrapped text and fixes the chip's height. Screen
 * readers are told of the text that shows, typed or live.
 */
#include "UI/widgets/ComposerChip.h"

#include <QAccessible>
#include <QAccessibleWidget>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QLinearGradient>
#include <QPainter>
#include <QTextBlock>
#include <QTextLayout>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <optional>
#include <mutex>

#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/MainThread.h"
#include "Hotkeys/HotkeyBindings.h"
#include "UI/KitStrings.h"
#include "UI/Palette.h"
#include "UI/Strings.h"
#include "UI/widgets/Bubbles.h"
#include "UI/widgets/CharacterAvatar.h"
#include "UI/widgets/Colors.h"
#include "UI/widgets/GlowBackgrounds.h"
#include "UI/widgets/TextInputCompositionContext.h"
#include "UI/widgets/VoiceMicButton.h"
#include "UIComponents/FrameTicker.h"
#include "UIComponents/widgets/Shapes.h"
#include "UIComponents/widgets/SymbolSet.h"
#include "UIComponents/widgets/SystemFont.h"
#include "WarmGlowEffect/widgets/WarmGlowCanvas.h"

namespace lumora::ui {

namespace uic = uicomponents;
namespace ck = concurrencykit;
using ChipMetrics = ComposerChipMetrics;

namespace composer_chip {

// Counts brush builds for textStyleBuilds(). Relaxed order is enough because no other data depends
// on this number.
std::atomic<std::size_t> builds{0};

// Scales the alpha the colour already has instead of replacing it: alpha 0.5 with factor 0.5 gives
// 0.25.
QColor withOpacityTimes(QColor color, qreal factor) {
    color.setAlphaF(float(color.alphaF() * factor));
    return color;
}

// Across the drawn text's own box: from the middle of its leading edge to the middle of its trailing edge.
QBrush buildListening() {
    builds.fetch_add(1, std::memory_order_relaxed);
    QLinearGradient gradient(QPointF(0, 0.5), QPointF(1, 0.5));
    // Object mode reads the end points as fractions of the painted shape's box. The status line
    // takes only the stops from this gradient and sets its own end points when it paints.
    gradient.setCoordinateMode(QGradient::ObjectMode);
    gradient.setColorAt(0, withOpacityTimes(qColor(Color::Label::secondary), 0.88));
    gradient.setColorAt(0.76, withOpacityTimes(Qt::white, 0.84));
    gradient.setColorAt(1, Qt::white);
    return QBrush(gradient);
}

QBrush buildNoAudioInput() {
    builds.fetch_add(1, std::memory_order_relaxed);
    return QBrush(qColor(Color::Label::tertiary));
}

// The chip, the field and the status line all use this font, so typed and live text look alike and
// their measurements agree.
QFont textFont() { return uic::systemFont(ChipMetrics::textSize, QFont::Medium); }

// The chip reads as what it shows: the typed text, or the live line. The
// same text is its read-only text, which screen readers on Linux read (they
// see no value text of a grouping).
class Accessible final : public QAccessibleWidget, public QAccessibleTextInterface {
public:
    explicit Accessible(ComposerChip* chip) : QAccessibleWidget(chip, QAccessible::Grouping) {}
    QString text(QAccessible::Text kind) const override {
        // Only the value is the shown text; the name, description and the rest come from the base
        // class.
        if (kind == QAccessible::Value) return shown();
        return QAccessibleWidget::text(kind);
    }
    // Qt asks here for the text side of the object. Without this answer the text methods below
    // would not be found.
    void* interface_cast(QAccessible::InterfaceType type) override {
        if (type == QAccessible::TextInterface) return static_cast<QAccessibleTextInterface*>(this);
        return QAccessibleWidget::interface_cast(type);
    }

    QString text(int startOffset, int endOffset) const override {
        const QString all = shown();
        // Offsets are clamped so that a stale or reversed range still gives a valid piece. With
        // five characters, (2, -1) gives the last three, and (4, 2) gives nothing because the end
        // is raised to the start.
        const auto start = std::clamp<qsizetype>(startOffset, 0, all.size());
        const auto end = endOffset < 0 ? all.size() : std::clamp<qsizetype>(endOffset, start, all.size());
        return all.mid(start, end - start);
    }
    int characterCount() const override { return static_cast<int>(shown().size()); }
    // The text is offered for reading only: no selection, no caret and no geometry. Setters do
    // nothing, and the caret is reported at 0 wherever it is in the field.
    void selection(int, int* startOffset, int* endOffset) const override { *startOffset = *endOffset = 0; }
    int selectionCount() const override { return 0; }
    void addSelection(int, int) override {}
    void removeSelection(int) override {}
    void setSelection(int, int, int) override {}
    int cursorPosition() const override { return 0; }
    void setCursorPosition(int) override {}
    QRect characterRect(int) const override { return {}; }
    int offsetAtPoint(const QPoint&) const override { return -1; }
    void scrollToSubstring(int, int) override {}
    QString attributes(int offset, int* startOffset, int* endOffset) const override {
        *startOffset = *endOffset = offset;
        return {};
    }

private:
    // The cast needs no check because accessibleFor() makes this object only for a ComposerChip.
    QString shown() const { return static_cast<const ComposerChip*>(widget())->shownText(); }
};

// Returning null for other objects leaves them to Qt's other factories and its defaults.
QAccessibleInterface* accessibleFor(const QString&, QObject* object) {
    if (auto* chip = dynamic_cast<ComposerChip*>(object)) return new Accessible(chip);
    return nullptr;
}

void announceValue(ComposerChip* chip) {
    // Tested first so that the text is not put together on each change when no assistive tool
    // listens.
    if (!QAccessible::isActive()) return;
    QAccessibleValueChangeEvent event(chip, chip->shownText());
    QAccessible::updateAccessibility(&event);
}

}  // namespace composer_chip

// ---- Send button ---------------------------------------------------------------------

class ComposerSendButton : public uic::ShapedButton {
public:
    explicit ComposerSendButton(QWidget* parent) : ShapedButton(parent) {
        setFixedSize(int(ChipMetrics::trailingWidth), int(ChipMetrics::trailingHeight));
        // A click must not pull the keyboard focus out of the field, which would report a focus
        // loss to the typing detector.
        setFocusPolicy(Qt::NoFocus);
        setCursor(Qt::PointingHandCursor);
        setAccessibleName(QString::fromStdString(Strings::sendContentDescription().resolved()));
    }
    ~ComposerSendButton() override {
        // The ticker's callback holds this button's pointer, so the subscription has to end before
        // the button does.
        if (spin_) uic::FrameTicker::shared().unsubscribe(*spin_);
    }
    void setPreparing(bool preparing) {
        // The start time is taken only when preparing begins. Repeated calls with true leave the
        // mark turning smoothly instead of jumping back to the top.
        if (preparing && !preparing_) spinStart_ = uic::FrameTicker::shared().now();
        preparing_ = preparing;
        refreshSpin();
        update();
    }
    bool isPreparing() const noexcept { return preparing_; }
    // The same capsule is filled in paintEvent(), so the drawn outline and this shape stay in
    // step.
    QPainterPath hitShape() const override { return uic::capsule(QRectF(rect())); }
    // The progress mark turns once a second while it shows, and only then.
    bool isSpinning() const noexcept { return spin_.has_value(); }
    double spinAngle() const {
        // Only the fraction of the current second counts: 2.25 seconds after the start gives 0.25
        // of a turn, or 90 degrees.
        const double seconds = std::chrono::duration<double>(uic::FrameTicker::shared().now() - spinStart_).count();
        return std::fmod(seconds, 1.0) * 360;
    }

protected:
    // Qt has already changed the visible state when a show or hide event arrives, so refreshSpin()
    // reads the new one.
    void showEvent(QShowEvent* event) override {
        ShapedButton::showEvent(event);
        refreshSpin();
    }
    void hideEvent(QHideEvent* event) override {
        ShapedButton::hideEvent(event);
        refreshSpin();
    }
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        // A button that is preparing is not dimmed as a whole even when disabled, so its progress
        // mark stays clear. Its capsule is drawn at half strength instead.
        painter.setOpacity(isEnabled() || preparing_ ? 1.0 : 0.45);
        painter.fillPath(hitShape(), composer_chip::withOpacityTimes(qColor(Color::Label::primary), preparing_ ? 0.5 : 1.0));
        const QColor ink = qColor(Color::Background::base);
        if (preparing_) {
            // A small circular progress mark.
            const QRectF ring(width() / 2.0 - 6, height() / 2.0 - 6, 12, 12);
            painter.setPen(QPen(composer_chip::withOpacityTimes(ink, 0.25), 2));
            painter.drawEllipse(ring);
            painter.setPen(QPen(ink, 2, Qt::SolidLine, Qt::RoundCap));
            // Moving to the centre, turning and moving back makes the arc turn about the ring's
            // middle and not about the widget's corner.
            painter.translate(ring.center());
            painter.rotate(spinAngle());
            painter.translate(-ring.center());
            // Qt counts arc angles in sixteenths of a degree, counter-clockwise. This starts at
            // twelve o'clock and sweeps 100 degrees clockwise.
            painter.drawArc(ring, 90 * 16, -100 * 16);
            return;
        }
        const double glyph = ChipMetrics::sendGlyphSize;
        uic::drawSymbol(painter, QStringLiteral("arrow.up"), QRectF((width() - glyph) / 2, (height() - glyph) / 2, glyph, glyph), ink);
    }

private:
    // Brings the ticker subscription in line with the current state. It may be called at any time:
    // when the state already fits it returns, so there is never a second subscription or a double
    // release.
    void refreshSpin() {
        const bool wanted = preparing_ && isVisible();
        if (wanted == spin_.has_value()) return;
        if (!wanted) {
            uic::FrameTicker::shared().unsubscribe(*spin_);
            spin_.reset();
            return;
        }
        // The tick only asks for a repaint. The angle comes from the clock in spinAngle(), so late
        // frames make the turn coarser but not slower.
        spin_ = uic::FrameTicker::shared().subscribe(uic::FrameTicker::frameInterval, [this](uic::Instant) { update(); });
    }

    bool preparing_ = false;
    std::optional<uic::FrameTicker::Token> spin_;
    uic::Instant spinStart_{};
};

// ---- Text field -------------------------------------------------------------------------

ComposerTextField::ComposerTextField(QWidget* parent) : QPlainTextEdit(parent) {
    setFont(composer_chip::textFont());
    setFrameShape(QFrame::NoFrame);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QPlainTextEdit::WidgetWidth);
    // Tab moves on to the next widget instead of putting a tab character in the text.
    setTabChangesFocus(true);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
    // heightForLines() counts this margin once above and once below the text.
    document()->setDocumentMargin(2);
    QPalette palette = this->palette();
    // The field paints no ground of its own, so the bubble and whatever lies behind it show
    // through.
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Text, qColor(Color::Label::primary));
    palette.setColor(QPalette::PlaceholderText, qColor(Color::Label::tertiary));
    palette.setColor(QPalette::Highlight, composer_chip::withOpacityTimes(qColor(Color::Label::primary), 0.3));
    setPalette(palette);
}

// Counts lines as wrapped, not paragraphs: one paragraph wrapped into three lines plus a short one
// gives 4. The result depends on the field's current width. A block not laid out yet counts as one
// line, and the total is never below 1.
int ComposerTextField::lineCount() const {
    int lines = 0;
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        lines += block.layout() != nullptr ? std::max(1, block.layout()->lineCount()) : 1;
    }
    return std::max(1, lines);
}

// Gives the height for a number of lines held within the chip's limits. Where two lines are
// allowed and the line spacing is 18, that is 36 plus 4 for the margins plus 2, or 42.
int ComposerTextField::heightForLines(int lines) const {
    const int shown = std::clamp(lines, ChipMetrics::minimumLines, ChipMetrics::maximumLines);
    const QFontMetrics metrics(font());
    return shown * metrics.lineSpacing() + 2 * int(document()->documentMargin()) + 2;
}

// Text still being composed by an input method sits in the layout of the caret's block and is not
// part of toPlainText(), so it has to be looked for here.
bool ComposerTextField::isComposing() const {
    const QTextBlock block = textCursor().block();
    return block.layout() != nullptr && !block.layout()->preeditAreaText().isEmpty();
}

// Only the two Return keys are special. What they do depends on Shift and on whether text is being
// composed; every other key goes straight to the base class.
void ComposerTextField::keyPressEvent(QKeyEvent* event) {
    if (event->key() != Qt::Key_Return && event->key() != Qt::Key_Enter) return QPlainTextEdit::keyPressEvent(event);
    switch (returnKeyAction(event->modifiers().testFlag(Qt::ShiftModifier), isComposing())) {
        case ReturnKeyAction::passToField: {
            // A plain line feed, not the line separator Shift+Return would give.
            QKeyEvent plain(QEvent::KeyPress, event->key(), event->modifiers() & ~Qt::ShiftModifier, event->text());
            QPlainTextEdit::keyPressEvent(&plain);
            return;
        }
        case ReturnKeyAction::passToInputMethod: return QPlainTextEdit::keyPressEvent(event);
        case ReturnKeyAction::submit:
            // The base class does not see this key, so no line break gets into the text that is
            // submitted.
            event->accept();
            if (onSubmit) onSubmit();
            return;
    }
}

void ComposerTextField::focusInEvent(QFocusEvent* event) {
    // The base class goes first, so the field has finished its own focus handling when the
    // callback runs.
    QPlainTextEdit::focusInEvent(event);
    if (onFocusChange) onFocusChange(true);
}

void ComposerTextField::focusOutEvent(QFocusEvent* event) {
    QPlainTextEdit::focusOutEvent(event);
    if (onFocusChange) onFocusChange(false);
}

// ---- Status line -------------------------------------------------------------------------

ComposerStatusLine::ComposerStatusLine(const ComposerChip* chip, QWidget* parent) : QWidget(parent), chip_(chip) {
    // The line keeps no text itself. It asks the chip for text and style each time it is measured
    // or painted, so a setter on the chip only has to call update() on it.
    setFont(composer_chip::textFont());
    // Lets presses on the text fall through to what lies beneath.
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

QSize ComposerStatusLine::sizeHint() const {
    const QFontMetrics metrics(font());
    // relayout() uses only the height from here. The width is whatever room is left, and longer
    // text is cut while painting.
    return QSize(metrics.horizontalAdvance(chip_->liveText()) + 2, metrics.height() + 2);
}

void ComposerStatusLine::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setFont(font());
    const QFontMetricsF metrics(font());
    // Cut at the head: the newest words stay.
    const QString text = metrics.elidedText(chip_->liveText(), Qt::ElideLeft, width());
    const QRectF box = metrics.boundingRect(QRectF(rect()), Qt::AlignLeft | Qt::AlignVCenter, text);
    // The gradient spans the text itself, not the widget.
    QBrush brush = chip_->liveTextStyle();
    // The style without audio input is a plain colour with no gradient and is used as it stands. A
    // gradient keeps its stops and gets end points in widget coordinates, from the left to the
    // right edge of the measured text.
    if (brush.gradient() != nullptr) {
        QLinearGradient across(box.left(), box.center().y(), box.right(), box.center().y());
        across.setStops(brush.gradient()->stops());
        brush = QBrush(across);
    }
    // Qt fills text with the pen's brush, so the gradient has to be handed over through the pen.
    painter.setPen(QPen(brush, 0));
    painter.drawText(box, Qt::AlignLeft | Qt::AlignVCenter, text);
}

// ---- Chip --------------------------------------------------------------------------------

const QBrush& ComposerChip::listeningTextStyle() {
    // Built on first use and then kept for the life of the program, so the returned reference
    // stays valid and painting does not build the style again.
    static const QBrush style = composer_chip::buildListening();
    return style;
}

const QBrush& ComposerChip::noAudioInputTextStyle() {
    static const QBrush style = composer_chip::buildNoAudioInput();
    return style;
}

std::size_t ComposerChip::textStyleBuilds() { return composer_chip::builds.load(std::memory_order_relaxed); }

bool ComposerChip::makeTrailingHoverState() {
    // Both constructors call this to set trailingHovered_, so the thread check already runs while
    // a chip is being made.
    ck::assertMainThread();
    return false;
}

ComposerChip::ComposerChip(QWidget* parent) : QWidget(parent), trailingHovered_(makeTrailingHoverState()) {
    // With no owner, the chip binds to its own string. It has to be bound before build(), which
    // reads it. typing_ and the actions stay empty here, which is why they are tested before use
    // elsewhere.
    text_ = uic::Binding<std::string>::over(ownText_);
    build(nullptr, nullptr);
}

ComposerChip::ComposerChip(uic::Binding<std::string> text, Actions actions, QWidget* attachmentsHeader, QWidget* attachButton,
                           QWidget* parent, Options options)
    : QWidget(parent), text_(std::move(text)), actions_(std::move(actions)), trailingHovered_(makeTrailingHoverState()) {
    // Made before build(), because refreshContent() at the end of build() already looks at
    // typing_.
    typing_ = std::make_unique<TypingDetector>(
        std::chrono::duration_cast<TypingDetector::Duration>(std::chrono::duration<double>(ChipMetrics::typingIdleSeconds)),
        [this](bool typing) {
            if (actions_.onTypingChanged) actions_.onTypingChanged(typing);
        },
        std::move(options.typing));
    build(attachmentsHeader, attachButton);
}

ComposerChip::~ComposerChip() {
    // The ticker callback and the composition observer both use this chip and its parts, so they
    // are detached before anything is deleted.
    if (fadeTicking_) uic::FrameTicker::shared().unsubscribe(*fadeTicking_);
    if (composition_) composition_->removeObserver(compositionToken_);
    // A focus change raised while the parts go then finds typing_ null and is not passed on.
    typing_.reset();
    // The parts go while the actions are still here: a press held as the chip
    // goes still reports its release.
    qDeleteAll(findChildren<QWidget*>(Qt::FindDirectChildrenOnly));
}

void ComposerChip::build(QWidget* attachmentsHeader, QWidget* attachButton) {
    static std::once_flag accessible;
    // Factories are registered with Qt for the whole process, so this must happen once and not
    // once per chip.
    std::call_once(accessible, [] { QAccessible::installFactory(composer_chip::accessibleFor); });
    setFont(composer_chip::textFont());
    listeningPlaceholder_ = QString::fromStdString(Strings::composerListening().resolved());

    content_ = new QWidget;
    bubbleBackground(content_, this);
    // The listening glow lies behind the row and fills the bubble.
    glow_ = new QWidget(content_);
    glow_->setAttribute(Qt::WA_TransparentForMouseEvents);
    // The level is read anew on each call, so a new voice activity needs no new wiring. No
    // activity or no level source counts as 0, and a level of 1.4 is held to 1.
    warmgloweffect::warmGlowEffect(glow_, [this] {
        return voiceActivity_ && voiceActivity_->level ? std::clamp(voiceActivity_->level(), 0.0f, 1.0f) : 0.0f;
    });
    glow_->hide();

    header_ = attachmentsHeader;
    if (header_ != nullptr) header_->setParent(content_);
    attachButton_ = attachButton;
    if (attachButton_ != nullptr) attachButton_->setParent(content_);
    avatar_ = new CharacterAvatar(std::nullopt, content_);
    avatar_->setFixedSize(int(ChipMetrics::avatarSize), int(ChipMetrics::avatarSize));

    field_ = new ComposerTextField(content_);
    // Filled before textChanged is connected, so the starting text is not written back to the
    // binding or taken for typing.
    field_->setPlainText(QString::fromStdString(text_.get ? text_.get() : std::string()));
    field_->onSubmit = [this] { submit(); };
    field_->onFocusChange = [this](bool focused) {
        if (typing_) typing_->focusChanged(focused);
    };
    QObject::connect(field_, &QPlainTextEdit::textChanged, this, [this] { fieldTextChanged(); });
    composition_ = std::make_unique<TextInputCompositionContext>();
    composition_->setWidget(field_);
    // The controls depend on marked text, which is missing from the field's plain text, so they
    // are refreshed whenever the composition reports a change.
    compositionToken_ = composition_->addObserver([this] { refreshControls(); });

    status_ = new ComposerStatusLine(this, content_);

    trailing_ = new QWidget(content_);
    trailing_->setFixedSize(int(ChipMetrics::trailingWidth), int(ChipMetrics::trailingHeight));
    // The slot is watched through eventFilter(). This attribute makes Qt send it hover events as
    // well.
    trailing_->setAttribute(Qt::WA_Hover);
    trailing_->installEventFilter(this);
    mic_ = new VoiceMicButton([this] { if (actions_.onMicPress) actions_.onMicPress(); },
                              [this] { if (actions_.onMicRelease) actions_.onMicRelease(); }, trailing_);
    mic_->move(int(ChipMetrics::trailingWidth - 32) / 2, 0);
    send_ = new ComposerSendButton(trailing_);
    QObject::connect(send_, &QAbstractButton::clicked, this, [this] { sendClicked(); });

    // The parts that come and go get a fade each; a missing attach button gets none. The glow is
    // the only one that never takes the pointer. The list must be complete before
    // refreshContent(), which uses what fadeOf() returns without a test.
    for (QWidget* part : {glow_, static_cast<QWidget*>(field_), attachButton_, static_cast<QWidget*>(status_),
                          static_cast<QWidget*>(mic_), static_cast<QWidget*>(send_)}) {
        if (part != nullptr) fades_.push_back(std::make_unique<ComposerChipFade>(part, part != glow_));
    }
    refreshContent();
}

// ---- Fades -----------------------------------------------------------------------------

ComposerChipFade::ComposerChipFade(QWidget* part, bool takesPointer)
    : part_(part), effect_(new QGraphicsOpacityEffect(part)), presence_(0), takesPointer_(takesPointer) {
    // A part starts hidden, with presence 0 and deaf to the pointer. The first request to hide it
    // therefore changes nothing, and the first request to show it takes effect.
    effect_->setEnabled(false);
    part_->setGraphicsEffect(effect_);
    part_->hide();
    part_->setAttribute(Qt::WA_TransparentForMouseEvents, true);
}

void ComposerChipFade::setShown(bool shown, const std::optional<uic::Curve>& curve, uic::Instant now) {
    const double target = shown ? 1 : 0;
    // Compares with the target and not the current value, so asking again in the middle of a fade
    // does not restart it.
    if (presence_.target() == target) return;
    if (curve) {
        presence_.animateTo(target, *curve, now);
    } else {
        presence_.setImmediately(target);
    }
    // Changes at the start of the fade, not at its end: a part that is fading out takes no more
    // clicks though it can still be seen.
    if (takesPointer_) part_->setAttribute(Qt::WA_TransparentForMouseEvents, !shown);
    // Applied at once, so a change without a curve is complete on return and one with a curve does
    // not wait for the next tick.
    step(now);
}

double ComposerChipFade::opacity(uic::Instant now) const {
    // isHidden() looks at the part's own state only. A shown part inside a chip that is off screen
    // still reports its real opacity.
    if (part_->isHidden()) return 0;
    return std::clamp(presence_.value(now), 0.0, 1.0);
}

bool ComposerChipFade::step(uic::Instant now) {
    const bool moving = presence_.isAnimating(now);
    const double value = std::clamp(presence_.value(now), 0.0, 1.0);
    // Drawn straight while it rests; through the effect only while it fades.
    effect_->setOpacity(value);
    effect_->setEnabled(moving);
    // A fade-in starts at value 0, so the value alone would hide the part on its first frame.
    // Hence the test for movement.
    part_->setVisible(moving || value > 0);
    return moving;
}

// Returns null for a part without a fade, such as the avatar or the attachments header.
ComposerChipFade* ComposerChip::fadeOf(const QWidget* part) const {
    for (const auto& fade : fades_) {
        if (fade->part() == part) return fade.get();
    }
    return nullptr;
}

double ComposerChip::partOpacity(const QWidget* part) const {
    const ComposerChipFade* fade = fadeOf(part);
    // A part without a fade counts as fully opaque.
    return fade ? fade->opacity(uic::FrameTicker::shared().now()) : 1;
}

std::optional<uic::Curve> ComposerChip::animation(double seconds) const {
    // A chip not on screen (being built, say) takes every change at once.
    if (!isVisible()) return std::nullopt;
    return uic::Curve::easeInOut(seconds);
}

void ComposerChip::runFades() {
    // One subscription serves all fades. A fade that starts while others run is picked up by the
    // next tick.
    if (fadeTicking_) return;
    // Every frame while something fades, then nothing.
    fadeTicking_ = uic::FrameTicker::shared().subscribe(uic::FrameTicker::frameInterval, [this](uic::Instant now) {
        bool moving = false;
        // step() stands before the "or" on purpose. The other way round, the first moving fade
        // would keep the later ones from being stepped.
        for (const auto& fade : fades_) moving = fade->step(now) || moving;
        if (moving || !fadeTicking_) return;
        uic::FrameTicker::shared().unsubscribe(*fadeTicking_);
        fadeTicking_.reset();
    });
}

QWidget* ComposerChip::sendButton() const { return send_; }

bool ComposerChip::isSendMarkSpinning() const { return send_->isSpinning(); }

double ComposerChip::sendMarkAngle() const { return send_->spinAngle(); }

void ComposerChip::setMode(ComposerChipMode mode) {
    // Nothing is announced and no focus is moved when the mode stays the same.
    if (mode == mode_) return;
    mode_ = mode;
    mic_->setActive(mode_ == ComposerChipMode::listening);
    refreshContent();
}

// More than the talk button depends on this: while listening, it also changes the status text and
// its style, the glow, and whether the content crossfades.
void ComposerChip::setHasAudioInput(bool hasAudioInput) {
    hasAudioInput_ = hasAudioInput;
    mic_->setHasAudioInput(hasAudioInput);
    refreshContent();
}

void ComposerChip::setStatusMessage(std::optional<QString> message) {
    statusMessage_ = std::move(message);
    // A repaint is enough. The line's height does not depend on its text, so there is nothing to
    // lay out again.
    status_->update();
    composer_chip::announceValue(this);
}

void ComposerChip::setTranscript(QString transcript) {
    transcript_ = std::move(transcript);
    status_->update();
    composer_chip::announceValue(this);
}

void ComposerChip::setListeningPlaceholder(QString placeholder) {
    listeningPlaceholder_ = std::move(placeholder);
    status_->update();
}

void ComposerChip::setPlaceholder(core::LocalizedText placeholder) {
    field_->setPlaceholderText(QString::fromStdString(placeholder.resolved()));
    // What the field asks for is its name to a screen reader, which reads no placeholder.
    field_->setAccessibleName(field_->placeholderText());
}

void ComposerChip::setCharacterArt(const core::CharacterArt& art) {
    // Art without media clears the picture address instead of keeping the last one.
    avatar_->setURL(art.media ? art.media->avatar : std::nullopt);
}

void ComposerChip::setVoiceActivity(std::optional<core::VoiceActivity> activity) {
    voiceActivity_ = std::move(activity);
    // Whether there is an activity decides if the glow may show; its level is read separately by
    // the glow's callback.
    refreshContent();
}

void ComposerChip::setHotkey(hotkeys::HotkeyID id, std::shared_ptr<hotkeys::HotkeyBindings> bindings) {
    // Without bindings of its own, the chip uses the shared ones.
    if (!bindings) bindings = hotkeys::HotkeyBindings::shared();
    // Held in a local so that the layout lives until the tooltip text has been made from its raw
    // pointer.
    const auto layout = bindings->keyboardLayout();
    mic_->setTooltipText(QString::fromStdString(voiceMicTooltip(bindings->binding(id), layout.get()).resolved()));
}

void ComposerChip::setCanSubmit(bool canSubmit) {
    canSubmit_ = canSubmit;
    refreshControls();
}

void ComposerChip::setSubmitting(bool submitting) {
    submitting_ = submitting;
    // Only the field is locked while submitting. The send button follows setCanSubmit() and the
    // other inputs of trailingControls().
    field_->setEnabled(!submitting_);
}

void ComposerChip::setPreparingAttachments(bool preparing) {
    preparingAttachments_ = preparing;
    send_->setPreparing(preparing);
    refreshControls();
}

void ComposerChip::setCanHoverCommit(bool canHoverCommit) {
    canHoverCommit_ = canHoverCommit;
    refreshControls();
}

void ComposerChip::setTrailingHovered(bool hovered) {
    ck::assertMainThread();
    // Entering the slot can arrive as two events, Enter and HoverEnter. The second one ends here.
    if (hovered == trailingHovered_) return;
    trailingHovered_ = hovered;
    refreshControls();
}

// The header's height is read only in relayout(), so this has to be called after the header
// appears, goes or changes size.
void ComposerChip::headerChanged() { relayout(); }

void ComposerChip::textChanged() {
    const QString wanted = QString::fromStdString(text_.get ? text_.get() : std::string());
    // Setting the text again would reset the caret and the undo history. When the owner merely
    // reflects what was just typed, the texts match and the field is left alone.
    if (wanted == field_->toPlainText()) return;
    // setPlainText() calls fieldTextChanged() before it returns. The flag keeps that call from
    // writing the owner's text back or counting it as typing.
    syncingField_ = true;
    field_->setPlainText(wanted);
    field_->moveCursor(QTextCursor::End);
    syncingField_ = false;
    refreshControls();
    relayout();
}

void ComposerChip::fieldTextChanged() {
    if (!syncingField_) {
        // An edit by the user: the binding is written first, then the typing detector hears of it,
        // so the owner has the new text by then.
        const std::string text = field_->toPlainText().toStdString();
        if (text_.set) text_.set(text);
        if (typing_) typing_->textChanged(text, field_->hasFocus());
    }
    refreshControls();
    relayout();
    composer_chip::announceValue(this);
}

// Gathers the status message, the transcript and the placeholder; listeningStatus() picks which of
// them is shown. Both the painted line and the accessible text come from here.
QString ComposerChip::liveText() const {
    const auto status = listeningStatus(hasAudioInput_,
                                        statusMessage_ ? std::optional<std::string>(statusMessage_->toStdString()) : std::nullopt,
                                        transcript_.toStdString(), listeningPlaceholder_.toStdString());
    return QString::fromStdString(status.text);
}

const QBrush& ComposerChip::liveTextStyle() const { return hasAudioInput_ ? listeningTextStyle() : noAudioInputTextStyle(); }

QString ComposerChip::shownText() const {
    return mode_ == ComposerChipMode::input ? field_->toPlainText() : liveText();
}

TrailingControls ComposerChip::trailingControls() const {
    // The emptiness test sees committed text only. A first word still being composed therefore
    // gives an empty field with marked text, and both facts are passed on.
    return ui::trailingControls({mode_, field_->toPlainText().isEmpty(), hasAudioInput_, composition_->hasMarkedText(), canSubmit_,
                                 preparingAttachments_, canHoverCommit_, trailingHovered_});
}

double ComposerChip::glowOpacity() const { return partOpacity(glow_); }

void ComposerChip::refreshGlow() {
    ComposerChipFade* fade = fadeOf(glow_);
    if (fade->isWanted() == isGlowShown()) return;
    const auto curve = animation(ChipMetrics::chipAnimationSeconds);
    fade->setShown(isGlowShown(), curve, uic::FrameTicker::shared().now());
    // Without a curve setShown() has already finished the change, so no ticking is needed.
    if (curve) runFades();
}

bool ComposerChip::isGlowShown() const {
    // While listening without a microphone, the status line shows but the glow does not.
    return mode_ == ComposerChipMode::listening && hasAudioInput_ && voiceActivity_.has_value();
}

// Works out the whole trailing slot from the stored state, so callers must store their new value
// before they call this.
void ComposerChip::refreshControls() {
    const TrailingControls controls = trailingControls();
    ComposerChipFade* mic = fadeOf(mic_);
    const uic::Instant now = uic::FrameTicker::shared().now();
    // Both layers swap in the short ease-in-out when the talk button comes or
    // goes; the send button alone changes at once. The owner's verdict on
    // sending comes after the text that hid the talk button, so a send change
    // while the talk button still fades joins that swap.
    std::optional<uic::Curve> swap;
    if (mic->isWanted() != controls.showsMicButton || mic->isMoving(now)) swap = animation(ChipMetrics::trailingAnimationSeconds);
    mic->setShown(controls.showsMicButton, swap, now);
    fadeOf(send_)->setShown(controls.showsSendButton, swap, now);
    // Takes effect at once, even while the button is still fading.
    send_->setEnabled(!controls.isSendDisabled);
    if (swap) runFades();
}

void ComposerChip::refreshContent() {
    const bool input = mode_ == ComposerChipMode::input;
    // Read before the fades get new targets below; afterwards it would always equal the new mode.
    const bool wasInput = fadeOf(field_)->isWanted();
    // The leading content crossfades in the chip's ease-in-out when listening
    // with a microphone begins or ends; other changes of mode swap it at once.
    const bool listeningWithInput = mode_ == ComposerChipMode::listening && hasAudioInput_;
    std::optional<uic::Curve> crossfade;
    // Going from input to listening with a microphone turns this from false to true and
    // crossfades. Without a microphone it stays false and the parts swap at once.
    if (listeningWithInput != listeningWithInput_) crossfade = animation(ChipMetrics::chipAnimationSeconds);
    listeningWithInput_ = listeningWithInput;
    const uic::Instant now = uic::FrameTicker::shared().now();
    fadeOf(field_)->setShown(input, crossfade, now);
    if (attachButton_ != nullptr) fadeOf(attachButton_)->setShown(input, crossfade, now);
    fadeOf(status_)->setShown(!input, crossfade, now);
    if (crossfade) runFades();
    // The field fading out takes no more keys.
    if (!input && field_->hasFocus()) field_->clearFocus();
    refreshGlow();
    if (input) {
        // Each time the input shows, the field takes the focus.
        if (isVisible()) field_->setFocus(Qt::OtherFocusReason);
        // Reported only when the input comes back in a chip that is already visible. The first
        // showing is reported by showEvent().
        if (typing_ && isVisible() && !wasInput) typing_->appear();
    } else if (typing_) {
        typing_->disappear();
    }
    refreshControls();
    relayout();
    update();
    composer_chip::announceValue(this);
}

// Places all parts for the current mode and then fixes the chip's size. The width is constant; the
// height grows with the header and with the wrapped text.
void ComposerChip::relayout() {
    const int width = int(ChipMetrics::chipWidth);
    const int top = int(ChipMetrics::paddingVertical);
    const int leading = int(ChipMetrics::paddingLeading);
    const int spacing = int(ChipMetrics::spacing);
    // A missing or hidden header takes no room.
    const int headerHeight = header_ != nullptr && !header_->isHidden() ? header_->sizeHint().height() : 0;
    const int rowTop = top + headerHeight;
    const int trailingX = width - int(ChipMetrics::paddingTrailing) - int(ChipMetrics::trailingWidth);
    int rowHeight = int(ChipMetrics::avatarSize);
    if (mode_ == ComposerChipMode::input) {
        int x = leading + int(ChipMetrics::avatarSize) + spacing;
        if (attachButton_ != nullptr) {
            const QSize hint = attachButton_->sizeHint();
            // Only the horizontal place and the size count here, since the field's width depends
            // on them. The height of the row is not known yet.
            attachButton_->setGeometry(x, 0, hint.width(), hint.height());
            x += hint.width() + spacing;
        }
        const int fieldWidth = std::max(40, trailingX - spacing - x);
        // The field gets its width first, with a provisional height, because the line count below
        // depends on where the text wraps.
        field_->setGeometry(x, rowTop, fieldWidth, field_->heightForLines(1));
        // Two limits apply: heightForLines() stops at the largest line count, and the row has its
        // own maximum height.
        const int fieldHeight = std::min(int(ChipMetrics::maximumRowHeight), field_->heightForLines(field_->lineCount()));
        rowHeight = std::max(rowHeight, fieldHeight);
        // The scroll bar may appear only when the text has more lines than the field can grow to
        // show.
        field_->setVerticalScrollBarPolicy(field_->lineCount() > ChipMetrics::maximumLines ? Qt::ScrollBarAsNeeded
                                                                                       : Qt::ScrollBarAlwaysOff);
        // One line sits in the middle of the avatar's height; more lines fill the row.
        field_->setGeometry(x, rowTop + (rowHeight - fieldHeight) / 2, fieldWidth, fieldHeight);
        avatar_->move(leading, rowTop);
        if (attachButton_ != nullptr) {
            // Now that the row height is known, the button goes to the bottom of the row and stays
            // beside the last line.
            attachButton_->move(attachButton_->x(), rowTop + rowHeight - attachButton_->height());
        }
    } else {
        avatar_->move(leading, rowTop);
        const int x = leading + int(ChipMetrics::avatarSize) + spacing;
        const int lineHeight = status_->sizeHint().height();
        // Centred in the avatar's height: a 20-high line in a 32-high row starts 6 below the top
        // of the row.
        status_->setGeometry(x, rowTop + (rowHeight - lineHeight) / 2, std::max(0, trailingX - spacing - x), lineHeight);
    }
    const int contentBottom = rowTop + rowHeight;
    if (header_ != nullptr) header_->setGeometry(leading, top, trailingX - spacing - leading, headerHeight);
    // Tied to the bottom, so the buttons stay level with the last line as the text grows.
    trailing_->move(trailingX, contentBottom - int(ChipMetrics::trailingHeight));
    const int height = std::max(int(ChipMetrics::chipMinimumHeight), contentBottom + int(ChipMetrics::paddingVertical));
    // Skipping an unchanged size spares the surrounding layout a new pass on every keystroke.
    if (size() != QSize(width, height)) {
        setFixedSize(width, height);
        updateGeometry();
    }
    // Repeated here because no resize event comes when the size has stayed the same.
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) child->setGeometry(rect());
    glow_->setGeometry(content_->rect());
    // The mask is cut from the glow's present size, so it is made again after each layout.
    uic::maskToShape(glow_, uic::roundedRectangle(QRectF(glow_->rect()), ChipMetrics::bubbleCornerRadius));
    glow_->lower();
}

QSize ComposerChip::sizeHint() const { return size().isValid() && !size().isEmpty() ? size() : QSize(int(ChipMetrics::chipWidth), 48); }

void ComposerChip::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    for (QWidget* child : findChildren<QWidget*>(Qt::FindDirectChildrenOnly)) child->setGeometry(rect());
    glow_->setGeometry(content_->rect());
}

void ComposerChip::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    if (mode_ == ComposerChipMode::input) {
        // refreshContent() gives the field focus only in a visible chip, so a chip switched to
        // input while hidden gets it here.
        field_->setFocus(Qt::OtherFocusReason);
        if (typing_) typing_->appear();
    }
}

void ComposerChip::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // A hidden chip counts as no longer typing, whatever its mode. The next showing in input mode
    // starts the detector again.
    if (typing_) typing_->disappear();
}

bool ComposerChip::eventFilter(QObject* watched, QEvent* event) {
    if (watched == trailing_) {
        if (event->type() == QEvent::Enter || event->type() == QEvent::HoverEnter) setTrailingHovered(true);
        if (event->type() == QEvent::Leave || event->type() == QEvent::HoverLeave) setTrailingHovered(false);
    }
    // The events are only observed; the base class decides whether they go on to the slot.
    return QWidget::eventFilter(watched, event);
}

void ComposerChip::sendClicked() {
    // While listening, the button only passes the request to the owner. The text in the field is
    // not submitted.
    if (mode_ == ComposerChipMode::listening) {
        if (actions_.onSendRequested) actions_.onSendRequested();
        return;
    }
    // Text still being composed is taken in first. The result becomes the whole bound text, and
    // textChanged() brings the field in line, so the owner sees the last word when submit() runs.
    if (auto committed = composition_->commitMarkedText()) {
        if (text_.set) text_.set(*committed);
        textChanged();
    }
    submit();
}

// Reached from Return in the field as well as from the send button. onSubmit() is called right
// here, and the work it returns runs on the main executor.
void ComposerChip::submit() {
    if (!actions_.onSubmit) return;
    // The caller does not wait; a second submit meanwhile is the owner's to refuse.
    ck::spawn(ck::mainExecutor(), actions_.onSubmit(), {.name = "ComposerChip.submit"});
}

}  // namespace lumora::ui
