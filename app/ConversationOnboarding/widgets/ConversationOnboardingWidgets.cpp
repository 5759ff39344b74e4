/*
 * Draws the onboarding head pill and the editable memory card, and runs the two top-level panels
 * that show them beside the character window. Each panel builds its view on first show, places it
 * with an origin worked out from the character's frame and the screens, and fades the window in;
 * hiding gives up the panel at once and lets the fade's callback delete it. The card view observes
 * the onboarding model: clicks call the model, and the model's notification leads back to a
 * refresh that rebuilds the content and reports analytics. Both views keep a picture of their old
 * content so that it can fade out while the new content fades in. Because hiding clears the
 * panel's members before the fade ends, a show during that fade builds a new panel.
 */
#include "ConversationOnboarding/widgets/ConversationOnboardingWidgets.h"

#include <QApplication>
#include <QGraphicsOpacityEffect>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QMouseEvent>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTextBoundaryFinder>
#include <QTextLayout>
#include <QVBoxLayout>
#include <QWindow>

#include <algorithm>

#include "ConversationOnboarding/ConversationOnboardingStrings.h"
#include "Foundation/Whitespace.h"
#include "MarkupParser/InlineMarkdown.h"
#include "MainSession/InteractiveOnboardingModel.h"
#include "UI/Palette.h"
#include "UI/widgets/Colors.h"
#include "UI/widgets/ImageAssets.h"
#include "UIComponents/widgets/AnimationDriver.h"
#include "UIComponents/widgets/ScreenCoordinates.h"
#include "UIComponents/widgets/Shapes.h"
#include "UIComponents/widgets/SymbolSet.h"
#include "UIComponents/widgets/SystemFont.h"
#include "UIComponents/widgets/WindowFade.h"
#include "WindowManagement/PinnedWindows.h"
#include "WindowManagement/widgets/Panels.h"
#include "UIComponents/widgets/QtManagedWindow.h"

namespace lumora::conversationonboarding {

namespace ws = windowsystem;
namespace wm = windowmanagement;

namespace conversationonboardingwidgets {

// One duration serves the content fades inside the views and the window fades of the panels, so
// the two kinds keep the same pace.
constexpr double kFade = 0.18;

QString qt(const std::string& text) { return QString::fromStdString(text); }

QColor color(const ui::Rgba& rgba) { return ui::qColor(rgba); }

// The pill's hairline: (224, 219, 245) at 8 %.
QColor pillBorder() {
    QColor border(224, 219, 245);
    border.setAlphaF(0.08);
    return border;
}

QFont pillFont(bool strong) { return uicomponents::systemFont(12, strong ? QFont::DemiBold : QFont::Normal); }

// The image tinted with `tint` through its own alpha.
QImage tinted(QImage image, const QColor& tint) {
    // SourceIn keeps the alpha already in the image and replaces its colour: a pixel at half alpha
    // becomes the tint at half alpha, and clear pixels stay clear. The image comes by value, so
    // the caller's picture keeps its own colours.
    QPainter painter(&image);
    painter.setCompositionMode(QPainter::CompositionMode_SourceIn);
    painter.fillRect(image.rect(), tint);
    return image;
}

constexpr qreal kPillHorizontal = 12;
constexpr qreal kPillVertical = 6;
constexpr qreal kPillSpacing = 6;
constexpr qreal kPillImage = 16;

// The card's measures.
constexpr qreal kCardWidth = 300;
// The margin lies outside the card's width: the view is 300 + 2 * 1 = 302 wide, and its layout
// insets content by 1 + 8 = 9 on each side, leaving 284.
constexpr qreal kCardMargin = 1;
constexpr qreal kCardInset = 8;
constexpr qreal kCardRadius = 24;
constexpr qreal kTextInset = 8;

// A plain button drawn by a function.
class PaintedButton final : public QAbstractButton {
public:
    // The paint function runs on every paint with the current rect and enabled state, so it must
    // not rely on the size passed here, which only feeds the size hint.
    PaintedButton(std::function<void(QPainter&, const QRect&, bool enabled)> paint, QSize size, QWidget* parent)
        : QAbstractButton(parent), paint_(std::move(paint)), size_(size) {
        setCursor(Qt::PointingHandCursor);
        // Without focus on click, pressing such a button leaves the keyboard focus where it was,
        // for instance in the draft editor.
        setFocusPolicy(Qt::NoFocus);
    }
    QSize sizeHint() const override { return size_; }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        paint_(painter, rect(), isEnabled());
    }

private:
    std::function<void(QPainter&, const QRect&, bool)> paint_;
    QSize size_;
};

// A text label in one font and colour, plain text only.
QLabel* label(const QString& text, const QFont& font, const QColor& ink, QWidget* parent) {
    auto* shown = new QLabel(parent);
    shown->setTextFormat(Qt::PlainText);
    shown->setText(text);
    shown->setFont(font);
    // Inside a button a label would take the button's text role.
    shown->setForegroundRole(QPalette::WindowText);
    // The palette is changed on a copy and set back, because a widget hands out its palette
    // read-only.
    QPalette palette = shown->palette();
    palette.setColor(QPalette::WindowText, ink);
    shown->setPalette(palette);
    return shown;
}

// A layout's widgets go with it.
void clear(QLayout* layout) {
    // takeAt passes ownership of the item to the caller, so the item is deleted here, while its
    // widget belongs to its parent and needs its own deletion.
    while (QLayoutItem* item = layout->takeAt(0)) {
        if (QWidget* widget = item->widget()) {
            // This can run inside a click of the very button being removed, if the model notifies
            // its observers at once. deleteLater lets that handler return first, and hiding keeps
            // the old widget from showing until the event loop deletes it.
            widget->hide();
            widget->deleteLater();
        }
        delete item;
    }
}

// UTF-16 offsets of each grapheme boundary of `text`, the end included.
std::vector<int> graphemeOffsets(const QString& text) {
    // Starting with 0 means the list is never empty, even for empty text, which callers rely on
    // when they take its last entry. For "a", a thumbs-up emoji and "b" the result is 0, 1, 3, 4,
    // as the emoji takes two UTF-16 units.
    std::vector<int> offsets{0};
    QTextBoundaryFinder finder(QTextBoundaryFinder::Grapheme, text);
    while (finder.toNextBoundary() != -1) offsets.push_back(static_cast<int>(finder.position()));
    return offsets;
}

}  // namespace conversationonboardingwidgets

