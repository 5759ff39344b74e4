#pragma once

// The attachments of the message being composed, in display order, with the
// stream of their snapshots. Every change publishes exactly one snapshot; a
// subscriber gets the current snapshot when it starts and afterwards the
// newest after each change (one buffered per subscriber), so the last
// snapshot it sees always equals the current entries. The stream never ends
// by itself: readers stop by cancelling their task. Main thread only.

#include <memory>

#include "Composer/AttachmentEntry.h"
#include "Composer/EventBus.h"
#include "ConcurrencyKit/ChangeObservers.h"
#include "ConcurrencyKit/Watch.h"

namespace lumora::composer {

struct AttachmentStoreSnapshot {
    AttachmentEntries entries;
    bool operator==(const AttachmentStoreSnapshot&) const = default;
};

class AttachmentStore {
public:
    using Snapshot = AttachmentStoreSnapshot;

    AttachmentStore();
    AttachmentStore(const AttachmentStore&) = delete;
    AttachmentStore& operator=(const AttachmentStore&) = delete;

    const AttachmentEntries& entries() const noexcept { return entries_; }
    // Told after each change of `entries`.
    concurrencykit::ChangeObservers::Token addObserver(std::function<void()> onChange) {
        return observers_.add(std::move(onChange));
    }
    void removeObserver(concurrencykit::ChangeObservers::Token token) { observers_.remove(token); }

    // Replaces the entry of the same id in place, or appends it.
    void upsert(AttachmentEntry entry);
    // Absent ids change nothing, and still publish a snapshot.
    void remove(std::string_view id);
    void removeAll();

    EventBus<Snapshot> changes() const;

private:
    void publish();

    AttachmentEntries entries_;
    concurrencykit::ChangeObservers observers_;
    std::shared_ptr<concurrencykit::Watch<Snapshot>> snapshots_;
};

}  // namespace lumora::composer
