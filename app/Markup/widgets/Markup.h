#pragma once

// The view through which the application shows markup text: it resolves the
// theme once per change of content or theme, styles the text, seeds the
// hand-drawn marks and shows the result in a MarkupSurface that fills it.
// The draw-in is off when the setting says so, when the desktop asks for
// reduced motion, or while the view is disabled. The owner sets the base
// font, the text colour and a line limit; a limited text ends in "…".
// Link runs open through the owner's LinkOpening, and only links that may
// leave the application (https with a host, the messenger's) reach it.

#include <memory>
#include <string>

#include <QWidget>

#include "Markup/AnimationPlayer.h"
#include "Markup/TextStyling.h"
#include "MarkupParser/AttributedText.h"
#include "MarkupStyles/Theme.h"

namespace lumora::core {
class LinkOpening;
}

namespace lumora::markup {

class MarkupSurface;

class Markup : public QWidget {
public:
    explicit Markup(QWidget* parent = nullptr);
    Markup(const markupparser::AttributedText& content, Animation animation, const markupstyles::Theme& theme,
           QWidget* parent = nullptr);

    void setContent(const markupparser::AttributedText& content);
    void setAnimation(Animation animation);
    // Only the theme's presentation is kept.
    void setTheme(const markupstyles::Theme& theme);
    void setBaseFont(const QFont& font);
    void setForeground(const QColor& color);
    // At most this many lines (0: no limit).
    void setLineLimit(int lines);
    void setLinkOpener(std::shared_ptr<core::LinkOpening> opener);

    const TextStyling& styling() const noexcept { return styling_; }
    const ThemePresentation& presentation() const noexcept { return presentation_; }
    const Animation& animation() const noexcept { return animation_; }
    // Disabled when the setting, reduced motion or the disabled state say so.
    Animation effectiveAnimation() const;
    MarkupSurface* surface() const noexcept { return surface_; }

    // Refuses links that may not leave the application (the log names only
    // their scheme); hands the rest to the opener.
    void openLink(const std::string& url);

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void changeEvent(QEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;

private:
    void restyle();
    void refreshAnimation();

    markupparser::AttributedText content_;
    Animation animation_ = Animation::disabled();
    ThemePresentation presentation_;
    TextStyling styling_;
    std::shared_ptr<core::LinkOpening> opener_;
    MarkupSurface* surface_;
};

}  // namespace lumora::markup