namespace cow = conversationonboardingwidgets;

// OnboardingHeadPillView

OnboardingHeadPillView::OnboardingHeadPillView(HeadPillContent content, QWidget* parent)
    : QWidget(parent), content_(std::move(content)), driver_(std::make_unique<uicomponents::AnimationDriver>(this)) {
    setAttribute(Qt::WA_TranslucentBackground);
    rebuild();
}

OnboardingHeadPillView::~OnboardingHeadPillView() = default;

void OnboardingHeadPillView::setContent(HeadPillContent content) {
    // Equal content returns before anything is touched, so a repeated call does not restart a
    // running fade.
    if (content == content_) return;
    if (isVisible()) {
        // The old pill as it looks now fades out while the new one fades in.
        leaving_ = grab();
        // The picture has to be taken before content_ and runs_ change. If a fade is already
        // running, the grab holds the current mix of both pills, so starting again from 0 causes
        // no jump.
        crossFade_.setImmediately(0);
        crossFade_.animateTo(1, uicomponents::Curve::easeInOut(cow::kFade), driver_->now());
        driver_->run([this](uicomponents::FrameTicker::Instant now) {
            if (crossFade_.isAnimating(now)) return true;
            // Dropping the picture at the end frees its pixels, and returning false ends the run.
            leaving_ = QPixmap();
            return false;
        });
    }
    content_ = std::move(content);
    rebuild();
    updateGeometry();
    update();
}

double OnboardingHeadPillView::crossFade() const {
    // With no fade running the answer is 1, so a pill that was never faded paints at full
    // strength.
    return driver_->isRunning() ? crossFade_.value(driver_->now()) : 1.0;
}

void OnboardingHeadPillView::rebuild() {
    const auto* hold = std::get_if<HeadPillContent::HoldToTalk>(&content_.value);
    const auto* signs = std::get_if<HeadPillContent::Signs>(&content_.value);
    // The three kinds of content all become Markdown source here. Signs are escaped before being
    // wrapped in the bold marks, so an asterisk within a sign stays a character and does not end
    // the bold run.
    const std::string source = hold    ? holdToTalkText(hold->keyLabel).resolved()
                               : signs ? "**" + escapedForMarkdown(wm::conversationSignsText(signs->signs)) + "**"
                                       : conversationOnboardingText("conversation_onboarding__open_menu").resolved();
    markupparser::AttributedText styled;
    try {
        styled = markupparser::parseInlineMarkdown(source);
    } catch (const markupparser::InlineMarkdownError&) {
        // Text that fails to parse is still shown, taken from the unparsed source, so the pill
        // does not end up empty.
        styled = markupparser::AttributedText(source);
    }
    runs_.clear();
    QString spoken;
    for (const auto& run : styled.runs()) {
        const auto text = styled.text(run);
        runs_.push_back({QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())),
                         run.attributes.has(markupparser::InlineIntent::strong)});
        // The spoken name is joined from the parsed runs and so carries the words without their
        // Markdown marks.
        spoken += runs_.back().text;
    }
    // The pill is painted: a screen reader reads its text as its name.
    setAccessibleName(spoken);
}

QSize OnboardingHeadPillView::sizeHint() const {
    // Each run is measured in its own weight, exactly as paintPill advances; a change to one must
    // be made in the other or text will be clipped. With the menu icon and 80.3 of text the width
    // is 24 + 80.3 + 22 = 126.3, rounded up to 127, and the height is at least 16 + 12 = 28.
    qreal width = 2 * cow::kPillHorizontal;
    qreal lineHeight = 0;
    for (const auto& run : runs_) {
        const QFontMetricsF metrics(cow::pillFont(run.strong));
        width += metrics.horizontalAdvance(run.text);
        lineHeight = std::max(lineHeight, metrics.height());
    }
    if (std::holds_alternative<HeadPillContent::OpenMenu>(content_.value)) {
        width += cow::kPillImage + cow::kPillSpacing;
        lineHeight = std::max(lineHeight, cow::kPillImage);
    }
    return {static_cast<int>(std::ceil(width)), static_cast<int>(std::ceil(lineHeight + 2 * cow::kPillVertical))};
}

