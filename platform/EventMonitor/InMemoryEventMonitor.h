#pragma once

// An event monitor without a window system, for tests: they press and release
// keys by hand, make grabs fail and break the connection. Handlers run as jobs
// on the main executor, as with the X server. Main thread only.

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <utility>

#include "ConcurrencyKit/ChangeObservers.h"
#include "EventMonitor/EventMonitor.h"

namespace lumora::eventmonitor {

class InMemoryEventMonitor final : public EventMonitor,
                                   public std::enable_shared_from_this<InMemoryEventMonitor> {
public:
    MonitorOutcome grabKey(XKeyCode key, std::uint16_t modifiers, KeyHandler handler) override;
    MonitorOutcome watchKey(XKeyCode key, KeyHandler handler) override;
    MonitorOutcome watchPointerMotion(std::function<void()> handler) override;
    concurrencykit::Token onConnectionLost(std::function<void()> handler) override;
    std::shared_ptr<const KeyboardLayout> keyboardLayout() override { return layout_; }

    // A key goes down or up with these modifiers held: grabs of exactly that
    // combination and watches of the key hear it, as the server would tell.
    void press(XKeyCode key, std::uint16_t modifiers = 0);
    void release(XKeyCode key, std::uint16_t modifiers = 0);
    // Another client holds the combination: grabs of it are refused.
    // The pointer moved: every motion watch hears it.
    void movePointer();
    void holdElsewhere(XKeyCode key, std::uint16_t modifiers);
    void setWatchingSupported(bool supported) { watchingSupported_ = supported; }
    void setKeyboardLayout(std::shared_ptr<const KeyboardLayout> layout) { layout_ = std::move(layout); }
    // Every grab and watch ends; later ones fail as `disconnected`.
    void breakConnection();

    // What is set up now.
    std::size_t grabCount(XKeyCode key, std::uint16_t modifiers) const;
    std::size_t grabCount() const { return grabs_.size(); }
    std::size_t watchCount() const { return watches_.size(); }
    std::size_t motionWatchCount() const { return motionWatches_.size(); }

private:
    struct Entry {
        XKeyCode key;
        std::uint16_t modifiers;
        KeyHandler handler;
        std::shared_ptr<bool> alive;
        bool held = false;
    };
    void deliver(const KeyHandler& handler, const std::shared_ptr<bool>& alive, KeyTransition transition);
    concurrencykit::Token tokenFor(std::map<std::uint64_t, Entry>& table, std::uint64_t id);

    std::uint64_t lastId_ = 0;
    std::map<std::uint64_t, Entry> grabs_;
    std::map<std::uint64_t, Entry> watches_;
    std::map<std::uint64_t, Entry> motionWatches_;
    std::map<std::pair<XKeyCode, std::uint16_t>, bool> heldElsewhere_;
    bool watchingSupported_ = true;
    bool connected_ = true;
    concurrencykit::ChangeObservers lost_;
    std::shared_ptr<const KeyboardLayout> layout_;
};

}  // namespace lumora::eventmonitor
