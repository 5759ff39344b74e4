/*
 * Loads a picture for the size the widget is laid out at and paints it over a placeholder.
 * Showing, resizing and changes of address or pipeline all lead to one reload step, which drops a
 * request whose cache key is unchanged, tries the caches in place and otherwise spawns a coroutine
 * on the main executor. A shared generation counter ties each result to its request: a late result
 * carrying an old number is discarded. The avatar is the same widget with a resize processor, a
 * circular clip and its own placeholder.
 */
#include "UI/widgets/CharacterAvatar.h"

#include <QPainter>
#include <QPainterPath>
#include <QPointer>

#include <algorithm>
#include <cmath>

#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "UI/Palette.h"
#include "UI/widgets/Colors.h"
#include "UIComponents/Animation.h"
#include "UIComponents/widgets/Shapes.h"
#include "UIComponents/widgets/SymbolSet.h"

namespace lumora::ui {

namespace uic = uicomponents;
using imagepipeline::ImagePipeline;
using imagepipeline::ImageRequest;

QRectF placedPicture(QSizeF picture, const QRectF& bounds, ContentMode mode) {
    if (picture.isEmpty()) return bounds;
    // A 200 x 100 picture in a 100 x 100 box becomes 100 x 50 at y 25 for fit, and 200 x 100 at x
    // -50 for fill, where the painter cuts off the overhang.
    const QSizeF size = picture.scaled(bounds.size(), mode == ContentMode::fill ? Qt::KeepAspectRatioByExpanding : Qt::KeepAspectRatio);
    return {bounds.center().x() - size.width() / 2, bounds.center().y() - size.height() / 2, size.width(), size.height()};
}

namespace character_avatar {

// Everything is taken by value because the coroutine outlives the call that spawned it. The
// counter is shared rather than read through the view, so it can still be compared once the view
// is gone.
concurrencykit::Task<void> loadInto(QPointer<CharacterMediaImage> view, std::shared_ptr<int> generation, int expected,
                                    std::shared_ptr<ImagePipeline> pipeline, ImageRequest request,
                                    std::function<void(std::optional<QImage>)> deliver) {
    std::optional<QImage> image;
    try {
        image = co_await pipeline->image(std::move(request));
    } catch (const std::exception&) {
        // The pipeline has logged it; the placeholder stays.
    }
    // Must come before deliver, which holds a raw pointer to the view. A failed load passes here
    // too and delivers an empty picture.
    if (!view || *generation != expected) co_return;
    deliver(std::move(image));
}

}  // namespace character_avatar

CharacterMediaImage::CharacterMediaImage(std::optional<std::string> url, ContentMode contentMode, Processors processors,
                                         Placeholder placeholder, QWidget* parent)
    : QWidget(parent), url_(std::move(url)), contentMode_(contentMode), processors_(std::move(processors)),
      placeholder_(std::move(placeholder)) {
    setAttribute(Qt::WA_TranslucentBackground);
}

// Makes the number of any load still under way stale before the members go.
CharacterMediaImage::~CharacterMediaImage() { ++*generation_; }

void CharacterMediaImage::setURL(std::optional<std::string> url) {
    // Setting the same address again does nothing, even if its load failed.
    if (url == url_) return;
    url_ = std::move(url);
    request_.reset();
    image_.reset();
    reload();
    update();
}

void CharacterMediaImage::setPipeline(std::shared_ptr<ImagePipeline> pipeline) {
    pipeline_ = std::move(pipeline);
    // Forgetting the request makes reload() ask the new pipeline even though the cache key is the
    // same. The current picture stays up until the new result arrives.
    request_.reset();
    reload();
}

void CharacterMediaImage::setCircular(bool circular) {
    circular_ = circular;
    update();
}

std::shared_ptr<ImagePipeline> CharacterMediaImage::pipeline() const { return pipeline_ ? pipeline_ : ImagePipeline::shared(); }

// Each resize may need other pixels; reload() drops the ones that leave the cache key as it was.
void CharacterMediaImage::resizeEvent(QResizeEvent*) { reload(); }

void CharacterMediaImage::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Catches up on the load that reload() skipped while the view was hidden.
    reload();
}