void OnboardingHeadPillView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const double shown = crossFade();
    // The two opacities add up to 1. Centring matters because the old picture keeps its former
    // size while the widget may already have been resized for the new text.
    if (shown < 1 && !leaving_.isNull()) {
        // Both centred, as in a stack.
        const QSizeF size = leaving_.deviceIndependentSize();
        painter.setOpacity(1 - shown);
        painter.drawPixmap(QPointF((width() - size.width()) / 2, (height() - size.height()) / 2), leaving_);
    }
    painter.setOpacity(shown);
    paintPill(painter);
}

void OnboardingHeadPillView::paintPill(QPainter& painter) {
    // Half a pixel of inset puts the centre of the 1-wide pen inside the widget, so the border's
    // outer half is not cut off.
    const QRectF capsule = QRectF(rect()).adjusted(0.5, 0.5, -0.5, -0.5);
    const qreal radius = capsule.height() / 2;
    painter.setPen(QPen(cow::pillBorder(), 1));
    painter.setBrush(cow::color(ui::Color::Background::elevated));
    painter.drawRoundedRect(capsule, radius, radius);
    qreal x = cow::kPillHorizontal;
    const qreal middle = height() / 2.0;
    if (std::holds_alternative<HeadPillContent::OpenMenu>(content_.value)) {
        // The icon is requested at the device pixel ratio and then drawn into a 16 by 16 logical
        // rect, which keeps it sharp on scaled screens.
        const QImage image = cow::tinted(
            ui::imageAsset("mouse-right-click", {cow::kPillImage, cow::kPillImage}, devicePixelRatioF()),
            cow::color(ui::Color::Label::primary));
        painter.drawImage(QRectF(x, middle - cow::kPillImage / 2, cow::kPillImage, cow::kPillImage), image);
        x += cow::kPillImage + cow::kPillSpacing;
    }
    for (const auto& run : runs_) {
        const QFont font = cow::pillFont(run.strong);
        const QFontMetricsF metrics(font);
        painter.setFont(font);
        painter.setPen(cow::color(run.strong ? ui::Color::Label::primary : ui::Color::Label::secondary));
        // This centres the run's ascent and descent box on the middle line. With height 28, ascent
        // 12 and descent 4 the baseline is 14 + 4 = 18, so the box spans 6 to 22.
        const qreal baseline = middle + (metrics.ascent() - metrics.descent()) / 2;
        painter.drawText(QPointF(x, baseline), run.text);
        x += metrics.horizontalAdvance(run.text);
    }
}

// OnboardingHeadPillPanel

namespace {

// Without a compositor the capsule's clear corners would be drawn black over
// the character: the window takes the capsule's shape.
void shapeAsCapsule(QWidget* panel) {
    // The mask is built from the panel's present rect, so this must be called again after every
    // resize.
    if (!uicomponents::windowAlphaShows()) uicomponents::maskToShape(panel, uicomponents::capsule(QRectF(panel->rect())));
}

}  // namespace

OnboardingHeadPillPanel::OnboardingHeadPillPanel() = default;

OnboardingHeadPillPanel::~OnboardingHeadPillPanel() {
    // The attachment is detached first, so the panel stops following the character before its
    // window is taken down. Here the panel goes without a fade.
    if (attachment_) attachment_->detach();
    if (panel_) {
        uicomponents::orderWindowOut(panel_.get());
        panel_->close();
    }
}

void OnboardingHeadPillPanel::show(const HeadPillContent& content, const std::shared_ptr<ws::ManagedWindow>& characterWindow) {
    // The character window is used only when a panel is built; while one exists, a call with
    // another character window changes the content alone.
    if (panel_ && shownContent_ == content) return;
    shownContent_ = content;
    if (panel_ && view_) {
        view_->setContent(content);
        // The order counts: the size hint reflects the new content, the capsule mask needs the new
        // size, and repositioning works out the origin from the frame that results.
        panel_->resize(view_->sizeHint());
        shapeAsCapsule(panel_.get());
        if (attachment_) attachment_->reposition();
        return;
    }
    view_ = new OnboardingHeadPillView(content);
    const QSize size = view_->sizeHint();
    auto made = wm::overlaypanel::make(false, QRect(QPoint(0, 0), size));
    panel_ = std::move(made.widget);
    window_ = std::move(made.window);
    // Counts panels built, not contents shown: changing the text of a visible pill leaves it
    // alone, while a show after hide adds one.
    ++panelsMade_;
    panel_->setObjectName("onboardingHeadPill");
    wm::overlaypanel::setContent(view_, panel_.get());
    shapeAsCapsule(panel_.get());
    if (characterWindow) window_->setLevel(characterWindow->level());
    window_->setIgnoresMouseEvents(true);
    // Alpha goes to 0 before the window is ordered front, so it does not flash at full strength
    // ahead of its fade.
    window_->setAlpha(0);
    const std::weak_ptr<ws::ManagedWindow> weakPanel = window_;
    // The placement callback holds the panel's window weakly, so it does not itself keep the
    // window alive. It reads the window's frame at each call and therefore follows size changes of
    // the pill.
    attachment_ = std::make_unique<wm::PinnedChildWindow>(characterWindow, window_, [weakPanel](const ws::Rect& frame) {
        const auto panel = weakPanel.lock();
        if (!panel) return ws::Point{};
        const auto screens = currentScreens();
        const auto own = panel->frame();
        return headPillOrigin(frame, {own.width, own.height}, screens.layout());
    });
    attachment_->attach();
    uicomponents::orderWindowFront(panel_.get());
    window_->fade(1, 0, cow::kFade, {});
}

