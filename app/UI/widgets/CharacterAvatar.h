#pragma once

// Pictures loaded through the shared image pipeline. CharacterMediaImage
// shows the picture at an address, stretched at its aspect ratio to fit or
// fill, and its placeholder until there is one (also without an address and
// after a failed load); a memory-cache hit, or a stored picture processed
// on the spot, paints in the first frame, one loaded later fades in.
// CharacterAvatar is the round picture of a character, asking the pipeline
// for exactly the pixels it covers (points x device pixel ratio).

#include <QImage>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ConcurrencyKit/Task.h"
#include "ImagePipeline/ImagePipeline.h"
#include "UI/widgets/TimedRepaint.h"

namespace lumora::ui {

enum class ContentMode { fit, fill };

// Where a picture goes in `bounds` at its aspect ratio: inside (fit) or covering (fill), centred.
QRectF placedPicture(QSizeF picture, const QRectF& bounds, ContentMode mode);

class CharacterMediaImage : public QWidget {
public:
    using Placeholder = std::function<void(QPainter& painter, const QRectF& rect)>;
    // The processors for the size the view is laid out at, in pixels.
    using Processors = std::function<std::vector<std::shared_ptr<const imagepipeline::ImageProcessor>>(QSize pixels)>;

    CharacterMediaImage(std::optional<std::string> url, ContentMode contentMode, Processors processors, Placeholder placeholder,
                        QWidget* parent = nullptr);
    ~CharacterMediaImage() override;

    void setURL(std::optional<std::string> url);
    const std::optional<std::string>& url() const noexcept { return url_; }
    // The picture shown; none while the placeholder shows.
    const std::optional<QImage>& image() const noexcept { return image_; }
    // The request of the last load started (for the size laid out).
    const std::optional<imagepipeline::ImageRequest>& lastRequest() const noexcept { return request_; }
    // The pipeline the view loads through (the shared one by default).
    void setPipeline(std::shared_ptr<imagepipeline::ImagePipeline> pipeline);
    // Clips what is drawn to the circle of the view's smaller side, centred.
    void setCircular(bool circular);
    // Whether a picture that arrived after loading is still fading in over
    // the placeholder (0.2 s, ease-out); one found at once never fades.
    bool isFading() const { return fade_.isRunning(); }
    // How much of the picture shows now, 0 to 1.
    double pictureOpacity() const;

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    // After a load ends with or without a picture, before the repaint.
    virtual void imageChanged() {}

private:
    void reload();
    std::shared_ptr<imagepipeline::ImagePipeline> pipeline() const;

    std::optional<std::string> url_;
    ContentMode contentMode_;
    Processors processors_;
    Placeholder placeholder_;
    std::shared_ptr<imagepipeline::ImagePipeline> pipeline_;
    std::optional<QImage> image_;
    std::optional<imagepipeline::ImageRequest> request_;
    std::shared_ptr<int> generation_ = std::make_shared<int>(0);
    bool circular_ = false;
    TimedRepaint fade_{this, 200};
};

class CharacterAvatar : public CharacterMediaImage {
public:
    explicit CharacterAvatar(std::optional<std::string> url, QWidget* parent = nullptr);

    // Warms the pipeline's caches with the picture at `url` (none: returns at
    // once). A failed load is ignored and logs nothing here.
    static concurrencykit::Task<void> loadImage(std::optional<std::string> url,
                                                std::shared_ptr<imagepipeline::ImagePipeline> pipeline = nullptr);
    // The placeholder: Fill.strong with the "person.fill" symbol in Label.secondary.
    static void drawPlaceholder(QPainter& painter, const QRectF& rect);
};

}  // namespace lumora::ui
