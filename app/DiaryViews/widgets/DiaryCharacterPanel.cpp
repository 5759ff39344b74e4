/*
 * Paints and lays out the diary's character side: portrait, name, Telegram chip, optional
 * birthday, a thought bubble above them and a stats row below. The panel places its children by
 * hand in layoutParts, which the resize, the thought, stats and chip setters, and the animation
 * ticks all run. Thought and stats are optionals whose presence drives two animated values;
 * layoutParts reads those values to fade and move the views. The ticker subscription lives only
 * while one of them is moving. The bubble itself is a widget kept off screen and drawn as a
 * picture, so that it can be turned and scaled.
 */
#include "DiaryViews/widgets/DiaryCharacterPanel.h"

#include <algorithm>
#include <cmath>

#include <limits>

#include <QGraphicsOpacityEffect>
#include <QPainter>
#include <QPainterPath>
#include <QTextLayout>

#include "DiaryViews/widgets/DiaryEntryViews.h"
#include "DiaryViews/widgets/DiaryHeroViews.h"
#include "DiaryViews/widgets/DiaryStatsViews.h"
#include "DiaryViews/DiaryWindowRules.h"
#include "UI/Strings.h"
#include "UI/widgets/Bubbles.h"
#include "UI/widgets/Colors.h"
#include "UI/widgets/ImageAssets.h"
#include "UI/widgets/Typography.h"
#include "UIComponents/widgets/Environment.h"
#include "UIComponents/widgets/SymbolSet.h"
#include "UIComponents/widgets/SystemFont.h"

namespace lumora::ui {
namespace diary_character_panel {

constexpr double kPadding = 16;
constexpr double kFootnote = 13;
constexpr double kCaptionGap = 4;
constexpr double kRowSpacing = 12;

QString shown(const core::LocalizedText& text) { return QString::fromStdString(text.resolved()); }

QFont footnote() { return uicomponents::systemFont(kFootnote); }

// Plain text of at most two lines, the last one cut with an ellipsis, padded
// 16 left and right and 9.5 above and below: the bubble's content.
class ThoughtText final : public QWidget {
public:
    static constexpr double kHorizontal = 16;
    static constexpr double kVertical = 9.5;
    static constexpr int kMaxLines = 2;

    ThoughtText() { setAttribute(Qt::WA_TranslucentBackground); }

    // The text decides both the wrapped height and the pixels, so a change announces new geometry
    // as well as a repaint.
    void setText(QString text) {
        text_ = std::move(text);
        updateGeometry();
        update();
    }
    const QString& text() const noexcept { return text_; }
    static QFont font() { return uicomponents::systemFont(15, QFont::DemiBold); }

    // The lines the text takes at a content width, at most two.
    std::vector<QString> lines(double width) const {
        // Wraps only the first line through the layout and takes everything after it as one elided
        // string. For a 40-character text whose first line ends after character 14, the result is
        // characters 0 to 13 trimmed, then the text from 14 on, cut to the width. The measuring
        // and the painting both call this, so they agree on the line count.
        std::vector<QString> result;
        QTextLayout layout(text_, font());
        QTextOption option;
        // Breaks inside a word when a single word is wider than the line, so a long word wraps
        // instead of running past the edge.
        option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
        layout.setTextOption(option);
        layout.beginLayout();
        int lastStart = 0;
        while (true) {
            QTextLine line = layout.createLine();
            if (!line.isValid()) break;
            line.setLineWidth(width);
            // One line is already stored, so this second layout line only tells where the
            // remaining text begins; its own end is ignored because the rest is elided as a whole.
            if (static_cast<int>(result.size()) == kMaxLines - 1) {
                lastStart = line.textStart();
                break;
            }
            result.push_back(text_.mid(line.textStart(), line.textLength()).trimmed());
            lastStart = line.textStart() + line.textLength();
        }
        layout.endLayout();
        // When the first line took the whole text, lastStart equals the text's size and no second
        // line is added.
        if (static_cast<int>(result.size()) == kMaxLines - 1 && lastStart < text_.size()) {
            const QFontMetricsF metrics(font());
            result.push_back(metrics.elidedText(text_.mid(lastStart).trimmed(), Qt::ElideRight, width));
        }
        return result;
    }