void OnboardingHeadPillPanel::hide() {
    // Forgetting the content first lets the next show of the same content through its early
    // return.
    shownContent_.reset();
    if (!panel_) return;
    // The old panel finishes its fade on its own; a new show builds a fresh
    // one. It no longer follows the character meanwhile, and a fade that
    // never ends (the application quits) leaves it to the process's end.
    if (attachment_) attachment_->detach();
    attachment_.reset();
    // Ownership passes from panel_ to the fade's callback. The callback captures only this guarded
    // pointer and not the panel object, which may be destroyed before the fade ends.
    QPointer<QWidget> leaving(panel_.release());
    auto window = std::exchange(window_, nullptr);
    view_ = nullptr;
    window->fade(0, 0, cow::kFade, [leaving] {
        if (!leaving) return;
        uicomponents::orderWindowOut(leaving);
        leaving->close();
        leaving->deleteLater();
    });
}

// MemoryCardTextView

MemoryCardTextView::MemoryCardTextView(ui::MemoryCard card, qreal width, QWidget* parent) : QWidget(parent), width_(width) {
    setAttribute(Qt::WA_TransparentForMouseEvents);
    const QString text = cow::qt(card.text);
    // Markers count graphemes while QTextLayout counts UTF-16 units, so each end is translated
    // through this table. With offsets 0, 1, 3, 4 a marker from 1 to 2 becomes units 1 to 3, and
    // an index past the end is clamped to the last offset.
    const auto offsets = cow::graphemeOffsets(text);
    const auto offsetOf = [&](std::size_t grapheme) {
        return offsets[std::min(grapheme, offsets.size() - 1)];
    };
    QFont base = uicomponents::systemFont(15);
    base.setLetterSpacing(QFont::AbsoluteSpacing, -0.43);
    QFont bold = uicomponents::systemFont(15, QFont::Bold);
    bold.setLetterSpacing(QFont::AbsoluteSpacing, -0.43);
    QList<QTextLayout::FormatRange> formats;
    for (std::size_t place = 0; place < card.markers.size(); ++place) {
        const auto& marker = card.markers[place];
        const int start = offsetOf(marker.start);
        const int end = offsetOf(marker.end);
        // Empty or reversed markers get neither a format nor an entry in factRanges_. They still
        // use up a place, so the colours alternate by position in the card's marker list.
        if (end <= start) continue;
        factRanges_.emplace_back(start, end);
        QTextLayout::FormatRange range;
        range.start = start;
        range.length = end - start;
        const bool even = place % 2 == 0;
        range.format.setBackground(cow::color(even ? ui::Color::Accent::lime : ui::Color::Accent::violet));
        range.format.setForeground(cow::color(even ? ui::Color::Background::elevated : ui::Color::Label::primary));
        range.format.setFont(bold);
        formats.append(range);
    }
    layout_ = std::make_unique<QTextLayout>(text, base);
    QTextOption option;
    option.setWrapMode(QTextOption::WrapAtWordBoundaryOrAnywhere);
    layout_->setTextOption(option);
    // Formats must be in place before lines are made, since the bold font changes the widths at
    // which the text wraps.
    layout_->setFormats(formats);
    layout_->beginLayout();
    const QFontMetricsF metrics(base);
    qreal y = 0;
    while (true) {
        QTextLine line = layout_->createLine();
        if (!line.isValid()) break;
        line.setLineWidth(width_);
        line.setPosition(QPointF(0, y));
        y += line.height() + 6;
    }
    layout_->endLayout();
    // Each line adds its height plus a gap of 6, and the gap after the last one is taken off:
    // three lines of 18 give 72 - 6 = 66. The lower bound of 0 covers the case where no line was
    // made.
    height_ = std::max<qreal>(0, y - 6);
    setFixedSize(static_cast<int>(std::ceil(width_)), static_cast<int>(std::ceil(height_)));
}

MemoryCardTextView::~MemoryCardTextView() = default;

QSize MemoryCardTextView::sizeHint() const { return {static_cast<int>(std::ceil(width_)), static_cast<int>(std::ceil(height_))}; }

