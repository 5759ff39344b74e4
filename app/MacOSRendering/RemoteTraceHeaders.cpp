/*
 * Keeps the pairs in a list ordered by age, with one mutex held through each operation.
 */
#include "MacOSRendering/RemoteTraceHeaders.h"

#include <algorithm>

namespace lumora::macosrendering {

void RemoteTraceHeaders::record(const std::string& id, const std::string& header) {
    std::lock_guard lock(mutex_);
    // Erasing first moves a re-recorded identifier to the newest end.
    std::erase_if(headers_, [&](const auto& pair) { return pair.first == id; });
    headers_.emplace_back(id, header);
    // A 17th identifier pushes out the front entry, the oldest.
    if (headers_.size() > capacity) headers_.erase(headers_.begin());
}

std::optional<std::string> RemoteTraceHeaders::take(const std::string& id) {
    std::lock_guard lock(mutex_);
    const auto found = std::find_if(headers_.begin(), headers_.end(), [&](const auto& pair) { return pair.first == id; });
    if (found == headers_.end()) return std::nullopt;
    // Moved out before the erase, which invalidates `found`.
    std::string header = std::move(found->second);
    headers_.erase(found);
    return header;
}

// Returns a copy, usable after the lock is released.
std::vector<std::pair<std::string, std::string>> RemoteTraceHeaders::headers() const {
    std::lock_guard lock(mutex_);
    return headers_;
}

}  // namespace lumora::macosrendering
