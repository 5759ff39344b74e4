/*
 * Both methods hand the screen out by value under the mutex, so no caller keeps a reference to it;
 * before the first exchange the result is empty.
 */
#include "Analytics/AnalyticsScreenHistory.h"

#include <utility>

namespace lumora::analytics {

std::optional<AnalyticsScreen> AnalyticsScreenHistory::exchangeLast(AnalyticsScreen screen) {
    std::lock_guard lock(mutex_);
    return std::exchange(last_, std::move(screen));
}

std::optional<AnalyticsScreen> AnalyticsScreenHistory::last() const {
    std::lock_guard lock(mutex_);
    return last_;
}

}  // namespace lumora::analytics