// The place counts the ranges that were kept, and one out of range gives an empty rect. A fact
// that wraps is answered with the part on its first line only.
QRectF MemoryCardTextView::factRect(std::size_t place) const {
    if (place >= factRanges_.size()) return {};
    const auto [start, end] = factRanges_[place];
    const QTextLine line = layout_->lineForTextPosition(start);
    if (!line.isValid()) return {};
    const qreal left = line.cursorToX(start);
    // When the end falls on a later line, its x there says nothing about this one, so the right
    // edge is the end of this line's text.
    const qreal right = line.lineNumber() == layout_->lineForTextPosition(end).lineNumber() ? line.cursorToX(end)
                                                                                                 : line.naturalTextWidth();
    return {left, line.y(), right - left, line.height()};
}

void MemoryCardTextView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setPen(cow::color(ui::Color::Label::primary));
    layout_->draw(&painter, QPointF(0, 0));
}

// MemoryEditView

MemoryEditView::MemoryEditView(const QString& draft, std::function<void(const std::string&)> onSave, QWidget* parent)
    : QWidget(parent), onSave_(std::move(onSave)) {
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(12);
    editor_ = new QPlainTextEdit(this);
    editor_->setObjectName("memoryDraft");
    editor_->setFrameShape(QFrame::NoFrame);
    // The draft wraps at the editor's width; before its first layout Qt would show a bar.
    editor_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    editor_->setFont(uicomponents::systemFont(15));
    editor_->viewport()->setAutoFillBackground(false);
    editor_->setStyleSheet("QPlainTextEdit { background: transparent; }");
    QPalette palette = editor_->palette();
    palette.setColor(QPalette::Text, cow::color(ui::Color::Label::primary));
    palette.setColor(QPalette::Base, Qt::transparent);
    editor_->setPalette(palette);
    editor_->setPlainText(draft);
    editor_->setMinimumHeight(64);
    editor_->setMaximumHeight(140);
    column->addWidget(editor_);
    save_ = new cow::PaintedButton(
        [](QPainter& painter, const QRect& rect, bool enabled) {
            QColor fill = cow::color(ui::Color::Accent::lime);
            if (!enabled) fill.setAlphaF(0.4);
            painter.setPen(Qt::NoPen);
            painter.setBrush(fill);
            painter.drawRoundedRect(QRectF(rect), rect.height() / 2.0, rect.height() / 2.0);
            painter.setFont(uicomponents::systemFont(13, QFont::DemiBold));
            painter.setPen(cow::color(ui::Color::Background::elevated));
            painter.drawText(rect, Qt::AlignCenter, cow::qt(conversationOnboardingText("conversation_onboarding__save").resolved()));
        },
        QSize(100, 34), this);
    save_->setObjectName("memorySave");
    save_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    column->addWidget(save_);
    // Connected only now because the handler uses save_, which did not exist when the editor was
    // filled.
    QObject::connect(editor_, &QPlainTextEdit::textChanged, this, [this] { update(); });
    QObject::connect(save_, &QAbstractButton::clicked, this, [this] {
        // The draft as typed: the model trims and compares it.
        if (onSave_) onSave_(editor_->toPlainText().toStdString());
    });
    // The draft was set before the signal was connected, so the button's first state has to be
    // worked out here.
    update();
}

// Within this class update() means this check and hides QWidget's repaint of the same name. A
// draft of only whitespace disables saving, while the text handed on stays untrimmed.
void MemoryEditView::update() {
    const std::string draft = editor_->toPlainText().toStdString();
    save_->setEnabled(!platform::trimmedWhitespace(draft).empty());
}

void MemoryEditView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Taking keys activates the application on X11.
    if (QWidget* top = window()) top->activateWindow();
    // Focus is asked for after the window is activated, as a widget receives keys only while its
    // window is active.
    editor_->setFocus(Qt::OtherFocusReason);
}

// OnboardingMemoryCardView

OnboardingMemoryCardView::OnboardingMemoryCardView(std::shared_ptr<ui::InteractiveOnboardingModel> model,
                                                   std::shared_ptr<ui::OnboardingSpotlightAnalyticsProtocol> analytics,
                                                   QWidget* parent)
    : QWidget(parent),
      model_(std::move(model)),
      analytics_(std::move(analytics)),
      fadeDriver_(std::make_unique<uicomponents::AnimationDriver>(this)) {
    setAttribute(Qt::WA_TranslucentBackground);
    setFixedWidth(static_cast<int>(cow::kCardWidth + 2 * cow::kCardMargin));
    auto* column = new QVBoxLayout(this);
    const int inset = static_cast<int>(cow::kCardMargin + cow::kCardInset);
    column->setContentsMargins(inset, inset, inset, inset);
    column->setSpacing(8);
    auto* header = new QWidget(this);
    header->setFixedHeight(32);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(0, 0, 4, 0);
    row->setSpacing(4);
    close_ = new cow::PaintedButton(
        [](QPainter& painter, const QRect& rect, bool) {
            uicomponents::drawSymbol(painter, "xmark.circle.fill", QRectF(rect).adjusted(6, 6, -6, -6),
                                     cow::color(ui::Color::Label::tertiary));
        },
        QSize(24, 24), header);
    close_->setObjectName("memoryClose");
    row->addWidget(close_);
    row->addWidget(cow::label(cow::qt(memoryTitle(model_->character().title).resolved()), uicomponents::systemFont(13, QFont::Medium),
                              cow::color(ui::Color::Label::tertiary), header));
    row->addStretch(1);
    column->addWidget(header);
    content_ = new QWidget(this);
    auto* contentColumn = new QVBoxLayout(content_);
    contentColumn->setContentsMargins(0, 0, 0, 0);
    contentColumn->setSpacing(0);
    column->addWidget(content_);
    QObject::connect(close_, &QAbstractButton::clicked, this, [this] { model_->dismissCard(); });
    // The observer checks a guarded pointer, so a notification that arrives after the view is gone
    // does nothing. The destructor also removes the observer by its token.
    QPointer<OnboardingMemoryCardView> guard(this);
    token_ = model_->observe([guard] {
        if (guard) guard->refresh();
    });
    refresh();
}

