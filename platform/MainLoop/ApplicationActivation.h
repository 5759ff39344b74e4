#pragma once

// "The application became the active one": the desktop's focus moved into one
// of our windows. Features that refresh on activation (the refresh scheduler,
// conversation control) follow this Qt-free interface; the Qt adapter in this
// folder feeds it from the GUI application's state, tests feed it by hand.

#include <memory>

#include "ConcurrencyKit/AsyncStream.h"
#include "ConcurrencyKit/Multicast.h"

namespace lumora::platform {

struct BecameActive {
    bool operator==(const BecameActive&) const = default;
};

class ApplicationActivation {
public:
    virtual ~ApplicationActivation() = default;
    // Every activation from the moment this returns, unbounded per reader.
    virtual concurrencykit::AsyncStream<BecameActive> becameActive() = 0;
};

// Follows the GUI application's state (needs a QGuiApplication; call on the
// main thread). Null when there is none, as in a headless run.
std::shared_ptr<ApplicationActivation> makeQtApplicationActivation();

// An activation source told by hand: what the Qt adapter drives, and what
// tests use directly. Safe from any thread.
class ApplicationActivationRelay final : public ApplicationActivation {
public:
    ApplicationActivationRelay();
    ~ApplicationActivationRelay() override;

    concurrencykit::AsyncStream<BecameActive> becameActive() override { return events_->subscribe(); }
    void notifyBecameActive();
    std::size_t readerCount() const { return events_->subscriberCount(); }

private:
    std::shared_ptr<concurrencykit::Multicast<BecameActive>> events_;
};

}  // namespace lumora::platform
