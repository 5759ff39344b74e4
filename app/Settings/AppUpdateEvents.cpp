/*
 * Carries updater notifications from the posting thread to handlers on the main executor. A post
 * queues a task that holds the object only weakly, so a notification still queued when the object
 * dies is dropped. The task copies the handlers under the mutex and calls them after unlocking,
 * which lets a handler add or remove observers without deadlock. The functions at the end read
 * flags and integers out of the loosely typed map.
 */
#include "Settings/AppUpdateEvents.h"

#include <cmath>
#include <vector>

#include "ConcurrencyKit/Executor.h"

namespace lumora::settings {

namespace ck = concurrencykit;

ck::ChangeObservers::Token AppUpdateEvents::observeValidUpdateFound(ValidUpdateFound handler) {
    std::lock_guard lock(mutex_);
    validObservers_.emplace(++lastToken_, std::move(handler));
    return lastToken_;
}

ck::ChangeObservers::Token AppUpdateEvents::observeNoUpdateFound(NoUpdateFound handler) {
    std::lock_guard lock(mutex_);
    noUpdateObservers_.emplace(++lastToken_, std::move(handler));
    return lastToken_;
}

// Both maps draw tokens from one counter, so a token matches an entry in one map at most and the
// other erase does nothing.
void AppUpdateEvents::removeObserver(ck::ChangeObservers::Token token) {
    std::lock_guard lock(mutex_);
    validObservers_.erase(token);
    noUpdateObservers_.erase(token);
}

void AppUpdateEvents::deliver(std::function<void(AppUpdateEvents&)> notify) {
    ck::mainExecutor()->enqueue([weak = weak_from_this(), notify = std::move(notify)] {
        if (auto self = weak.lock()) notify(*self);
    });
}

void AppUpdateEvents::postValidUpdateFound() {
    deliver([](AppUpdateEvents& self) {
        std::vector<ValidUpdateFound> handlers;
        {
            std::lock_guard lock(self.mutex_);
            // Copied in token order, so handlers run in the order they were registered; one added
            // during delivery waits for the next post.
            for (const auto& [token, handler] : self.validObservers_) handlers.push_back(handler);
        }
        for (const auto& handler : handlers) handler();
    });
}

void AppUpdateEvents::postNoUpdateFound(std::optional<UpdateInformation> information) {
    deliver([information = std::move(information)](AppUpdateEvents& self) {
        std::vector<NoUpdateFound> handlers;
        {
            std::lock_guard lock(self.mutex_);
            for (const auto& [token, handler] : self.noUpdateObservers_) handlers.push_back(handler);
        }
        for (const auto& handler : handlers) handler(information);
    });
}

namespace appupdateevents {

// The result points into the caller's map and is valid only while that map is unchanged.
const UpdateInformationValue* entry(const std::optional<UpdateInformation>& information, std::string_view key) {
    if (!information) return nullptr;
    const auto found = information->find(key);
    return found == information->end() ? nullptr : &found->second;
}

}  // namespace appupdateevents

bool updateFlag(const std::optional<UpdateInformation>& information, std::string_view key) {
    const auto* value = appupdateevents::entry(information, key);
    if (!value) return false;
    if (const auto* flag = std::get_if<bool>(value)) return *flag;
    if (const auto* integer = std::get_if<std::int64_t>(value)) return *integer != 0;
    // NaN compares unequal to zero, so it needs its own test to read as false; 0.5 reads as true.
    if (const auto* real = std::get_if<double>(value)) return *real != 0.0 && !std::isnan(*real);
    return false;
}

std::optional<std::int64_t> updateCode(const std::optional<UpdateInformation>& information, std::string_view key) {
    const auto* value = appupdateevents::entry(information, key);
    if (!value) return std::nullopt;
    if (const auto* flag = std::get_if<bool>(value)) return *flag ? 1 : 0;
    if (const auto* integer = std::get_if<std::int64_t>(value)) return *integer;
    // The bound stays below 2^63 (about 9.22e18), since casting a larger double would be
    // undefined. The cast drops the fraction: 2.9 gives 2 and -2.9 gives -2.
    if (const auto* real = std::get_if<double>(value); real && std::isfinite(*real) && std::abs(*real) < 9.0e18) {
        return static_cast<std::int64_t>(*real);
    }
    return std::nullopt;
}

}  // namespace lumora::settings
