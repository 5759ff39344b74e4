/*
 * Keeps pictures in a recency list and a map from key to list position, so a hit moves to the
 * front without a search. One mutex guards both and the byte total, which must equal the sum of
 * the listed entries. Insertion ends by evicting from the back.
 */
#include "ImagePipeline/ImageMemoryCache.h"

namespace lumora::imagepipeline {

std::optional<QImage> ImageMemoryCache::image(const std::string& key) {
    std::lock_guard lock(mutex_);
    const auto found = index_.find(key);
    if (found == index_.end()) return std::nullopt;
    // Splicing relinks the node, so the iterator in index_ stays valid.
    entries_.splice(entries_.begin(), entries_, found->second);
    return found->second->image;
}

void ImageMemoryCache::insert(const std::string& key, QImage image) {
    const auto bytes = static_cast<std::size_t>(image.sizeInBytes());
    std::lock_guard lock(mutex_);
    if (const auto found = index_.find(key); found != index_.end()) {
        total_ -= found->second->bytes;
        entries_.erase(found->second);
        index_.erase(found);
    }
    // Checked after the removal above, so an oversized picture still displaces the old one under
    // its key.
    if (bytes > limit_) return;
    entries_.push_front(Entry{key, std::move(image), bytes});
    index_.emplace(key, entries_.begin());
    total_ += bytes;
    evictLocked();
}

void ImageMemoryCache::removeAll() {
    std::lock_guard lock(mutex_);
    entries_.clear();
    index_.clear();
    total_ = 0;
}

std::size_t ImageMemoryCache::totalBytes() const {
    std::lock_guard lock(mutex_);
    return total_;
}

std::size_t ImageMemoryCache::count() const {
    std::lock_guard lock(mutex_);
    return entries_.size();
}

void ImageMemoryCache::evictLocked() {
    while (total_ > limit_ && !entries_.empty()) {
        total_ -= entries_.back().bytes;
        // Must precede pop_back, which destroys the key read here.
        index_.erase(entries_.back().key);
        entries_.pop_back();
    }
}

}  // namespace lumora::imagepipeline