OnboardingMemoryCardView::~OnboardingMemoryCardView() {
    model_->removeObserver(token_);
    // A view destroyed while open still closes its analytics pairs, the editor's before the
    // card's, the same order refresh uses.
    if (analytics_ && shownEditor_) analytics_->track(ui::OnboardingSpotlightAnalytics::MemoryEditorDismissed{});
    if (analytics_ && shownCard_) {
        analytics_->track(ui::OnboardingSpotlightAnalytics::OnboardingSpotlightDismissed{ui::OnboardingSpotlightId::memory});
    }
}

void OnboardingMemoryCardView::refresh() {
    const auto& card = model_->card();
    // The editor counts as open only along with a card, so a presented flag without a card is
    // treated as closed.
    const bool editor = card && model_->isEditorPresented();
    // The editor keeps its draft while the same card stays open.
    if (card == shownCard_ && editor == shownEditor_) return;
    // Only presence is compared: replacing one card with another reports neither shown nor
    // dismissed for the spotlight. If the editor is open through such a swap, its dismissal and a
    // new showing are both reported.
    const bool cardChanged = card.has_value() != shownCard_.has_value();
    if (analytics_ && shownEditor_ && (!editor || card != shownCard_)) {
        analytics_->track(ui::OnboardingSpotlightAnalytics::MemoryEditorDismissed{});
    }
    if (analytics_ && cardChanged) {
        if (card) {
            analytics_->track(ui::OnboardingSpotlightAnalytics::OnboardingSpotlightShown{ui::OnboardingSpotlightId::memory});
        } else {
            analytics_->track(ui::OnboardingSpotlightAnalytics::OnboardingSpotlightDismissed{ui::OnboardingSpotlightId::memory});
        }
    }
    const bool editorOpens = editor && (!shownEditor_ || card != shownCard_);
    // The remembered state is replaced only after the comparisons above have used the old one.
    shownCard_ = card;
    shownEditor_ = editor;
    // The old content, as it looks now, fades out under the new one.
    const bool fades = card && isVisible();
    leaving_ = QPixmap();
    if (fades && content_->isVisible() && !content_->size().isEmpty()) {
        // Its own pixels only: the card's background stays the view's.
        leaving_ = QPixmap(content_->size() * devicePixelRatio());
        leaving_.setDevicePixelRatio(devicePixelRatio());
        leaving_.fill(Qt::transparent);
        content_->render(&leaving_, QPoint(), QRegion(), QWidget::DrawChildren);
    }
    leavingAt_ = content_->pos();
    auto* contentColumn = content_->layout();
    cow::clear(contentColumn);
    // The old widgets are only scheduled for deletion, so the pointers are cleared before the new
    // branch may leave some of them unset.
    cardButton_ = nullptr;
    text_ = nullptr;
    edit_ = nullptr;
    if (card && !editor) {
        // This is 300 - 16 - 16 = 268, which with the text row's insets of 8 on each side fills
        // the 284 the card's layout leaves.
        const qreal textWidth = cow::kCardWidth - 2 * cow::kCardInset - 2 * cow::kTextInset;
        // The button paints nothing itself; it is the click area behind the text and the hint,
        // both of which let mouse events through to it. Its invalid size hint is replaced by a
        // fixed size once its children are in place.
        auto* button = new cow::PaintedButton([](QPainter&, const QRect&, bool) {}, QSize(), content_);
        button->setObjectName("memoryCard");
        auto* stack = new QVBoxLayout(button);
        stack->setContentsMargins(0, 0, 0, 0);
        stack->setSpacing(0);
        auto* textRow = new QHBoxLayout;
        textRow->setContentsMargins(static_cast<int>(cow::kTextInset), 0, static_cast<int>(cow::kTextInset), 0);
        text_ = new MemoryCardTextView(*card, textWidth, button);
        textRow->addWidget(text_);
        stack->addLayout(textRow);
        auto* hint = new QWidget(button);
        hint->setAttribute(Qt::WA_TransparentForMouseEvents);
        hint->setFixedHeight(28 + 16);
        auto* hintRow = new QHBoxLayout(hint);
        hintRow->setContentsMargins(8, 8, 8, 8);
        hintRow->setSpacing(8);
        auto* pencil = new QLabel(hint);
        pencil->setPixmap(QPixmap::fromImage(
            uicomponents::symbolImage("pencil", 12, cow::color(ui::Color::Label::secondary), devicePixelRatioF())));
        hintRow->addWidget(pencil);
        hintRow->addWidget(cow::label(cow::qt(conversationOnboardingText("conversation_onboarding__click_to_edit").resolved()),
                                      uicomponents::systemFont(13, QFont::Medium), cow::color(ui::Color::Label::secondary), hint));
        hintRow->addStretch(1);
        stack->addWidget(hint);
        button->setFixedSize(stack->sizeHint());
        QObject::connect(button, &QAbstractButton::clicked, this, [this] { model_->presentEditor(); });
        cardButton_ = button;
        contentColumn->addWidget(button);
    } else if (card) {
        auto* holder = new QWidget(content_);
        auto* inset = new QVBoxLayout(holder);
        inset->setContentsMargins(8, 0, 8, 8);
        std::weak_ptr<ui::InteractiveOnboardingModel> weak = model_;
        // The editor's callback holds the model weakly, so saving after the model is gone does
        // nothing.
        edit_ = new MemoryEditView(cow::qt(card->text), [weak](const std::string& text) {
            if (const auto model = weak.lock()) model->confirmCard(text);
        }, holder);
        inset->addWidget(edit_);
        contentColumn->addWidget(holder);
    }
    if (analytics_ && editorOpens) analytics_->track(ui::OnboardingSpotlightAnalytics::MemoryEditorShown{});
    content_->setVisible(card.has_value());
    // The view takes its new size only after the new content is in the layout; the panel's resize,
    // and with it the restored top left corner, follows from this.
    adjustSize();
    // The first content comes with the panel's own fade.
    if (fades) fadeContentIn();
}