    QSize sizeHint() const override {
        const QFontMetricsF metrics(font());
        // The extra 1 keeps a one-line text on one line after the width is truncated to an
        // integer. With an advance of 100.3 the width passed on is int(101.3 + 32) = 133, which
        // leaves 101 for the text, still enough.
        const double natural = metrics.horizontalAdvance(text_) + 1;
        return {static_cast<int>(std::ceil(natural + 2 * kHorizontal)), heightForWidth(static_cast<int>(natural + 2 * kHorizontal))};
    }
    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override {
        const QFontMetricsF metrics(font());
        // Counts at least one line, and wraps at a width of at least 1 even when the widget is
        // narrower than its padding. Two lines with a spacing of 18 give 36 + 19 = 55.
        const auto count = std::max<std::size_t>(1, lines(std::max(1.0, width - 2 * kHorizontal)).size());
        return static_cast<int>(std::ceil(count * metrics.lineSpacing() + 2 * kVertical));
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::TextAntialiasing);
        painter.setFont(font());
        painter.setPen(qColor(Color::Background::deep));
        const QFontMetricsF metrics(font());
        double y = kVertical;
        for (const QString& line : lines(width() - 2 * kHorizontal)) {
            // Drawing text at a point places its baseline there, so the ascent is added to the top
            // of the line.
            painter.drawText(QPointF(kHorizontal, y + metrics.ascent()), line);
            y += metrics.lineSpacing();
        }
    }

private:
    QString text_;
};

// The name, verbatim, on one line in the display font at 48.
class NameLine final : public QWidget {
public:
    explicit NameLine(QWidget* parent) : QWidget(parent) {
        setAttribute(Qt::WA_TranslucentBackground);
        setAttribute(Qt::WA_TransparentForMouseEvents);
    }
    void setText(QString text) {
        text_ = std::move(text);
        update();
    }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::TextAntialiasing);
        const QFont font = displayFont(48);
        painter.setFont(font);
        painter.setPen(qColor(Color::Label::primary));
        // Elides at paint time against the current width, so a resize needs no stored state and
        // text_ keeps the full name.
        const QString line = QFontMetricsF(font).elidedText(text_, Qt::ElideRight, width());
        painter.drawText(rect(), Qt::AlignLeft | Qt::AlignVCenter | Qt::TextSingleLine, line);
    }

private:
    QString text_;
};

}  // namespace diary_character_panel

namespace character_panel = diary_character_panel;
using core::TelegramConnectionDisplayState;

// --- the chip ------------------------------------------------------------------

DiaryTelegramChip::DiaryTelegramChip(TelegramConnectionDisplayState state, std::function<void()> onTap, QWidget* parent)
    : QAbstractButton(parent), state_(state), onTap_(std::move(onTap)) {
    setCursor(Qt::PointingHandCursor);
    setFocusPolicy(Qt::NoFocus);
    setAccessibleName(labelText());
    // The callback may be empty, in which case a click does nothing.
    QObject::connect(this, &QAbstractButton::clicked, this, [this] {
        if (onTap_) onTap_();
    });
}

// An unchanged state returns early. Otherwise the label changes, and with it the accessible name
// and the chip's width, so the owner has to place the chip again.
void DiaryTelegramChip::setState(TelegramConnectionDisplayState state) {
    if (state == state_) return;
    state_ = state;
    setAccessibleName(labelText());
    updateGeometry();
    update();
}

QString DiaryTelegramChip::labelText() const { return character_panel::shown(diaryTelegramChipText(state_)); }

QSize DiaryTelegramChip::sizeHint() const {
    const QFontMetricsF metrics(character_panel::footnote());
    // Left to right: padding 6, plane 12, gap 4, label, gap 4, chevron 10, padding 6. paintEvent
    // advances x by the same steps, so the two must change together. A label 80.2 wide gives
    // 122.2, rounded up to 123.
    const double width = 6 + 12 + 4 + metrics.horizontalAdvance(labelText()) + 4 + 10 + 6;
    return {static_cast<int>(std::ceil(width)), 22};
}

