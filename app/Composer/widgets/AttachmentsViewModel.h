#pragma once

// Turns the attachment store's snapshots into the tiles above the text
// field (title, a small thumbnail, loading or loaded) and forwards removals
// and drops to the coordinator. Thumbnails are decoded off the main thread
// (shorter side 56 pixels, never enlarged) and kept between snapshots by
// entry id; results are applied on the main thread in snapshot order.
// Main thread only; its observation task holds it weakly.

#include <QImage>

#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "Composer/AttachmentsCoordinator.h"
#include "ConcurrencyKit/ChangeObservers.h"
#include "ConcurrencyKit/TaskHandle.h"

namespace lumora::composer {

class AttachmentsViewModel : public std::enable_shared_from_this<AttachmentsViewModel> {
    struct Private {};

public:
    struct Item {
        enum class State { loading, loaded };

        std::string id;
        std::string title;  // empty while converting
        std::optional<QImage> thumbnail;
        State state = State::loading;

        bool operator==(const Item& other) const {
            return id == other.id && title == other.title && state == other.state &&
                   thumbnail.has_value() == other.thumbnail.has_value() &&
                   (!thumbnail || thumbnail->cacheKey() == other.thumbnail->cacheKey());
        }
    };
    using ThumbnailCache = std::map<std::string, QImage>;

    static std::shared_ptr<AttachmentsViewModel> make(std::shared_ptr<AttachmentsCoordinator> coordinator);
    AttachmentsViewModel(Private, std::shared_ptr<AttachmentsCoordinator> coordinator);
    AttachmentsViewModel(const AttachmentsViewModel&) = delete;
    AttachmentsViewModel& operator=(const AttachmentsViewModel&) = delete;

    const std::vector<Item>& items() const noexcept { return items_; }
    concurrencykit::ChangeObservers::Token addObserver(std::function<void()> onChange) {
        return observers_.add(std::move(onChange));
    }
    void removeObserver(concurrencykit::ChangeObservers::Token token) { observers_.remove(token); }
    const std::shared_ptr<AttachmentsCoordinator>& coordinator() const noexcept { return coordinator_; }
    bool isObserving() const noexcept { return observerTask_.valid(); }

    // Does nothing while a task is held.
    void startObserving();
    void stopObserving();
    // Removes the entry; an id the coordinator no longer knows is ignored.
    void remove(const std::string& id);
    void addItems(std::vector<DropItem> items);

    // The items of `entries` in order and the new cache (off the main thread).
    static std::pair<std::vector<Item>, ThumbnailCache> makeItems(const AttachmentEntries& entries,
                                                                  const ThumbnailCache& cache);
    // The thumbnail's size for an image of `pixelSize`: shorter side 56, never enlarged.
    static QSize thumbnailSize(QSize pixelSize);
    static std::optional<QImage> makeThumbnail(const images::CompressedImage& image);

private:
    static concurrencykit::Task<void> observe(std::weak_ptr<AttachmentsViewModel> weak,
                                              std::shared_ptr<AttachmentsCoordinator> coordinator);

    std::shared_ptr<AttachmentsCoordinator> coordinator_;
    std::vector<Item> items_;
    ThumbnailCache thumbnailCache_;
    concurrencykit::TaskHandle<void> observerTask_;
    concurrencykit::ChangeObservers observers_;
};

}  // namespace lumora::composer