void OnboardingMemoryCardView::fadeContentIn() {
    // A refresh during a fade reuses the effect still installed and starts again from 0.
    if (!contentEffect_) {
        contentEffect_ = new QGraphicsOpacityEffect(content_);
        content_->setGraphicsEffect(contentEffect_);
    }
    contentEffect_->setOpacity(0);
    contentFade_.setImmediately(0);
    contentFade_.animateTo(1, uicomponents::Curve::easeInOut(cow::kFade), fadeDriver_->now());
    fadeDriver_->run([this](uicomponents::FrameTicker::Instant now) {
        if (contentEffect_) contentEffect_->setOpacity(contentFade_.value(now));
        if (contentFade_.isAnimating(now)) return true;
        // Settled: drawn directly again.
        content_->setGraphicsEffect(nullptr);
        leaving_ = QPixmap();
        return false;
    });
}

double OnboardingMemoryCardView::contentOpacity() const { return contentEffect_ ? contentEffect_->opacity() : 1.0; }

double OnboardingMemoryCardView::leavingOpacity() const {
    // The complement of the content's fade, read from the same animation. It is 0 when no picture
    // is held or the driver is idle, so paintEvent then draws no old content.
    return leaving_.isNull() || !fadeDriver_->isRunning() ? 0.0 : 1.0 - contentFade_.value(fadeDriver_->now());
}

void OnboardingMemoryCardView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF card = QRectF(rect()).adjusted(cow::kCardMargin, cow::kCardMargin, -cow::kCardMargin, -cow::kCardMargin);
    painter.setPen(Qt::NoPen);
    painter.setBrush(cow::color(ui::Color::Background::elevated));
    painter.drawRoundedRect(card, cow::kCardRadius, cow::kCardRadius);
    painter.setBrush(Qt::NoBrush);
    painter.setPen(QPen(cow::color(ui::Color::Fill::strong), 1));
    // The outline is inset by half its pen and its radius reduced by the same amount, 24 to 23.5,
    // so that it runs parallel to the card's edge.
    painter.drawRoundedRect(card.adjusted(0.5, 0.5, -0.5, -0.5), cow::kCardRadius - 0.5, cow::kCardRadius - 0.5);
    if (const double leaving = leavingOpacity(); leaving > 0) {
        painter.setOpacity(leaving);
        // Children paint after their parent, so the old picture lies over the card's background
        // but under the new content.
        painter.drawPixmap(leavingAt_, leaving_);
    }
}

void OnboardingMemoryCardView::mousePressEvent(QMouseEvent* event) {
    // The background moves the card.
    if (event->button() == Qt::LeftButton) {
        // The window handle is null until a native window exists, hence the check. Buttons accept
        // their own presses, so pressing one does not start a move.
        if (QWindow* handle = window()->windowHandle()) handle->startSystemMove();
    }
    QWidget::mousePressEvent(event);
}

// OnboardingMemoryCardPanel

OnboardingMemoryCardPanel::OnboardingMemoryCardPanel(std::shared_ptr<ui::OnboardingSpotlightAnalyticsProtocol> analytics)
    : analytics_(std::move(analytics)) {}

OnboardingMemoryCardPanel::~OnboardingMemoryCardPanel() {
    // The filters go first, so closing the panel does not send its events back into this object.
    removeObservers();
    if (panel_) {
        uicomponents::orderWindowOut(panel_.get());
        panel_->close();
    }
}