void DiaryTelegramChip::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The chip's face stays 22 high and is centred when the widget is taller: at a height of 30 it
    // starts at y = 4.
    const QRectF frame(0, (height() - 22) / 2.0, width(), 22);
    QPainterPath shape;
    // Inset by half a unit so that the outline, 1 wide and centred on the path, falls wholly
    // inside the frame instead of being clipped at the widget's edge.
    shape.addRoundedRect(frame.adjusted(0.5, 0.5, -0.5, -0.5), 6, 6);
    painter.fillPath(shape, qColor(Color::Fill::faint));
    QPen stroke(qColor(Color::Fill::subtle), 1, Qt::SolidLine, Qt::FlatCap, Qt::MiterJoin);
    stroke.setMiterLimit(10);
    painter.strokePath(shape, stroke);

    const QColor foreground = qColor(Color::Label::secondary);
    double x = frame.left() + 6;
    // The plane is a template: its shape, in the foreground colour.
    const qreal scale = devicePixelRatioF();
    QImage plane = imageAsset(QStringLiteral("telegram/icon.plane"), QSizeF(12, 12), scale);
    if (!plane.isNull()) {
        QPainter tint(&plane);
        // SourceIn keeps the alpha already in the image and replaces its colour, so the fill shows
        // only where the plane is opaque.
        tint.setCompositionMode(QPainter::CompositionMode_SourceIn);
        tint.fillRect(plane.rect(), foreground);
        // Ends painting on the image before the image is itself drawn as a source.
        tint.end();
        painter.drawImage(QRectF(x, frame.center().y() - 6, 12, 12), plane);
    }
    x += 12 + 4;
    painter.setFont(character_panel::footnote());
    painter.setPen(foreground);
    const QFontMetricsF metrics(character_panel::footnote());
    const QString label = labelText();
    painter.drawText(QPointF(x, frame.center().y() - metrics.height() / 2 + metrics.ascent()), label);
    x += metrics.horizontalAdvance(label) + 4;
    uicomponents::drawSymbol(painter, QStringLiteral("chevron.right"), QRectF(x, frame.center().y() - 5, 10, 10), foreground);
}

// --- the thought ---------------------------------------------------------------

struct DiaryThoughtView::Bubble {
    // Members are initialised in declaration order, so text has to stay declared before bubble,
    // whose constructor receives the pointer.
    Bubble() : text(new character_panel::ThoughtText), bubble(std::numeric_limits<qreal>::infinity(), ThoughtBubbleTail::bottom, text) {
        // Keeps the bubble from appearing as a window of its own; its pixels reach the screen only
        // through the render call in DiaryThoughtView::paintEvent.
        bubble.setAttribute(Qt::WA_DontShowOnScreen);
    }
    character_panel::ThoughtText* text;
    ThoughtBubble bubble;
};

DiaryThoughtView::DiaryThoughtView(QWidget* parent) : QWidget(parent), bubble_(std::make_unique<Bubble>()) {
    setAttribute(Qt::WA_TranslucentBackground);
    setAttribute(Qt::WA_TransparentForMouseEvents);
}

// Defined here because destroying the unique_ptr needs the complete Bubble type.
DiaryThoughtView::~DiaryThoughtView() = default;

void DiaryThoughtView::setThought(const std::string& thought) {
    bubble_->text->setText(QString::fromStdString(thought));
    setAccessibleName(bubble_->text->text());
    // A new text can change the bubble's size while the view keeps its own, and then Qt sends no
    // resize event. The handler ignores its argument, so null is fine here.
    resizeEvent(nullptr);
    update();
}

QString DiaryThoughtView::thought() const { return bubble_->text->text(); }

// Takes the value as given; paintEvent clamps it to 0..1 and draws nothing at 0 or below. With
// scales false the thought only fades.
void DiaryThoughtView::setAppearance(double appearance, bool scales) {
    appearance_ = appearance;
    scales_ = scales;
    update();
}

