#pragma once

// The entry opening transition drawn: for a progress p it paints, in a
// rounded window (8 points, antialiased) moving from the card's rectangle to
// the whole overlay, the snapshot of the detail taken once at full size and,
// on the way back, the snapshot of the preview card fading out over it on the
// deep background. Nothing is laid out while it runs; the window, not the
// content, changes size. In the fade form the detail snapshot is only faded.
// Takes no clicks and is out of reach of assistive technology. Main thread.

#include <optional>

#include <QImage>
#include <QWidget>

#include "DiaryViews/DiaryEntryBounds.h"

class QPainter;

namespace lumora::ui {

class DiaryEntryExpansionRegular final : public QWidget {
public:
    explicit DiaryEntryExpansionRegular(QWidget* parent = nullptr);

    // `detail` is the full-size detail; `preview`, when given, the card at
    // the source's size. Both at their own device pixel ratio.
    void setSnapshots(QImage detail, std::optional<QImage> preview);
    void setPreview(std::optional<QImage> preview);
    // `source` none: the fade form.
    void setSource(std::optional<DiaryCardRect> source);
    void setProgress(double progress);

    double progress() const noexcept { return progress_; }
    const std::optional<DiaryCardRect>& source() const noexcept { return source_; }
    bool hasPreview() const noexcept { return preview_.has_value(); }

    // What `widget` and its children draw, over transparency (no window
    // background, so rounded corners stay round), at its pixel ratio or at `scale`.
    static QImage snapshot(QWidget& widget, qreal scale = 0);
    // One frame in a `size` area: the expansion form with a source, else the fade.
    static void paintFrame(QPainter& painter, const QImage& detail, const QImage* preview,
                           const std::optional<DiaryCardRect>& source, QSizeF size, double progress);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    QImage detail_;
    std::optional<QImage> preview_;
    std::optional<DiaryCardRect> source_;
    double progress_ = 0;
};

}  // namespace lumora::ui