void OnboardingMemoryCardPanel::show(const std::shared_ptr<ui::InteractiveOnboardingModel>& model,
                                     const std::shared_ptr<ws::ManagedWindow>& characterWindow) {
    // A null model is ignored. While a panel exists, the model given is not looked at further: the
    // card stays bound to the one it was built with until hide.
    if (!model) return;
    if (!panel_) {
        makePanel(model);
        const auto& window = panel_->managedWindow();
        if (characterWindow) {
            window->setLevel(characterWindow->level());
            const auto own = window->frame();
            const auto screens = currentScreens();
            const auto origin = memoryCardOrigin(characterWindow->frame(), {own.width, own.height}, screens.layout());
            // The flag keeps the Move event caused by this placement from being recorded as a move
            // by the user; the corner is then stored explicitly below.
            restoring_ = true;
            window->setFrame({origin.x, origin.y, own.width, own.height});
            restoring_ = false;
            topLeft_ = {origin.x, origin.y + own.height};
        }
    }
    uicomponents::orderWindowFront(panel_.get());
    panel_->raise();
    // A panel already at full alpha is only raised, with no second fade.
    if (panel_->managedWindow()->alpha() < 1) panel_->managedWindow()->fade(1, 0, cow::kFade, {});
}

void OnboardingMemoryCardPanel::makePanel(const std::shared_ptr<ui::InteractiveOnboardingModel>& model) {
    model_ = model;
    panel_ = std::make_unique<wm::KeyablePanel>();
    panel_->setObjectName("onboardingMemoryCard");
    // The process's analytics as they stand when the card first shows.
    auto analytics = analytics_ ? analytics_ : std::make_shared<ui::OnboardingSpotlightAnalyticsProvider>();
    view_ = new OnboardingMemoryCardView(model, std::move(analytics));
    wm::overlaypanel::setContent(view_, panel_.get());
    // The panel follows its content's size as the editor opens and closes.
    panel_->layout()->setSizeConstraint(QLayout::SetFixedSize);
    panel_->managedWindow()->setAlpha(0);
    // The filter on the panel serves its moves and resizes; the one on the application is needed
    // because presses and keys go to the widgets inside the panel.
    panel_->installEventFilter(this);
    qApp->installEventFilter(this);
    monitoring_ = true;
}

void OnboardingMemoryCardPanel::rememberTopLeft() {
    if (!panel_ || restoring_) return;
    const auto frame = panel_->managedWindow()->frame();
    // In these coordinates y is the frame's lower edge and grows upwards, so the top edge is y
    // plus height.
    topLeft_ = {frame.x, frame.y + frame.height};
}

void OnboardingMemoryCardPanel::restoreTopLeft() {
    if (!panel_) return;
    const auto& window = panel_->managedWindow();
    const auto frame = window->frame();
    // Growth goes downwards from the kept corner: with a top of 300, a card growing from 200 to
    // 260 high moves from y 100 to y 40.
    const ws::Rect kept{topLeft_.x, topLeft_.y - frame.height, frame.width, frame.height};
    if (kept == frame) return;
    restoring_ = true;
    window->setFrame(kept);
    restoring_ = false;
}

void OnboardingMemoryCardPanel::removeObservers() {
    if (panel_) panel_->removeEventFilter(this);
    // The flag ties each removal to an earlier installation, so a second call, as from the
    // destructor after hide, leaves the application alone.
    if (monitoring_) qApp->removeEventFilter(this);
    monitoring_ = false;
}

bool OnboardingMemoryCardPanel::eventFilter(QObject* watched, QEvent* event) {
    const auto type = event->type();
    if (watched == panel_.get()) {
        if (type == QEvent::Move) rememberTopLeft();
        if (type == QEvent::Resize) restoreTopLeft();
    }
    // Presses and keys inside the card keep it: its automatic hiding stops.
    if ((type == QEvent::MouseButtonPress || type == QEvent::KeyPress) && panel_ && watched->isWidgetType() &&
        static_cast<QWidget*>(watched)->window() == panel_.get()) {
        // Any key counts as engagement, but of the mouse buttons only the left one does. The
        // widget test before the cast is needed because the application filter also sees events of
        // objects that are not widgets.
        if (type != QEvent::MouseButtonPress || static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
            if (const auto model = model_.lock()) model->markCardEngaged();
        }
    }
    // Events are only watched and always passed on, so typing, clicking and dragging work as
    // usual.
    return false;
}

void OnboardingMemoryCardPanel::hide() {
    if (!panel_) return;
    // The filters come off while panel_ still points at the panel; afterwards presses on the
    // fading card no longer mark it as engaged.
    removeObservers();
    QWidget* leaving = panel_.release();
    view_ = nullptr;
    // The window is fetched before the fade starts, and the callback works through the guard
    // alone, so it does nothing if the panel has already been destroyed.
    auto window = static_cast<wm::KeyablePanel*>(leaving)->managedWindow();
    QPointer<QWidget> guard(leaving);
    window->fade(0, 0, cow::kFade, [guard] {
        if (!guard) return;
        uicomponents::orderWindowOut(guard);
        guard->close();
        guard->deleteLater();
    });
}

}  // namespace lumora::conversationonboarding