// The offered width includes the shadow margin on both sides, so the bubble is measured in what is
// left. The result contains the margins again, and the panel uses it directly as the view's size.
QSize DiaryThoughtView::sizeFor(int offeredWidth) const {
    const qreal margin = ThoughtBubble::shadowMargin();
    const QSizeF bubble = bubble_->bubble.bubbleSize(offeredWidth - 2 * margin);
    const QFontMetricsF caption(character_panel::footnote());
    // The caption sits 4 below the bubble itself; the bubble's shadow may reach over it.
    const double height = std::max(margin + bubble.height() + character_panel::kCaptionGap + caption.height(),
                                   bubble.height() + 2 * margin);
    return {static_cast<int>(std::ceil(bubble.width() + 2 * margin)), static_cast<int>(std::ceil(height))};
}

// The bubble without its shadow, set against the right edge: in a view 200 wide with a margin of
// 20, a bubble 120 wide starts at x = 60.
QRectF DiaryThoughtView::bubbleRect() const {
    const qreal margin = ThoughtBubble::shadowMargin();
    const QSizeF bubble = bubble_->bubble.bubbleSize(width() - 2 * margin);
    return {width() - margin - bubble.width(), margin, bubble.width(), bubble.height()};
}

QRectF DiaryThoughtView::captionRect() const {
    const QFontMetricsF caption(character_panel::footnote());
    const QString text = character_panel::shown(Strings::characterDiaryThinkingNow());
    const double textWidth = caption.horizontalAdvance(text);
    // Right-aligned to 4 inside the view's edge, not to the bubble's edge, which lies a shadow
    // margin further in.
    return {width() - 4 - textWidth, bubbleRect().bottom() + character_panel::kCaptionGap, textWidth, caption.height()};
}

int DiaryThoughtView::bubbleLines() const {
    // Wraps at the bubble's width less the text's side padding, the width ThoughtText uses for
    // itself, and so returns at most 2.
    return static_cast<int>(bubble_->text->lines(bubbleRect().width() - 2 * character_panel::ThoughtText::kHorizontal).size());
}

void DiaryThoughtView::resizeEvent(QResizeEvent*) {
    const qreal margin = ThoughtBubble::shadowMargin();
    const QRectF bubble = bubbleRect();
    // The widget is larger than bubbleRect by the shadow margin on each side. Its top is 0 because
    // bubbleRect already starts one margin down. Rounding outward keeps fractional sizes from
    // cutting the edge.
    bubble_->bubble.setGeometry(QRectF(bubble.left() - margin, 0, bubble.width() + 2 * margin, bubble.height() + 2 * margin)
                                    .toAlignedRect());
}

void DiaryThoughtView::paintEvent(QPaintEvent*) {
    if (appearance_ <= 0) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    painter.setOpacity(std::clamp(appearance_, 0.0, 1.0));
    if (scales_) {
        // Grows from 0.9 about the bottom-leading corner.
        const double scale = 0.9 + 0.1 * std::clamp(appearance_, 0.0, 1.0);
        // Moving the origin to the bottom left, scaling and moving back leaves that corner fixed.
        // At an appearance of 0.5 the scale is 0.95, so in a view 100 high the top edge is drawn
        // at y = 5 while the bottom stays at 100.
        painter.translate(0, height());
        painter.scale(scale, scale);
        painter.translate(0, -height());
    }
    const QRectF bubble = bubbleRect();
    // Limits the turn to the bubble: after the restore the caption is drawn level, yet still with
    // the fade and the scale set above.
    painter.save();
    painter.translate(bubble.center());
    painter.rotate(kDiaryThoughtTurn);
    painter.translate(-bubble.center());
    const qreal margin = ThoughtBubble::shadowMargin();
    // The kit's bubble drawn as one picture, so the turn keeps it whole.
    QPixmap picture(bubble_->bubble.size() * devicePixelRatioF());
    picture.setDevicePixelRatio(devicePixelRatioF());
    picture.fill(Qt::transparent);
    // Passing only DrawChildren leaves out the window background, so the area around the bubble
    // remains transparent.
    bubble_->bubble.render(&picture, QPoint(), QRegion(), QWidget::DrawChildren);
    // Uses the same offset as the geometry in resizeEvent, so the shadow's margin falls outside
    // bubbleRect.
    painter.drawPixmap(QPointF(bubble.left() - margin, 0), picture);
    painter.restore();
    painter.setFont(character_panel::footnote());
    painter.setPen(qColor(Color::Label::tertiary));
    const QRectF caption = captionRect();
    painter.drawText(caption, Qt::AlignLeft | Qt::AlignVCenter, character_panel::shown(Strings::characterDiaryThinkingNow()));
}

