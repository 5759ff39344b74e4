/*
 * Builds the shared pieces of the first-run screens from plain Qt layouts and labels. A step hands
 * its parts to the layout class, which frames header, content and footer; header, caption and hint
 * create their text labels through the helper at the top, so text is styled in one place.
 * Localized text is resolved when a widget is built and then kept as a plain string. The action
 * button paints itself instead, and a timer that runs only while loading drives its spinner
 * through repaints.
 */
#include "Onboarding/widgets/OnboardingChrome.h"

#include <QFontMetricsF>
#include <QPixmap>

#include <algorithm>
#include <cmath>
#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QTimer>
#include <QVBoxLayout>

#include "MarkupParser/InlineMarkdown.h"
#include "Onboarding/OnboardingStrings.h"
#include "UI/Palette.h"
#include "UI/widgets/Colors.h"
#include "UI/widgets/FocusRing.h"
#include "UIComponents/widgets/Shapes.h"
#include "UIComponents/widgets/SymbolSet.h"
#include "UIComponents/widgets/SystemFont.h"

namespace lumora::onboarding {

namespace onboardingchrome {

// Left and right inset of the header and footer, and also the gap below the footer. The content
// slot gets no inset and runs edge to edge.
constexpr int sideInset = 40;
constexpr int defaultSpacing = 8;
// The exact size hint of a button that does not expand, and the smallest width of one that does.
constexpr QSize buttonSize{96, 36};

// PlainText keeps QLabel from detecting rich text, so a character such as < in a translation is
// shown as it stands. The colour goes into the WindowText role, which QLabel draws its text with.
QLabel* label(const QString& text, const QFont& font, const ui::Rgba& color, QWidget* parent) {
    auto* result = new QLabel(parent);
    result->setTextFormat(Qt::PlainText);
    result->setText(text);
    result->setFont(font);
    QPalette palette = result->palette();
    palette.setColor(QPalette::WindowText, ui::qColor(color));
    result->setPalette(palette);
    return result;
}

QString text(const core::LocalizedText& localized) { return QString::fromStdString(localized.resolved()); }

}  // namespace onboardingchrome

OnboardingStepLayout::OnboardingStepLayout(QWidget* header, QWidget* content, QWidget* footer, QWidget* parent)
    : QWidget(parent) {
    using namespace onboardingchrome;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(0);
    if (header) {
        auto* inset = new QHBoxLayout;
        inset->setContentsMargins(sideInset, 0, sideInset, 0);
        inset->addWidget(header);
        column->addLayout(inset);
        column->addSpacing(defaultSpacing);
    }
    // Stretch 1 against the 0 of header and footer gives the content the spare height. Without
    // content an empty stretch takes it, so the footer still sits at the bottom.
    if (content) column->addWidget(content, 1);
    else column->addStretch(1);
    if (footer) {
        column->addSpacing(defaultSpacing);
        auto* inset = new QHBoxLayout;
        inset->setContentsMargins(sideInset, 0, sideInset, sideInset);
        inset->addWidget(footer);
        column->addLayout(inset);
    }
}

OnboardingStepHeader::OnboardingStepHeader(std::optional<core::LocalizedText> stepLabel,
                                           std::optional<core::LocalizedText> title, QWidget* parent)
    : QWidget(parent) {
    using namespace onboardingchrome;
    auto* column = new QVBoxLayout(this);
    column->setContentsMargins(0, 0, 0, 0);
    column->setSpacing(8);
    column->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    // A missing text adds no label and therefore no spacing: a header with only a title starts
    // right at the top.
    if (stepLabel) {
        column->addWidget(label(text(*stepLabel), uicomponents::tracked(uicomponents::systemFont(13), 0.4),
                                ui::Color::Label::tertiary, this));
    }
    if (title) {
        auto* titleLabel = label(text(*title), uicomponents::systemFont(40, QFont::Bold), ui::Color::Label::primary, this);
        titleLabel->setWordWrap(true);
        column->addWidget(titleLabel);
    }
}

OnboardingFooterBar::OnboardingFooterBar(QWidget* leading, QWidget* action, QWidget* parent) : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(16);
    if (leading) row->addWidget(leading, 0, Qt::AlignVCenter);
    // Added even when `leading` is null, so that a lone action still ends up against the trailing
    // edge.
    row->addStretch(1);
    if (action) row->addWidget(action, 0, Qt::AlignVCenter);
}

OnboardingFooterCaption::OnboardingFooterCaption(std::optional<core::LocalizedText> caption, QWidget* parent)
    : QWidget(parent) {
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    // text_ stays null on this path, which is what setCaption tests before it writes. The explicit
    // hide also holds when the parent is shown later.
    if (!caption) {
        setVisible(false);
        return;
    }
    text_ = onboardingchrome::label(onboardingchrome::text(*caption), uicomponents::systemFont(11),
                                    ui::Color::Label::tertiary, this);
    row->addWidget(text_);
}

void OnboardingFooterCaption::setCaption(const core::LocalizedText& caption) {
    if (text_) text_->setText(onboardingchrome::text(caption));
}

