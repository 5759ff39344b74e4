#pragma once

// The consent screen: title, the scrolling consent text that links to the
// privacy policy, and a footer with the acknowledgement and Continue.

#include <QColor>
#include <QLabel>
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "Analytics/ScreenTrackingModifier.h"

class QScrollArea;

namespace lumora::core {
class LinkOpening;
}

namespace lumora::onboarding {

class OnboardingActionButton;

// Rich text made of escaped runs of `text`: the first occurrence of
// `linkText` links to `url` with a single underline in `linkColor` (the
// anchor's colour is fixed when the markup is read, so it is written here);
// without one the text stays plain. Nothing in `text` is read as markup.
QString linkedTextMarkup(const std::string& text, const std::string& linkText, const std::string& url,
                         const QColor& linkColor);

// The same for several links, each at its own first occurrence; a link whose
// text is missing, or overlaps an earlier link, is left out.
struct TextLink {
    std::string text;
    std::string url;
};
QString linkedTextMarkup(const std::string& text, const std::vector<TextLink>& links, const QColor& linkColor);

// A text with links (linkedTextMarkup) that the keyboard reaches: Tab puts
// the focus on its first link at once (Shift+Tab on its last), never on the
// whole text, so the focus ring shows which link Return opens.
class LinkedTextLabel : public QLabel {
public:
    using QLabel::QLabel;

protected:
    void focusInEvent(QFocusEvent* event) override;
};

// Opens a link of an onboarding text through `opener` (nothing without
// one); a refusal is logged, never shown.
void openOnboardingLink(std::shared_ptr<core::LinkOpening> opener, std::string url);

class AIConsentView : public QWidget {
public:
    AIConsentView(std::function<void()> onContinue, std::shared_ptr<core::LinkOpening> opener, std::string privacyURL,
                  QWidget* parent = nullptr);

    QLabel* consentText() const noexcept { return consentText_; }
    QScrollArea* scrollArea() const noexcept { return scroll_; }
    OnboardingActionButton* continueButton() const noexcept { return continue_; }
    const analytics::ScreenTrackingModifier& tracking() const noexcept { return tracking_; }

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    QLabel* consentText_;
    QScrollArea* scroll_;
    OnboardingActionButton* continue_;
    analytics::ScreenTrackingModifier tracking_;
};

}  // namespace lumora::onboarding