// --- the panel -----------------------------------------------------------------

DiaryCharacterPanelRegular::DiaryCharacterPanelRegular(characterdiary::CharacterIdentity identity,
                                                       core::CharacterArt characterArt,
                                                       std::optional<characterdiary::DiaryEmotion> emotion,
                                                       std::optional<std::string> thought,
                                                       std::optional<characterdiary::DiaryStats> stats,
                                                       std::optional<core::AnimationCharacter::Birthday> birthday,
                                                       TelegramConnectionDisplayState telegramState,
                                                       Qt::Alignment verticalAlignment, std::function<void()> onTelegram,
                                                       QWidget* parent)
    : QWidget(parent), identity_(std::move(identity)), verticalAlignment_(verticalAlignment) {
    setAttribute(Qt::WA_TranslucentBackground);
    portrait_ = new DiaryHeroArtwork(std::move(characterArt), emotion, DiaryPortraitPose::tilted, 360, this);
    portrait_->setAttribute(Qt::WA_TransparentForMouseEvents);
    name_ = new character_panel::NameLine(this);
    static_cast<character_panel::NameLine*>(name_)->setText(nameText());
    chip_ = new DiaryTelegramChip(telegramState, std::move(onTelegram), this);
    // Stays null without a birthday, and layoutParts then skips it.
    if (birthday) birthday_ = new DiaryBirthdayView(*birthday, this);
    // The thought view exists from the start and is merely hidden, whereas the stats view is
    // created when the first stats arrive. Code that touches statsView_ therefore has to check for
    // null.
    thoughtView_ = new DiaryThoughtView(this);
    thoughtView_->hide();
    setAccessibleName(nameText());
    // What is there at the start is simply there.
    if (thought) {
        // The parameter is moved from here, so the following lines read the member.
        thought_ = std::move(thought);
        thoughtView_->setThought(*thought_);
        thoughtView_->show();
        thoughtIn_.setImmediately(1);
    }
    if (stats) {
        stats_ = std::move(stats);
        statsView_ = new DiaryStatsView(*stats_, {}, this);
        statsIn_.setImmediately(1);
    }
    layoutParts();
}

DiaryCharacterPanelRegular::~DiaryCharacterPanelRegular() {
    // The subscribed callback captures this, so it must be removed before the panel goes away in
    // the middle of an animation.
    if (ticker_) uicomponents::FrameTicker::shared().unsubscribe(*ticker_);
}

bool DiaryCharacterPanelRegular::reduceMotion() const {
    return uicomponents::environmentValue<uicomponents::ReduceMotionKey>(this);
}

void DiaryCharacterPanelRegular::setIdentity(characterdiary::CharacterIdentity identity) {
    if (identity == identity_) return;
    identity_ = std::move(identity);
    setAccessibleName(nameText());
    // No new layout is needed: the name's rectangle depends on the panel's size, not on the text,
    // and NameLine elides what does not fit.
    static_cast<character_panel::NameLine*>(name_)->setText(nameText());
}

void DiaryCharacterPanelRegular::setEmotion(std::optional<characterdiary::DiaryEmotion> emotion) {
    portrait_->setEmotion(emotion);
}

