/*
 * Keeps two structures in step: a vector that holds the entries in order, and a hash map from id
 * to vector position that spares a scan. After each change, every entry's id must map to its
 * current position.
 */
#include "Composer/AttachmentEntry.h"

namespace lumora::composer {

// The pointer leads into the vector, so a later change to the entries can invalidate it.
const AttachmentEntry* AttachmentEntries::find(std::string_view id) const {
    const auto found = index_.find(std::string(id));
    return found == index_.end() ? nullptr : &entries_[found->second];
}

void AttachmentEntries::upsert(AttachmentEntry entry) {
    if (const auto found = index_.find(entry.id); found != index_.end()) {
        entries_[found->second] = std::move(entry);
        return;
    }
    // Has to precede the push, which moves the id away; the size before it is the new entry's
    // position.
    index_.emplace(entry.id, entries_.size());
    entries_.push_back(std::move(entry));
}

bool AttachmentEntries::remove(std::string_view id) {
    const auto found = index_.find(std::string(id));
    if (found == index_.end()) return false;
    const std::size_t at = found->second;
    index_.erase(found);
    entries_.erase(entries_.begin() + static_cast<std::ptrdiff_t>(at));
    // Later entries have moved down by one. Removing "b" from a, b, c puts c at 1, so its stored 2
    // is rewritten.
    for (std::size_t i = at; i < entries_.size(); ++i) index_[entries_[i].id] = i;
    return true;
}

void AttachmentEntries::clear() {
    entries_.clear();
    index_.clear();
}

const std::vector<std::string>& AttachmentLimits::allowedTypes() {
    static const std::vector<std::string> types{"image/*"};
    return types;
}

}  // namespace lumora::composer
