/*
 * Turns plain text and a list of links into rich text, and builds a consent screen around such a
 * text. The constructor looks for the privacy policy's name inside the resolved consent text,
 * makes it a link, and places the label in a scroll area between header and footer. An activated
 * link goes from the label through openOnboardingLink to a coroutine on the main executor, which
 * calls the opener and logs a warning if that throws. Show and hide events are passed on to the
 * screen tracking.
 */
#include "Onboarding/widgets/AIConsentView.h"

#include <algorithm>

#include <QFocusEvent>
#include <QScrollArea>
#include <QVBoxLayout>

#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "Core/Analytics/AnalyticsScreens.h"
#include "Core/App/LinkOpener.h"
#include "FernhollowLogger/Logger.h"
#include "FernhollowLogger/UntrustedText.h"
#include "Onboarding/OnboardingStrings.h"
#include "Onboarding/widgets/OnboardingChrome.h"
#include "UI/Palette.h"
#include "UI/widgets/Colors.h"
#include "UIComponents/widgets/SystemFont.h"

namespace lumora::onboarding {

namespace aiconsentview {

// Line breaks are replaced after the escaping; the other way round, the inserted break tags would
// be escaped too and appear as text.
QString escaped(std::string_view text) {
    return QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())).toHtmlEscaped().replace('\n', "<br>");
}

// Takes its arguments by value because the coroutine can outlive the call that started it, and
// references to the caller's variables would then dangle. Exceptions not derived from
// std::exception are not caught here.
concurrencykit::Task<void> open(std::shared_ptr<core::LinkOpening> opener, std::string url) {
    try {
        co_await opener->open(std::move(url));
    } catch (const std::exception& error) {
        const std::string reason = error.what();
        fernhollowlogger::Logger("onboarding").warning([&] { return "link not opened: " + fernhollowlogger::untrusted(reason); });
    }
}

}  // namespace aiconsentview

QString linkedTextMarkup(const std::string& text, const std::string& linkText, const std::string& url,
                         const QColor& linkColor) {
    return linkedTextMarkup(text, std::vector<TextLink>{{linkText, url}}, linkColor);
}

// Links claim their place in list order and are then written in text order. For "Read the Terms
// and Privacy" with the links Privacy and Terms, the places found are 19 and 9; sorted, the output
// is "Read the ", the Terms link, " and ", the Privacy link and an empty rest.
QString linkedTextMarkup(const std::string& text, const std::vector<TextLink>& links, const QColor& linkColor) {
    using aiconsentview::escaped;
    struct Placed {
        std::size_t at;
        const TextLink* link;
    };
    std::vector<Placed> placed;
    for (const TextLink& link : links) {
        // Searching for an empty string would succeed at 0 and yield a link with nothing to click,
        // so it is treated as not found.
        const auto found = link.text.empty() ? std::string::npos : text.find(link.text);
        if (found == std::string::npos) continue;
        // Compares half-open ranges, so touching links are both kept: one at 5 with length 4 ends
        // at 9, and another starting at 9 does not overlap it. A rejected link is not searched for
        // again further on.
        const bool overlaps = std::any_of(placed.begin(), placed.end(), [&](const Placed& other) {
            return found < other.at + other.link->text.size() && other.at < found + link.text.size();
        });
        if (!overlaps) placed.push_back({found, &link});
    }
    // The loop below needs ascending positions: with a later link first, `p.at - done` would wrap
    // around, being unsigned.
    std::sort(placed.begin(), placed.end(), [](const Placed& a, const Placed& b) { return a.at < b.at; });
    const std::string_view whole(text);
    QString markup;
    std::size_t done = 0;
    for (const Placed& p : placed) {
        markup += escaped(whole.substr(done, p.at - done)) + "<a href=\"" + escaped(p.link->url) + "\" style=\"color: " +
                  linkColor.name(QColor::HexArgb) + "; text-decoration: underline;\">" + escaped(p.link->text) + "</a>";
        done = p.at + p.link->text.size();
    }
    // Covers the tail, or the whole text when no link was placed. `done` is at most the text's
    // size, where substr gives an empty view and does not throw.
    return markup + escaped(whole.substr(done));
}

