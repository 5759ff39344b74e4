#pragma once

// The kit's notice strip and its pieces: Banner (a rounded strip with an
// optional leading view, a headline, an optional message and a trailing
// view, in a standard or compact look), the white capsule action button, the
// small round dismiss button and the default background (the seasonal
// theme banner is UI/Seasonal/ThemeBanner.h).

#include <QColor>
#include <QStringList>
#include <QWidget>

#include <functional>
#include <optional>

#include "CoreBase/StringTable.h"
#include "UI/BannerMetrics.h"
#include "UI/widgets/Buttons.h"

namespace lumora::ui {

class Banner : public QWidget {
public:
    // `leading` and `trailing` may be null; the banner takes them over.
    Banner(core::LocalizedText headline, std::optional<core::LocalizedText> message, BannerStyle style, QWidget* leading,
           QWidget* trailing, QWidget* parent = nullptr);

    BannerStyle style() const noexcept { return style_; }
    void setTexts(core::LocalizedText headline, std::optional<core::LocalizedText> message);

    // The lines as they are drawn at the banner's width, the last one cut
    // with an ellipsis when a text needs more lines than the banner allows.
    QStringList shownHeadline() const;
    QStringList shownMessage() const;

    // The shape S: a rounded rectangle of radius minHeight / 2.
    QPainterPath shape() const;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    struct Layout;
    Layout layoutFor(int width) const;
    core::LocalizedText headline_;
    std::optional<core::LocalizedText> message_;
    BannerStyle style_;
    QWidget* leading_;
    QWidget* trailing_;
};

// A dark word on a white pill.
class BannerActionButton : public uicomponents::ShapedButton {
public:
    BannerActionButton(core::LocalizedText title, std::function<void()> action, QWidget* parent = nullptr);
    QSize sizeHint() const override;
    QPainterPath hitShape() const override;

protected:
    // A pill of a fixed height (none: the text's height and padding) with its word in `textColor`.
    BannerActionButton(core::LocalizedText title, std::function<void()> action, QColor textColor,
                       std::optional<int> height, QWidget* parent);
    void paintEvent(QPaintEvent* event) override;

private:
    core::LocalizedText title_;
    std::function<void()> action_;
    QColor textColor_;
    std::optional<int> height_;
};

// The round dismiss button that screens float over a banner's corner, or null
// when not shown. Callers place its top-left at the corner plus
// `bannerDismissButtonOffset` (2 px left and up).
BlurButton* bannerDismissButton(bool isShown, std::function<void()> action, QWidget* parent);
inline constexpr QPoint bannerDismissButtonOffset{-2, -2};

// A transparent backdrop filling all the space offered, with `content` over it, centred.
class DefaultBackground : public QWidget {
public:
    explicit DefaultBackground(QWidget* content, QWidget* parent = nullptr);
};

}  // namespace lumora::ui
