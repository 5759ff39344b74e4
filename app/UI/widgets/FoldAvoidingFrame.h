#pragma once

// A readable column: the content is at most `maxWidth` wide, centred in the
// width offered, and the frame itself fills that width. An optional clear
// span (x positions within the offered width) limits the content to the
// span's width, shifted right by its lower bound; a change of span moves the
// content on a spring (response 0.5 s, no overshoot). Nothing sets a span yet.
//
// VerticalBarEdgeKey tells a subtree on which horizontal edge a vertical bar
// stands; nobody sets it yet, so readers see none.

#include <QPointer>
#include <QWidget>

#include <optional>
#include <utility>

#include "UIComponents/Animation.h"
#include "UIComponents/widgets/AnimationDriver.h"

namespace lumora::ui {

enum class HorizontalEdge { leading, trailing };

struct VerticalBarEdgeKey {
    using Value = std::optional<HorizontalEdge>;
    static Value defaultValue() { return std::nullopt; }
};

// Where the content lies in an offered width: x and width.
struct FoldAvoidingPlacement {
    qreal x = 0;
    qreal width = 0;
    bool operator==(const FoldAvoidingPlacement&) const = default;
};
FoldAvoidingPlacement foldAvoidingPlacement(qreal offeredWidth, qreal maxWidth, std::optional<std::pair<qreal, qreal>> clearSpan);

class FoldAvoidingFrame : public QWidget {
public:
    // Takes `content` over.
    FoldAvoidingFrame(qreal maxWidth, QWidget* content, QWidget* parent = nullptr);

    void setClearSpan(std::optional<std::pair<qreal, qreal>> span);
    const std::optional<std::pair<qreal, qreal>>& clearSpan() const noexcept { return clearSpan_; }
    QWidget* content() const { return content_; }
    qreal maxWidth() const noexcept { return maxWidth_; }

    QSize sizeHint() const override;
    bool hasHeightForWidth() const override;
    int heightForWidth(int width) const override;

protected:
    void resizeEvent(QResizeEvent* event) override;

private:
    void place();
    qreal maxWidth_;
    QPointer<QWidget> content_;
    std::optional<std::pair<qreal, qreal>> clearSpan_;
    uicomponents::AnimatedValue x_;
    uicomponents::AnimatedValue width_;
    uicomponents::AnimationDriver driver_{this};
};

}  // namespace lumora::ui