void CharacterMediaImage::reload() {
    if (!url_) {
        // Without the bump, a load still under way could bring back a picture after the address
        // was cleared.
        ++*generation_;
        request_.reset();
        image_.reset();
        return;
    }
    // Only at the size it is shown at: a hidden view's size may not be its own yet.
    if (!isVisible() || size().isEmpty()) return;
    const qreal scale = devicePixelRatioF();
    // Layout points to device pixels: 33 points at a ratio of 1.25 are 41.25, rounded to 41.
    const QSize pixels(static_cast<int>(std::lround(width() * scale)), static_cast<int>(std::lround(height() * scale)));
    ImageRequest request{*url_, processors_ ? processors_(pixels) : std::vector<std::shared_ptr<const imagepipeline::ImageProcessor>>{}};
    // The same key means the picture is shown, on its way or has failed. A failed load is
    // therefore not retried until the request changes or is reset.
    if (request_ && request_->cacheKey() == request.cacheKey()) return;
    request_ = request;
    // The load keeps this number; the next request raises the counter past it.
    const int expected = ++*generation_;
    const auto source = pipeline();
    if (auto hit = source->cachedOrStoredImage(request)) {
        image_ = std::move(*hit);
        imageChanged();
        update();
        return;
    }
    // The lambda's raw `this` relies on loadInto() checking the view and the generation first.
    concurrencykit::spawn(concurrencykit::mainExecutor(),
                          character_avatar::loadInto(QPointer<CharacterMediaImage>(this), generation_, expected, source,
                                                     std::move(request), [this](std::optional<QImage> image) {
                                                         image_ = std::move(image);
                                                         // Only a picture fades in; an empty result clears
                                                         // the previous one and the placeholder returns at
                                                         // once.
                                                         if (image_) fade_.start();
                                                         imageChanged();
                                                         update();
                                                     }));
}

namespace {
const uic::Curve& fadeCurve() {
    // The 0.2 s here has to agree with the 200 given to `fade_`, or the repaints stop before or
    // after the curve ends.
    static const uic::Curve curve = uic::Curve::easeOut(0.2);
    return curve;
}
}  // namespace

double CharacterMediaImage::pictureOpacity() const {
    if (!image_) return 0;
    if (!fade_.isRunning()) return 1;
    return std::clamp(fadeCurve().fraction(fade_.seconds()), 0.0, 1.0);
}

void CharacterMediaImage::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    painter.setRenderHint(QPainter::SmoothPixmapTransform);
    const QRectF bounds(rect());
    if (circular_) {
        // A circle of the smaller side, centred: a taller box shows the picture's middle.
        const double side = std::min(bounds.width(), bounds.height());
        QPainterPath clip;
        clip.addEllipse(QRectF(bounds.center().x() - side / 2, bounds.center().y() - side / 2, side, side));
        painter.setClipPath(clip);
    }
    // A null QImage counts as no picture, so the placeholder is drawn in full.
    const double opacity = image_ && !image_->isNull() ? pictureOpacity() : 0;
    // While the picture fades in, the placeholder shows through it.
    if (opacity < 1 && placeholder_) placeholder_(painter, bounds);
    if (opacity > 0) {
        // Set after the placeholder is drawn, which keeps that at full strength beneath the fading
        // picture.
        painter.setOpacity(opacity);
        painter.drawImage(placedPicture(QSizeF(image_->size()), bounds, contentMode_), *image_);
    }
}

CharacterAvatar::CharacterAvatar(std::optional<std::string> url, QWidget* parent)
    : CharacterMediaImage(
          std::move(url), ContentMode::fill,
          [](QSize pixels) {
              return std::vector<std::shared_ptr<const imagepipeline::ImageProcessor>>{
                  std::make_shared<imagepipeline::ResizeProcessor>(pixels)};
          },
          &CharacterAvatar::drawPlaceholder, parent) {
    setCircular(true);
    setAccessibleName(QString());
    setAccessibleDescription(QString());
}

void CharacterAvatar::drawPlaceholder(QPainter& painter, const QRectF& rect) {
    painter.fillRect(rect, qColor(Color::Fill::strong));
    // The symbol at its default size: 17 px, centred.
    const double side = std::min({17.0, rect.width(), rect.height()});
    uic::drawSymbol(painter, QStringLiteral("person.fill"),
                    QRectF(rect.center().x() - side / 2, rect.center().y() - side / 2, side, side), qColor(Color::Label::secondary));
}

concurrencykit::Task<void> CharacterAvatar::loadImage(std::optional<std::string> url, std::shared_ptr<ImagePipeline> pipeline) {
    // Moves to the main executor before the pipeline is touched, whichever thread the caller runs
    // on.
    co_await concurrencykit::on(concurrencykit::mainExecutor());
    if (!url) co_return;
    const auto source = pipeline ? pipeline : ImagePipeline::shared();
    try {
        (void)co_await source->image(ImageRequest{*url, {}});
    } catch (const std::exception&) {
        // Ignored: the caller shows whatever the caches hold.
    }
}

}  // namespace lumora::ui