// Only a change between having and not having a thought animates; replacing one text by another
// swaps it in place. When the thought is removed, the view keeps its last text so there is
// something to fade out, and layoutParts hides it once the value reaches 0.
void DiaryCharacterPanelRegular::setThought(std::optional<std::string> thought) {
    if (thought == thought_) return;
    const bool wasShown = thought_.has_value();
    thought_ = std::move(thought);
    if (thought_) {
        thoughtView_->setThought(*thought_);
        thoughtView_->show();
    }
    if (wasShown != thought_.has_value()) {
        thoughtIn_.animateTo(thought_ ? 1 : 0, uicomponents::Curve::easeOut(kDiaryPanelChangeSeconds),
                             uicomponents::FrameTicker::shared().now());
        animate();
    }
    // Needed even without an animation, since a different text can change the size of the thought
    // view.
    layoutParts();
}

void DiaryCharacterPanelRegular::setStats(std::optional<characterdiary::DiaryStats> stats) {
    if (stats == stats_) return;
    const bool wasShown = stats_.has_value();
    stats_ = std::move(stats);
    if (stats_) {
        // The view is created once and then kept: after stats are removed it is hidden rather than
        // deleted, and later stats reuse it. Like the thought, it holds its last values while
        // fading out.
        if (statsView_ == nullptr) {
            statsView_ = new DiaryStatsView(*stats_, {}, this);
            statsView_->show();
        } else {
            statsView_->setStats(*stats_);
        }
    }
    if (wasShown != stats_.has_value()) {
        statsIn_.animateTo(stats_ ? 1 : 0, uicomponents::Curve::easeOut(kDiaryPanelChangeSeconds),
                           uicomponents::FrameTicker::shared().now());
        animate();
    }
    layoutParts();
}

void DiaryCharacterPanelRegular::setTelegramState(TelegramConnectionDisplayState state) {
    chip_->setState(state);
    // The new label can change the chip's width, which also moves the birthday beside it; the
    // children are placed by hand, so this has to be asked for.
    layoutParts();
}

QRect DiaryCharacterPanelRegular::identityBlockRect() const {
    // The stats slot is counted whether or not there are stats, so the portrait and name do not
    // jump when the row comes or goes.
    const double total = kDiaryPanelIdentityHeight + kDiaryPanelStatsSlot;
    // Centred unless an alignment flag says otherwise. With a panel height of 600 and a total of
    // 400, top is 100 when centred, 0 at the top and 200 at the bottom. If the total exceeds the
    // height, top turns negative when centred or at the bottom.
    double top = (height() - total) / 2;
    if (verticalAlignment_ & Qt::AlignTop) top = 0;
    if (verticalAlignment_ & Qt::AlignBottom) top = height() - total;
    return QRectF(character_panel::kPadding, top, std::max(0.0, width() - 2 * character_panel::kPadding), kDiaryPanelIdentityHeight)
        .toAlignedRect();
}

QRect DiaryCharacterPanelRegular::statsSlotRect() const {
    const QRect block = identityBlockRect();
    // QRect::bottom() is the last row inside the rectangle, one less than top plus height, so 1 is
    // added to reach the edge. The same goes for right() and bottom() in layoutParts.
    return {block.left(), block.bottom() + 1 + static_cast<int>(kDiaryPanelStatsGap), block.width(),
            static_cast<int>(kDiaryPanelStatsHeight)};
}

QRect DiaryCharacterPanelRegular::nameRect() const {
    const QRect block = identityBlockRect();
    return {block.left(), block.top() + static_cast<int>(kDiaryPanelPortraitSpace), block.width(),
            static_cast<int>(kDiaryPanelNameHeight)};
}