void LinkedTextLabel::focusInEvent(QFocusEvent* event) {
    QLabel::focusInEvent(event);
    // A selection is taken to mean that a link is already current, and then no further step is
    // made. Other focus reasons, such as a mouse click, change nothing here.
    const bool forward = event->reason() == Qt::TabFocusReason;
    // The label's own step from link to link; from no link, the first (or the last).
    if (!hasSelectedText() && (forward || event->reason() == Qt::BacktabFocusReason)) focusNextPrevChild(forward);
}

void openOnboardingLink(std::shared_ptr<core::LinkOpening> opener, std::string url) {
    if (opener) concurrencykit::spawn(concurrencykit::mainExecutor(), aiconsentview::open(std::move(opener), std::move(url)));
}

AIConsentView::AIConsentView(std::function<void()> onContinue, std::shared_ptr<core::LinkOpening> opener,
                             std::string privacyURL, QWidget* parent)
    : QWidget(parent), tracking_(core::AnalyticsScreens::aiConsent) {
    auto* header = new OnboardingStepHeader(std::nullopt, onboardingText("onboarding__ai_consent__title"));
    header->setContentsMargins(0, 72, 0, 20);

    // The name is resolved once and used both to fill the sentence and to find it again, so the
    // two spellings match.
    const auto privacy = onboardingText("onboarding__sign_in__privacy_policy").resolved();
    const auto content = onboarding__ai_consent__content(privacy).resolved();
    consentText_ = new LinkedTextLabel;
    consentText_->setTextFormat(Qt::RichText);
    consentText_->setText(linkedTextMarkup(content, privacy, privacyURL, ui::qColor(ui::Color::Label::secondary)));
    consentText_->setWordWrap(true);
    consentText_->setAlignment(Qt::AlignLeft | Qt::AlignTop);
    consentText_->setFont(uicomponents::systemFont(15));
    consentText_->setTextInteractionFlags(Qt::LinksAccessibleByMouse | Qt::LinksAccessibleByKeyboard);
    // If this were on, QLabel would open links itself and not emit linkActivated, bypassing
    // `opener`.
    consentText_->setOpenExternalLinks(false);
    QPalette palette = consentText_->palette();
    palette.setColor(QPalette::WindowText, ui::qColor(ui::Color::Label::secondary));
    consentText_->setPalette(palette);
    QObject::connect(consentText_, &QLabel::linkActivated, consentText_,
                     [opener](const QString& link) { openOnboardingLink(opener, link.toStdString()); });

    auto* holder = new QWidget;
    holder->setAutoFillBackground(false);
    auto* holderColumn = new QVBoxLayout(holder);
    holderColumn->setContentsMargins(40, 0, 40, 20);
    holderColumn->addWidget(consentText_);
    holderColumn->addStretch(1);
    scroll_ = new QScrollArea;
    scroll_->setWidget(holder);
    // Repeated on purpose: QScrollArea::setWidget switches the widget's background filling back
    // on.
    holder->setAutoFillBackground(false);
    // Lets the holder follow the viewport's width so that the text wraps anew. With the horizontal
    // bar off, a wider holder would be cut off out of reach.
    scroll_->setWidgetResizable(true);
    scroll_->setFrameShape(QFrame::NoFrame);
    scroll_->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    scroll_->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Only the window draws a background: the area, its viewport and the holder stay clear.
    scroll_->setAutoFillBackground(false);
    scroll_->viewport()->setAutoFillBackground(false);

    continue_ = new OnboardingActionButton(onboardingText("onboarding__continue"), false, false, std::move(onContinue));
    auto* footer = new OnboardingFooterBar(
        new OnboardingFooterCaption(onboardingText("onboarding__ai_consent__acknowledgement")), continue_);
    footer->setContentsMargins(0, 20, 0, 0);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->addWidget(new OnboardingStepLayout(header, scroll_, footer));
}

void AIConsentView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    tracking_.viewDidAppear();
}

void AIConsentView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    tracking_.viewDidDisappear();
}

}  // namespace lumora::onboarding
