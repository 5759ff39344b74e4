#pragma once

// The pipeline's memory cache: decoded pictures by key, least recently used
// leave first once their bytes pass the limit. Any thread.

#include <QImage>

#include <cstddef>
#include <list>
#include <mutex>
#include <optional>
#include <string>
#include <unordered_map>

namespace lumora::imagepipeline {

class ImageMemoryCache {
public:
    static constexpr std::size_t kDefaultLimit = 64u * 1024 * 1024;

    explicit ImageMemoryCache(std::size_t limitBytes = kDefaultLimit) : limit_(limitBytes) {}

    std::optional<QImage> image(const std::string& key);
    // A picture larger than the whole limit is not kept.
    void insert(const std::string& key, QImage image);
    void removeAll();

    std::size_t totalBytes() const;
    std::size_t count() const;
    std::size_t limitBytes() const noexcept { return limit_; }

private:
    struct Entry {
        std::string key;
        QImage image;
        std::size_t bytes;
    };
    void evictLocked();

    const std::size_t limit_;
    mutable std::mutex mutex_;
    std::list<Entry> entries_;  // most recent first
    std::unordered_map<std::string, std::list<Entry>::iterator> index_;
    std::size_t total_ = 0;
};

}  // namespace lumora::imagepipeline