// Places the children from the panel's size and the two animated values at the current time. It
// can be repeated at will, and it also decides visibility, so a setter has to update its optional
// and start its animation before calling it.
void DiaryCharacterPanelRegular::layoutParts() {
    const QRect block = identityBlockRect();
    // The portrait behind the block, from its bottom-leading corner, 26 left and 40 up.
    const QSize art = portrait_->sizeHint();
    // With a block edge at y = 300 and art 250 high, the portrait starts at y = 300 - 250 - 40 =
    // 10.
    portrait_->setGeometry(block.left() - 26, block.bottom() + 1 - art.height() - 40, art.width(), art.height());
    portrait_->lower();
    name_->setGeometry(nameRect());
    const int rowTop = block.top() + static_cast<int>(kDiaryPanelPortraitSpace + kDiaryPanelNameHeight + kDiaryPanelNameGap);
    const int rowHeight = static_cast<int>(kDiaryPanelRowHeight);
    const QSize chip = chip_->sizeHint();
    chip_->setGeometry(block.left(), rowTop + (rowHeight - chip.height()) / 2, chip.width(), chip.height());
    if (birthday_ != nullptr) {
        const QSize line = birthday_->sizeHint();
        const int left = chip_->geometry().right() + 1 + static_cast<int>(character_panel::kRowSpacing);
        // The birthday gets at most the width left in the row, and none when the chip already
        // fills it.
        birthday_->setGeometry(left, rowTop + (rowHeight - line.height()) / 2,
                               std::min(line.width(), std::max(0, block.right() + 1 - left)), line.height());
    }
    // The thought stands on the block: its bottom on the block's top, its trailing edges on the block's.
    const QSize thought = thoughtView_->sizeFor(block.width());
    thoughtView_->setGeometry(block.right() + 1 - thought.width(), block.top() - thought.height(), thought.width(),
                              thought.height());
    // Reduced motion removes the thought's scaling and the row's rise, but both still fade.
    const bool fadesOnly = reduceMotion();
    const uicomponents::Instant now = uicomponents::FrameTicker::shared().now();
    const double thoughtIn = thoughtIn_.value(now);
    thoughtView_->setAppearance(thoughtIn, !fadesOnly);
    // The value is also 0 at the start of a fade-in, so the missing thought must be checked too,
    // or a new one would be hidden at once.
    if (thoughtIn <= 0 && !thought_) thoughtView_->hide();
    if (statsView_ != nullptr) {
        const QRect slot = statsSlotRect();
        const double statsIn = statsIn_.value(now);
        // The row sits on the slot's bottom; it rises 6 points as it comes in.
        const QSize row = statsView_->sizeHint();
        const int rise = fadesOnly ? 0 : static_cast<int>(std::lround(6 * (1 - statsIn)));
        const QMargins overhang = DiaryStatsView::kOverhang;
        // The view's bottom overhang hangs below the slot, so only the rest of its height is
        // counted. With a slot edge at 400, a view 80 high and an overhang of 10, the top is 330;
        // halfway in, the rise adds 3 and makes it 333.
        statsView_->setGeometry(slot.left(), slot.bottom() + 1 - (row.height() - overhang.bottom()) + rise,
                                std::min(slot.width(), row.width()), row.height());
        if (statsIn <= 0 && !stats_) {
            statsView_->hide();
        } else {
            statsView_->show();
        }
        auto* opacity = qobject_cast<QGraphicsOpacityEffect*>(statsView_->graphicsEffect());
        // The effect exists only while the row is partly transparent. The widget owns it, and
        // setting null at full opacity deletes it, so a settled row is painted directly again.
        if (statsIn < 1) {
            if (opacity == nullptr) {
                opacity = new QGraphicsOpacityEffect(statsView_);
                statsView_->setGraphicsEffect(opacity);
            }
            opacity->setOpacity(statsIn);
        } else if (opacity != nullptr) {
            statsView_->setGraphicsEffect(nullptr);
        }
    }
    update();
}

void DiaryCharacterPanelRegular::animate() {
    // Both animations share one subscription, so a second one starting midway must not subscribe
    // again and lose the first handle.
    if (ticker_) return;
    ticker_ = uicomponents::FrameTicker::shared().subscribe(uicomponents::FrameTicker::frameInterval,
                                                            [this](uicomponents::Instant now) { tick(now); });
}

void DiaryCharacterPanelRegular::tick(uicomponents::Instant now) {
    // Laying out comes before the check so that the frame on which both animations are over is
    // still applied, including hiding a view that has faded out.
    layoutParts();
    if (!thoughtIn_.isAnimating(now) && !statsIn_.isAnimating(now)) {
        uicomponents::FrameTicker::shared().unsubscribe(*ticker_);
        ticker_.reset();
    }
}

void DiaryCharacterPanelRegular::resizeEvent(QResizeEvent*) { layoutParts(); }

}  // namespace lumora::ui
