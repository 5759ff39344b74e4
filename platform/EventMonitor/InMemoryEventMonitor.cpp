/*
 * Plays the window system from plain maps: grabs, key watches and motion watches are entries under
 * ids from one counter, and `press`, `release` and `movePointer` look through them for those to
 * tell. Nothing calls a handler directly; `deliver` queues it on the main executor. Each entry
 * shares an `alive` flag with its queued jobs and its token, which is how a release or a broken
 * connection silences jobs already queued.
 */
#include "EventMonitor/InMemoryEventMonitor.h"

#include "ConcurrencyKit/Executor.h"

namespace lumora::eventmonitor {

// The job copies the handler and the flag because the entry may be erased before it runs; the flag
// is read when the job runs, not when it is queued.
void InMemoryEventMonitor::deliver(const KeyHandler& handler, const std::shared_ptr<bool>& alive,
                                   KeyTransition transition) {
    concurrencykit::mainExecutor()->enqueue([handler, alive, transition] {
        if (*alive) handler(transition);
    });
}

// The entry must already be in the table, or `at` throws. The reference to the table is used only
// after the weak pointer locks, so a token may outlive the monitor. Ids are not reused, so a late
// erase cannot hit another entry.
concurrencykit::Token InMemoryEventMonitor::tokenFor(std::map<std::uint64_t, Entry>& table, std::uint64_t id) {
    std::weak_ptr<InMemoryEventMonitor> weak = weak_from_this();
    auto alive = table.at(id).alive;
    return concurrencykit::Token([weak, &table, id, alive] {
        *alive = false;
        if (auto self = weak.lock()) table.erase(id);
    });
}

MonitorOutcome InMemoryEventMonitor::grabKey(XKeyCode key, std::uint16_t modifiers, KeyHandler handler) {
    // Drops Lock and NumLock before comparing or storing: control with NumLock, 0x14, becomes
    // 0x04.
    modifiers &= static_cast<std::uint16_t>(~(xmodifier::lock | xmodifier::mod2));
    if (!connected_) return {{}, MonitorFailure::disconnected};
    if (heldElsewhere_.contains({key, modifiers})) return {{}, MonitorFailure::refused};
    const auto id = ++lastId_;
    grabs_.emplace(id, Entry{key, modifiers, std::move(handler), std::make_shared<bool>(true)});
    return {tokenFor(grabs_, id), std::nullopt};
}

MonitorOutcome InMemoryEventMonitor::watchKey(XKeyCode key, KeyHandler handler) {
    if (!connected_) return {{}, MonitorFailure::disconnected};
    if (!watchingSupported_) return {{}, MonitorFailure::unsupported};
    const auto id = ++lastId_;
    watches_.emplace(id, Entry{key, 0, std::move(handler), std::make_shared<bool>(true)});
    return {tokenFor(watches_, id), std::nullopt};
}

MonitorOutcome InMemoryEventMonitor::watchPointerMotion(std::function<void()> handler) {
    if (!connected_) return {{}, MonitorFailure::disconnected};
    if (!watchingSupported_) return {{}, MonitorFailure::unsupported};
    const auto id = ++lastId_;
    // Wrapped to fit the common entry type; the key, the modifiers and the transition mean nothing
    // for motion.
    motionWatches_.emplace(id, Entry{0, 0, [handler = std::move(handler)](KeyTransition) { handler(); },
                                     std::make_shared<bool>(true)});
    return {tokenFor(motionWatches_, id), std::nullopt};
}

void InMemoryEventMonitor::movePointer() {
    for (auto& [id, watch] : motionWatches_) deliver(watch.handler, watch.alive, KeyTransition::down);
}

concurrencykit::Token InMemoryEventMonitor::onConnectionLost(std::function<void()> handler) {
    const auto token = lost_.add(std::move(handler));
    std::weak_ptr<InMemoryEventMonitor> weak = weak_from_this();
    return concurrencykit::Token([weak, token] {
        if (auto self = weak.lock()) self->lost_.remove(token);
    });
}

void InMemoryEventMonitor::press(XKeyCode key, std::uint16_t modifiers) {
    modifiers &= static_cast<std::uint16_t>(~(xmodifier::lock | xmodifier::mod2));
    for (auto& [id, grab] : grabs_) {
        // A held grab hears no repeat: one press however long the key is down.
        if (grab.key == key && grab.modifiers == modifiers && !grab.held) {
            grab.held = true;
            deliver(grab.handler, grab.alive, KeyTransition::down);
        }
    }
    // Watches ignore modifiers and keep no held state, so a repeated press is told again.
    for (auto& [id, watch] : watches_) {
        if (watch.key == key) deliver(watch.handler, watch.alive, KeyTransition::down);
    }
}

// Modifiers are ignored: with Ctrl+key grabbed, letting go of Ctrl first must still bring the grab
// its `up`.
void InMemoryEventMonitor::release(XKeyCode key, std::uint16_t) {
    for (auto& [id, grab] : grabs_) {
        if (grab.key == key && grab.held) {
            grab.held = false;
            deliver(grab.handler, grab.alive, KeyTransition::up);
        }
    }
    for (auto& [id, watch] : watches_) {
        if (watch.key == key) deliver(watch.handler, watch.alive, KeyTransition::up);
    }
}

void InMemoryEventMonitor::holdElsewhere(XKeyCode key, std::uint16_t modifiers) { heldElsewhere_[{key, modifiers}] = true; }

void InMemoryEventMonitor::breakConnection() {
    connected_ = false;
    // Clearing the maps alone would not stop queued jobs, which hold their own copies of handler
    // and flag.
    for (auto& [id, entry] : grabs_) *entry.alive = false;
    for (auto& [id, entry] : watches_) *entry.alive = false;
    for (auto& [id, entry] : motionWatches_) *entry.alive = false;
    grabs_.clear();
    watches_.clear();
    motionWatches_.clear();
    std::weak_ptr<InMemoryEventMonitor> weak = weak_from_this();
    // Told from a job, by which time all entries are gone.
    concurrencykit::mainExecutor()->enqueue([weak] {
        if (auto self = weak.lock()) self->lost_.notify();
    });
}

// Can exceed one, as grabs of one combination share it.
std::size_t InMemoryEventMonitor::grabCount(XKeyCode key, std::uint16_t modifiers) const {
    std::size_t count = 0;
    for (const auto& [id, grab] : grabs_) count += grab.key == key && grab.modifiers == modifiers ? 1 : 0;
    return count;
}

}  // namespace lumora::eventmonitor
