#pragma once

// The widget that shows styled markup text and runs the draw-in of its marks.
// Its lifetime is the draw-in's: the accepted frame, whether one was
// received, the player and the renderer's continuation live as long as the
// widget, whatever its owner sets. While shown, a task takes the frames the
// renderer sends from each paint; only a frame that does not match the
// accepted one changes state, so painting never feeds back on itself. The
// task starts when the widget is shown, stops when it is hidden or destroyed,
// and starts again when the animation turns on or off.

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include <QColor>
#include <QFont>
#include <QWidget>

#include "ConcurrencyKit/Clock.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "Markup/AnimationPlayer.h"
#include "Markup/TextStyling.h"
#include "Markup/widgets/ComposableTextRenderer.h"
#include "Markup/widgets/StyledLayout.h"

class QTextLayout;

namespace lumora::markup {

// Styled text laid out in lines of one width, at most `lineLimit` of them
// (0: all), the last one cut with "…" when the text goes on.
struct LaidOutText {
    StyledText shown;  // what the lines hold, the ellipsis included
    std::shared_ptr<QTextLayout> layout;
    double height = 0;
};
LaidOutText layOutText(const StyledText& styled, const QFont& font, double width, int lineLimit);

class MarkupSurface : public QWidget {
public:
    explicit MarkupSurface(QWidget* parent = nullptr);
    ~MarkupSurface() override;

    void setContent(TextStyling content);
    void setTheme(ThemePresentation theme);
    // The effective animation: turning it on or off restarts the task.
    void setAnimation(Animation animation);
    void setBaseFont(const QFont& font);
    // The colour of text whose runs set none.
    void setForeground(const QColor& color);
    // At most this many lines (0: no limit).
    void setLineLimit(int lines);
    // The clock the draw-in's waits and ticks run on; the spawning task's
    // (outside a task, the system clock) when null.
    void setClock(std::shared_ptr<concurrencykit::Clock> clock);
    // Told the link of a link run clicked with the primary button.
    void setLinkActivated(std::function<void(const std::string&)> handler);

    const TextStyling& content() const noexcept { return content_; }
    const Animation& animation() const noexcept { return animation_; }
    int lineLimit() const noexcept { return lineLimit_; }
    // The characters shown at the current width, elided when limited.
    QString shownText() const;
    // The link under `position` (widget coordinates), or none.
    std::optional<std::string> linkAt(QPointF position) const;

    const AnimationPlayer& player() const noexcept;
    // The empty frame until one was received.
    const DrawingFrame& acceptedFrame() const noexcept;
    bool receivedFrame() const noexcept;
    bool isTaskRunning() const noexcept { return task_.valid(); }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override;

    struct State;

protected:
    void paintEvent(QPaintEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    void leaveEvent(QEvent* event) override;

private:
    void contentChanged();
    void startTask();
    void stopTask();
    const LaidOutText& laidOut(int textWidth) const;
    int textWidthFor(int width) const;

    TextStyling content_;
    ThemePresentation theme_;
    Animation animation_ = Animation::disabled();
    QFont baseFont_;
    QColor foreground_ = Qt::black;
    int lineLimit_ = 0;
    StyledText styled_;
    std::shared_ptr<concurrencykit::Clock> clock_;
    std::function<void(const std::string&)> linkActivated_;
    std::optional<std::string> pressedLink_;

    std::shared_ptr<State> state_;
    concurrencykit::TaskHandle<void> task_;

    struct Cache {
        int width = -1;
        LaidOutText text;
    };
    mutable Cache paintCache_;
    mutable Cache measureCache_;
};

}  // namespace lumora::markup