OnboardingActionButton::OnboardingActionButton(core::LocalizedText title, bool expandsToFitTitle, bool isLoading,
                                               std::function<void()> action, QWidget* parent)
    : QAbstractButton(parent), title_(std::move(title)), expandsToFitTitle_(expandsToFitTitle), spin_(new QTimer(this)) {
    setFont(uicomponents::systemFont(14, QFont::DemiBold));
    setText(onboardingchrome::text(title_));
    setAccessibleName(text());
    setCursor(Qt::PointingHandCursor);
    ui::setFocusRingRadius(this, -1);
    setSizePolicy(expandsToFitTitle_ ? QSizePolicy::Minimum : QSizePolicy::Fixed, QSizePolicy::Fixed);
    // One spoke every 80 ms and twelve spokes to a turn: a full circle takes 960 ms.
    spin_->setInterval(80);
    connect(spin_, &QTimer::timeout, this, [this] {
        spinStep_ = (spinStep_ + 1) % 12;
        update();
    });
    if (action) connect(this, &QAbstractButton::clicked, this, [action = std::move(action)] { action(); });
    // Goes through the setter so that a button created in the loading state also starts its timer
    // and gets its description.
    setLoading(isLoading);
}

// The flag is set first because accessibleValue reads it. The button stays enabled, so clicks
// still reach the action. spinStep_ is not reset: a later load goes on from the spoke where the
// last one stopped.
void OnboardingActionButton::setLoading(bool loading) {
    isLoading_ = loading;
    setAccessibleDescription(accessibleValue());
    if (loading) spin_->start();
    else spin_->stop();
    update();
}

QString OnboardingActionButton::accessibleValue() const {
    return isLoading_ ? onboardingchrome::text(onboardingText("onboarding__loading")) : QString();
}

QSize OnboardingActionButton::sizeHint() const {
    using onboardingchrome::buttonSize;
    if (!expandsToFitTitle_) return buttonSize;
    // Rounded up so the last glyph is not cut, plus 16 px on each side of the centred title. An
    // advance of 100.5 gives 101 + 32 = 133; one of 50 gives 82, which is raised to the minimum of
    // 96.
    const int width = static_cast<int>(std::ceil(QFontMetricsF(font()).horizontalAdvance(text()))) + 32;
    return {std::max(buttonSize.width(), width), buttonSize.height()};
}

// Only the painted capsule reacts: a press in a corner of the widget's rectangle, outside the
// rounded ends, does not count as a press on the button.
bool OnboardingActionButton::hitButton(const QPoint& position) const {
    return uicomponents::capsule(QRectF(rect())).contains(position);
}

void OnboardingActionButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF bounds(rect());
    painter.fillPath(uicomponents::capsule(bounds), ui::qColor(ui::Color::Label::primary));
    const QColor ink = ui::qColor(ui::Color::Background::base);
    if (isLoading_) {
        // A small indeterminate spinner: twelve spokes, the leading one darkest.
        painter.translate(bounds.center());
        for (int spoke = 0; spoke < 12; ++spoke) {
            QColor color = ink;
            // Opacity climbs from 0.25 to 1 around the circle. At step 0 spoke 0 has 0.25 and
            // spoke 11 has 1; at step 1 spoke 0 has 1, so the strongest spoke moves on by one.
            // Adding 12 keeps the remainder from going negative: spoke 0 at step 11 gives 1, not
            // -11.
            color.setAlphaF(0.25 + 0.75 * ((spoke - spinStep_ + 12) % 12) / 11.0);
            painter.setPen(QPen(color, 1.8, Qt::SolidLine, Qt::RoundCap));
            painter.save();
            painter.rotate(30.0 * spoke);
            painter.drawLine(QPointF(0, -4), QPointF(0, -7.5));
            painter.restore();
        }
        // The title is left out while loading, but sizeHint still measures it, so the button keeps
        // its width when the state changes.
        return;
    }
    painter.setFont(font());
    painter.setPen(ink);
    painter.drawText(bounds, Qt::AlignCenter, text());
}

OnboardingPressEnterHint::OnboardingPressEnterHint(QWidget* parent) : QWidget(parent) {
    using namespace onboardingchrome;
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(0, 0, 0, 0);
    row->setSpacing(4);
    auto* runs = new QHBoxLayout;
    runs->setContentsMargins(0, 0, 0, 0);
    runs->setSpacing(0);
    const auto source = onboarding__hotkeys__press_enter("Enter").resolved();
    markupparser::AttributedText styled;
    // A translation whose markup does not parse is shown unstyled, as one run with its marks
    // visible, rather than letting the exception leave the constructor.
    try {
        styled = markupparser::parseInlineMarkdown(source);
    } catch (const markupparser::InlineMarkdownError&) {
        styled = markupparser::AttributedText(source);
    }
    // One label per run, since each has its own font and colour. `runs` has no spacing, so the
    // labels read as one sentence; the 4 px of `row` fall only before the symbol.
    for (const auto& run : styled.runs()) {
        const bool strong = run.attributes.has(markupparser::InlineIntent::strong);
        runs->addWidget(label(QString::fromUtf8(styled.text(run).data(), static_cast<qsizetype>(styled.text(run).size())),
                              uicomponents::systemFont(15, strong ? QFont::DemiBold : QFont::Normal),
                              strong ? ui::Color::Label::primary : ui::Color::Label::secondary, this));
    }
    row->addLayout(runs);
    auto* symbol = new QLabel(this);
    // Drawn once, for the pixel ratio the widget has at construction.
    symbol->setPixmap(QPixmap::fromImage(
        uicomponents::symbolImage("arrow.turn.down.left", 15, ui::qColor(ui::Color::Label::primary), devicePixelRatioF())));
    row->addWidget(symbol);
}

}  // namespace lumora::onboarding
