#pragma once

// Whether the machine has a usable network path, readable from any thread.

#include <atomic>
#include <memory>

namespace lumora::platform {

class NetworkPathMonitor {
public:
    virtual ~NetworkPathMonitor() = default;
    // Any thread; false until the system has said otherwise.
    virtual bool isSatisfied() const = 0;
    // Any thread; whether the path is one the user marked as metered.
    virtual bool isConstrained() const { return false; }
};

// A path the test sets.
class InMemoryNetworkPathMonitor final : public NetworkPathMonitor {
public:
    explicit InMemoryNetworkPathMonitor(bool satisfied = true) : satisfied_(satisfied) {}
    bool isSatisfied() const override { return satisfied_.load(); }
    void setSatisfied(bool satisfied) { satisfied_.store(satisfied); }
    bool isConstrained() const override { return constrained_.load(); }
    void setConstrained(bool constrained) { constrained_.store(constrained); }

private:
    std::atomic<bool> satisfied_;
    std::atomic<bool> constrained_{false};
};

}  // namespace lumora::platform
