#pragma once

// The picture-in-picture container: fills its parent, shows one content
// widget fitted into a share of the space and pinned to a corner (stored per
// identifier in the user defaults), or centred when dragging is off. A drag
// of at least 10 px moves the content; on release it snaps to the corner
// nearest to where the fling would stop and glides there (0.32 s ease-out).
// Presses that never travel 10 px are the content's own: the recogniser
// watches the content's events without taking them until a drag begins.
// No chrome: what the content draws is what is seen.

#include <QPointF>
#include <QPointer>
#include <QWidget>

#include <memory>
#include <optional>
#include <string>

#include "UI/Kit/PictureInPicture.h"
#include "UIComponents/Animation.h"
#include "UIComponents/widgets/AnimationDriver.h"

namespace lumora::ui {

class PictureInPictureContainer : public QWidget {
public:
    PictureInPictureContainer(std::shared_ptr<platform::UserDefaults> defaults, std::string id, PipSize idealSize,
                              double maxFraction, bool dragEnabled, QWidget* content, QWidget* parent = nullptr);
    ~PictureInPictureContainer() override;

    QWidget* content() const { return content_; }
    const PictureInPictureLayout& layout() const noexcept { return layout_; }
    // The content's rectangle now (during a drag and the glide too).
    QRectF contentRect() const;
    bool isDragging() const noexcept { return dragStart_.has_value() && dragging_; }
    bool isGliding() const;
    // Lays the content out again (another container of the same identifier moved the corner).
    void relayout();

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;

private:
    void watch(QObject* object);
    PipSize space() const;
    PipPoint offsetNow() const;
    PictureInPictureLayout layout_;
    QPointer<QWidget> content_;
    std::optional<QPointF> dragStart_;  // global position of the press
    bool dragging_ = false;
    PipPoint liveDrag_{};
    FlingEstimator fling_;
    uicomponents::AnimatedValue glideX_;
    uicomponents::AnimatedValue glideY_;
    uicomponents::AnimationDriver driver_{this};
};

}  // namespace lumora::ui
