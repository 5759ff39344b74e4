/*
 * Each change edits the entries and then publishes, which stores a snapshot in the watch before
 * telling the observers.
 */
#include "Composer/AttachmentStore.h"

#include "ConcurrencyKit/MainThread.h"

namespace lumora::composer {

AttachmentStore::AttachmentStore() : snapshots_(concurrencykit::Watch<Snapshot>::make(Snapshot{})) {
    concurrencykit::assertMainThread();
}

void AttachmentStore::upsert(AttachmentEntry entry) {
    entries_.upsert(std::move(entry));
    publish();
}

void AttachmentStore::remove(std::string_view id) {
    entries_.remove(id);
    publish();
}

void AttachmentStore::removeAll() {
    entries_.clear();
    publish();
}

EventBus<AttachmentStore::Snapshot> AttachmentStore::changes() const {
    // The lambda shares ownership of the watch, so the bus stays usable after the store is gone.
    return EventBus<Snapshot>([snapshots = snapshots_] { return snapshots->updates(); });
}

void AttachmentStore::publish() {
    // Set first, so an observer that reads the watch finds the new snapshot.
    snapshots_->setValue(Snapshot{entries_});
    observers_.notify();
}

}  // namespace lumora::composer
