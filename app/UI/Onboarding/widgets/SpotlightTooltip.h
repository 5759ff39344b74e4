#pragma once

// The small dark tooltip of a spotlight: the title and, when there is one,
// the subtitle line behind its icon. The side menu shows it beside the
// control it points at.

#include <QImage>
#include <QWidget>

#include <optional>

#include "UI/Onboarding/Spotlight.h"

namespace lumora::ui {

class SpotlightTooltip : public QWidget {
public:
    // `width` includes the insets; none takes the natural width.
    SpotlightTooltip(SpotlightRequest request, std::optional<qreal> width, bool hasShadow, QWidget* parent = nullptr);

    const SpotlightRequest& request() const noexcept { return request_; }
    void setRequest(SpotlightRequest request);
    bool hasShadow() const noexcept { return hasShadow_; }
    // The dark card inside the widget (the rest is room for the shadow).
    QRectF cardRect() const;
    // Whether the second line is drawn: only with a subtitle.
    bool showsSubtitle() const noexcept { return request_.subtitle.has_value(); }
    bool showsSubtitleIcon() const noexcept { return showsSubtitle() && request_.subtitleSystemImage.has_value(); }

    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return sizeHint(); }

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    qreal cardWidth() const;
    qreal titleHeight(qreal textWidth) const;
    qreal cardHeight() const;
    qreal margin() const;
    void refresh();

    SpotlightRequest request_;
    std::optional<qreal> width_;
    bool hasShadow_;
};

}  // namespace lumora::ui
