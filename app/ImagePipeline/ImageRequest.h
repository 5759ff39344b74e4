#pragma once

// What to load: an address and the processors applied to the decoded
// picture, in order. One load and one cache entry per address and processor
// list.

#include <QImage>
#include <QSize>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace lumora::imagepipeline {

class ImageProcessor {
public:
    virtual ~ImageProcessor() = default;
    // Names the processor and its settings; part of the cache key.
    virtual std::string identifier() const = 0;
    // The size to decode at, for a picture of `source` pixels (scaled decoding); none: full size.
    virtual std::optional<QSize> decodeSize(QSize source) const {
        (void)source;
        return std::nullopt;
    }
    virtual QImage process(QImage image) const = 0;
};

// Scales to fill `target` pixels keeping the aspect ratio: one side matches,
// the other overflows; nothing is cropped and a smaller picture is left as it is.
class ResizeProcessor final : public ImageProcessor {
public:
    explicit ResizeProcessor(QSize target) : target_(target) {}
    std::string identifier() const override;
    std::optional<QSize> decodeSize(QSize source) const override;
    QImage process(QImage image) const override;
    QSize target() const noexcept { return target_; }

    // The filled size for a source, never larger than the source.
    static QSize filledSize(QSize source, QSize target);

private:
    QSize target_;
};

struct ImageRequest {
    std::string url;
    std::vector<std::shared_ptr<const ImageProcessor>> processors;

    std::string cacheKey() const;
};

}  // namespace lumora::imagepipeline
