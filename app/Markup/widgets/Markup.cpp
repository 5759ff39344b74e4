/*
 * Shows markup text by keeping content, theme and animation in this widget and handing derived
 * values to a child surface, which does the painting. Content and theme changes go through
 * restyle(); the animation goes through refreshAnimation(), which also runs on show, on paint and
 * on some state changes, so that the surface follows conditions outside this class. Clicked links
 * travel the other way, from the surface into openLink().
 */
#include "Markup/widgets/Markup.h"

#include <QEvent>
#include <QResizeEvent>

#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "Core/App/LinkOpener.h"
#include "FernhollowLogger/Logger.h"
#include "FernhollowLogger/UntrustedText.h"
#include "Foundation/URLComponents.h"
#include "Markup/widgets/MarkupSurface.h"
#include "UIComponents/widgets/Environment.h"

namespace lumora::markup {
namespace markup_view {

const fernhollowlogger::Logger& log() {
    static const fernhollowlogger::Logger logger("Markup");
    return logger;
}

// The scheme alone: the rest of a link may carry tokens.
std::string schemeOf(const std::string& url) {
    // Text that does not parse and a link without a scheme both end up as "(none)".
    const auto components = platform::URLComponents::parse(url);
    return components && components->scheme() ? *components->scheme() : std::string("(none)");
}

}  // namespace markup_view

// The surface is a child of this widget, so Qt deletes it along with the widget and the callback
// may hold `this`. Layouts ask for heightForWidth() only if the size policy says so, hence the
// flag.
Markup::Markup(QWidget* parent) : QWidget(parent), surface_(new MarkupSurface(this)) {
    QSizePolicy policy(QSizePolicy::Preferred, QSizePolicy::Preferred);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    surface_->setLinkActivated([this](const std::string& url) { openLink(url); });
    surface_->setForeground(palette().color(QPalette::WindowText));
    restyle();
}

// The delegated constructor has already created the surface and styled it with empty content, so
// styling runs again once the real values are in place.
Markup::Markup(const markupparser::AttributedText& content, Animation animation, const markupstyles::Theme& theme,
               QWidget* parent)
    : Markup(parent) {
    content_ = content;
    animation_ = animation;
    presentation_ = ThemePresentation(theme);
    restyle();
    refreshAnimation();
}

void Markup::setContent(const markupparser::AttributedText& content) {
    if (content == content_) return;
    content_ = content;
    restyle();
}

// Stores the requested animation unchanged; what the surface gets is worked out afresh each time,
// so the request survives a spell of reduced motion.
void Markup::setAnimation(Animation animation) {
    animation_ = animation;
    refreshAnimation();
}

void Markup::setTheme(const markupstyles::Theme& theme) {
    // Compares the derived presentations, so a different theme that yields the same styles causes
    // no restyling.
    ThemePresentation presentation(theme);
    if (presentation == presentation_) return;
    presentation_ = std::move(presentation);
    restyle();
}

void Markup::setBaseFont(const QFont& font) {
    surface_->setBaseFont(font);
    // The size hints come from the surface, so the parent layout has to be told to ask for them
    // again.
    updateGeometry();
}

void Markup::setForeground(const QColor& color) { surface_->setForeground(color); }

void Markup::setLineLimit(int lines) {
    surface_->setLineLimit(lines);
    updateGeometry();
}

// May be null; clicks are then logged and dropped.
void Markup::setLinkOpener(std::shared_ptr<core::LinkOpening> opener) { opener_ = std::move(opener); }

// Everything derived from content and theme is renewed here together, so the surface does not keep
// styling from an older theme. The plain characters become the accessible name of both widgets,
// because text painted by hand is otherwise invisible to screen readers.
void Markup::restyle() {
    styling_ = TextStyling::make(content_, presentation_);
    surface_->setTheme(presentation_);
    surface_->setContent(styling_);
    const QString plain = QString::fromStdString(content_.characters());
    setAccessibleName(plain);
    surface_->setAccessibleName(plain);
    updateGeometry();
}

// Reduced motion and a disabled widget each override the requested animation without changing it.
Animation Markup::effectiveAnimation() const {
    if (animation_.isDisabled()) return animation_;
    if (uicomponents::environmentValue<uicomponents::ReduceMotionKey>(this)) return Animation::disabled();
    if (!isEnabled()) return Animation::disabled();
    return animation_;
}

void Markup::refreshAnimation() { surface_->setAnimation(effectiveAnimation()); }

void Markup::changeEvent(QEvent* event) {
    // A new parent can change the environment value looked up for this widget, so it counts like a
    // change of the enabled state.
    if (event->type() == QEvent::EnabledChange || event->type() == QEvent::ParentChange) refreshAnimation();
    // A color given to setForeground() therefore lasts until the next palette change.
    if (event->type() == QEvent::PaletteChange) surface_->setForeground(palette().color(QPalette::WindowText));
    QWidget::changeEvent(event);
}

void Markup::showEvent(QShowEvent* event) {
    refreshAnimation();
    QWidget::showEvent(event);
}

void Markup::paintEvent(QPaintEvent*) {
    // The desktop's reduced-motion setting repaints the window when it
    // changes; the surface draws everything itself.
    refreshAnimation();
}

void Markup::resizeEvent(QResizeEvent* event) {
    // No layout manages the surface, so it is fitted to the widget by hand.
    surface_->setGeometry(rect());
    QWidget::resizeEvent(event);
}

int Markup::heightForWidth(int width) const { return surface_->heightForWidth(width); }
QSize Markup::sizeHint() const { return surface_->sizeHint(); }
QSize Markup::minimumSizeHint() const { return surface_->minimumSizeHint(); }

// The check on the link comes before the opener is looked at, so a refused link is reported as
// refused even when no opener is set.
void Markup::openLink(const std::string& url) {
    if (!core::LinkOpener::isAllowed(url)) {
        markup_view::log().warning([scheme = markup_view::schemeOf(url)] {
            return "Refused a link of scheme \"" + fernhollowlogger::untrusted(scheme) + "\"";
        });
        return;
    }
    if (!opener_) {
        markup_view::log().warning([] { return std::string("No link opener for a clicked link"); });
        return;
    }
    // The task gets its own copies of the opener pointer and the link, so it needs neither this
    // widget nor the caller's string while it waits.
    concurrencykit::spawn(concurrencykit::mainExecutor(), [opener = opener_, url]() -> concurrencykit::Task<void> {
        try {
            co_await opener->open(url);
        } catch (const core::LinkOpenError&) {
            markup_view::log().warning([] { return std::string("The desktop did not open a clicked link"); });
        }
    });
}

}  // namespace lumora::markup
