/*
 * Runs a loop on the main executor that takes each snapshot of attachment entries, has the tiles
 * built on the global executor, then swaps the result in and notifies observers. The loop awaits
 * one build before asking for the next snapshot, so results cannot overtake each other. The
 * thumbnail cache is copied out to each build and replaced by the map that comes back. Removals
 * and drops go straight to the coordinator and reach the tiles only through a later snapshot.
 */
#include "Composer/widgets/AttachmentsViewModel.h"

#include <QBuffer>
#include <QByteArray>
#include <QImageReader>

#include <algorithm>
#include <cmath>

#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/MainThread.h"

namespace lumora::composer {

using concurrencykit::Task;

namespace attachmentsviewmodel {

constexpr int kThumbnailShorterSide = 56;

using Built = std::pair<std::vector<AttachmentsViewModel::Item>, AttachmentsViewModel::ThumbnailCache>;

// Both arguments are taken by value, so the coroutine frame owns them while it runs on another
// thread.
Task<Built> buildOffMain(AttachmentEntries entries, AttachmentsViewModel::ThumbnailCache cache) {
    co_await concurrencykit::on(concurrencykit::globalExecutor());
    co_return AttachmentsViewModel::makeItems(entries, cache);
}

}  // namespace attachmentsviewmodel

std::shared_ptr<AttachmentsViewModel> AttachmentsViewModel::make(std::shared_ptr<AttachmentsCoordinator> coordinator) {
    return std::make_shared<AttachmentsViewModel>(Private{}, std::move(coordinator));
}

AttachmentsViewModel::AttachmentsViewModel(Private, std::shared_ptr<AttachmentsCoordinator> coordinator)
    : coordinator_(std::move(coordinator)) {
    concurrencykit::assertMainThread();
}

void AttachmentsViewModel::startObserving() {
    if (observerTask_.valid()) return;
    // `weak_from_this` is still empty inside the constructor, so observation has to start from a
    // separate call; a loop given an empty pointer would end at its first snapshot.
    observerTask_ = concurrencykit::spawn(concurrencykit::mainExecutor(), observe(weak_from_this(), coordinator_),
                                          {.name = "attachment tiles"});
}

void AttachmentsViewModel::stopObserving() {
    observerTask_.cancel();
    // An empty handle makes `isObserving` false and lets `startObserving` spawn a new loop.
    observerTask_ = {};
}

void AttachmentsViewModel::remove(const std::string& id) {
    try {
        coordinator_->remove(id);
    } catch (const AttachmentsControllerError&) {
        // removed a moment before by another path
    }
}

void AttachmentsViewModel::addItems(std::vector<DropItem> items) { coordinator_->addItems(std::move(items)); }

Task<void> AttachmentsViewModel::observe(std::weak_ptr<AttachmentsViewModel> weak,
                                         std::shared_ptr<AttachmentsCoordinator> coordinator) {
    auto snapshots = coordinator->changes().makeAsyncIterator();
    while (auto snapshot = co_await snapshots.next()) {
        ThumbnailCache cache;
        {
            // The strong reference ends with this block, so a running build does not keep the view
            // model alive.
            auto self = weak.lock();
            if (!self) co_return;
            cache = self->thumbnailCache_;
        }
        auto built = co_await attachmentsviewmodel::buildOffMain(std::move(snapshot->entries), std::move(cache));
        // A build that was under way when `stopObserving` ran must not replace the items
        // afterwards.
        if (concurrencykit::isCancelled()) co_return;
        auto self = weak.lock();
        if (!self) co_return;
        self->items_ = std::move(built.first);
        self->thumbnailCache_ = std::move(built.second);
        self->observers_.notify();
    }
}

std::pair<std::vector<AttachmentsViewModel::Item>, AttachmentsViewModel::ThumbnailCache> AttachmentsViewModel::makeItems(
    const AttachmentEntries& entries, const ThumbnailCache& cache) {
    std::vector<Item> items;
    // Collects only ids in this snapshot, so the thumbnails of removed entries fall out of the
    // cache.
    ThumbnailCache fresh;
    for (const auto& entry : entries) {
        const auto* attachment = entry.attachment();
        if (!attachment) {
            items.push_back(Item{entry.id, {}, std::nullopt, Item::State::loading});
            continue;
        }
        std::optional<QImage> thumbnail;
        if (const auto cached = cache.find(entry.id); cached != cache.end()) {
            thumbnail = cached->second;
        } else if (const auto* image = std::get_if<images::CompressedImage>(&attachment->payload)) {
            thumbnail = makeThumbnail(*image);
        }
        // The cache gets its copy before the next line moves the thumbnail into the item. An image
        // that gave no thumbnail is not cached: its tile still counts as loaded, and the decode is
        // tried again at the next snapshot.
        if (thumbnail) fresh.emplace(entry.id, *thumbnail);
        items.push_back(Item{entry.id, attachment->title, std::move(thumbnail), Item::State::loaded});
    }
    return {std::move(items), std::move(fresh)};
}

QSize AttachmentsViewModel::thumbnailSize(QSize pixelSize) {
    const int shorter = std::max(1, std::min(pixelSize.width(), pixelSize.height()));
    if (shorter <= attachmentsviewmodel::kThumbnailShorterSide) return pixelSize;
    // For 4000 × 3000 the scale is 56 / 3000, which gives 75 × 56.
    const double scale = double(attachmentsviewmodel::kThumbnailShorterSide) / shorter;
    return {std::max(1, int(std::lround(pixelSize.width() * scale))), std::max(1, int(std::lround(pixelSize.height() * scale)))};
}

std::optional<QImage> AttachmentsViewModel::makeThumbnail(const images::CompressedImage& image) {
    // `fromRawData` does not copy the bytes, so `image` must outlive the buffer and the reader.
    QByteArray data = QByteArray::fromRawData(reinterpret_cast<const char*>(image.data.data()), qsizetype(image.data.size()));
    QBuffer buffer(&data);
    buffer.open(QIODevice::ReadOnly);
    QImageReader reader(&buffer);
    const QSize size = reader.size();
    if (!size.isValid()) return std::nullopt;
    // Set before `read`, so that a format able to scale while decoding need not produce the
    // full-size picture first.
    reader.setScaledSize(thumbnailSize(size));
    QImage thumbnail = reader.read();
    if (thumbnail.isNull()) return std::nullopt;
    return thumbnail.copy();
}

}  // namespace lumora::composer
