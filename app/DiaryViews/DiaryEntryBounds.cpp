/*
 * Keeps two maps in step: one from each publisher to the single id it holds, one from each id to
 * its list of publishers, whose last element supplies the visible rectangle. Publishing and
 * withdrawing compare that rectangle before and after, and notify only when it differs.
 * Notification comes last, once both maps agree again.
 */
#include "DiaryViews/DiaryEntryBounds.h"

#include <algorithm>

namespace lumora::ui {

void DiaryEntryBoundsRegular::publish(Publisher publisher, const std::string& entryId, DiaryCardRect rect) {
    const auto known = idOf_.find(publisher);
    // A publisher holds one id at a time. The withdrawal may notify on its own, so moving to
    // another id can notify twice. It also erases the entry behind `known`, which must not be used
    // afterwards.
    if (known != idOf_.end() && known->second != entryId) withdraw(publisher);
    const std::optional<DiaryCardRect> before = this->rect(entryId);
    std::vector<Published>& list = published_[entryId];
    const auto mine = std::find_if(list.begin(), list.end(),
                                   [publisher](const Published& entry) { return entry.publisher == publisher; });
    if (mine == list.end()) {
        list.push_back(Published{publisher, rect});
    } else {
        // Updating in place keeps the publisher's rank: if A and then B published an id, a new
        // rectangle from A is stored, but B's still shows and nobody is notified.
        mine->rect = rect;
    }
    idOf_[publisher] = entryId;
    if (this->rect(entryId) != before) observers_.notify();
}

void DiaryEntryBoundsRegular::withdraw(Publisher publisher) {
    const auto known = idOf_.find(publisher);
    if (known == idOf_.end()) return;
    // Copied because the erase below destroys the string inside the map.
    const std::string entryId = known->second;
    idOf_.erase(known);
    const std::optional<DiaryCardRect> before = rect(entryId);
    auto list = published_.find(entryId);
    // The list is there without a check, since publish() fills both maps for a publisher.
    std::erase_if(list->second, [publisher](const Published& entry) { return entry.publisher == publisher; });
    if (list->second.empty()) published_.erase(list);
    if (rect(entryId) != before) observers_.notify();
}

std::optional<DiaryCardRect> DiaryEntryBoundsRegular::rect(const std::string& entryId) const {
    const auto found = published_.find(entryId);
    if (found == published_.end() || found->second.empty()) return std::nullopt;
    return found->second.back().rect;
}

std::unordered_map<std::string, DiaryCardRect> DiaryEntryBoundsRegular::value() const {
    std::unordered_map<std::string, DiaryCardRect> map;
    for (const auto& [id, list] : published_) {
        if (!list.empty()) map.emplace(id, list.back().rect);
    }
    return map;
}

}  // namespace lumora::ui
