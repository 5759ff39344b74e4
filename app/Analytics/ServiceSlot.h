#pragma once

#include <memory>
#include <mutex>
#include <utility>

namespace lumora::analytics {

// A process-wide service slot: any thread reads the current service while the
// bootstrap replaces it. A reader gets its own reference, so a service that is
// replaced during a call lives until that call returns. Null is never stored.
//
// A plain mutex rather than std::atomic<std::shared_ptr>: the standard
// library in use (libstdc++ 12) releases that type's internal lock with
// relaxed ordering after a load, so a load and a later store race. The lock
// is held only to copy or swap the pointer; the previous service is released
// after it, outside the lock, so its destructor may use the slot.
//
// Slots are created once, on first use, and never destroyed, so calls made
// while static objects go away at exit still find a service.
template <class Service>
class ServiceSlot {
public:
    explicit ServiceSlot(std::shared_ptr<Service> initial) : service_(std::move(initial)) {}

    ServiceSlot(const ServiceSlot&) = delete;
    ServiceSlot& operator=(const ServiceSlot&) = delete;

    std::shared_ptr<Service> load() const {
        std::lock_guard lock(mutex_);
        return service_;
    }

    // Replaces (and releases) the held service; a null service is ignored.
    void store(std::shared_ptr<Service> service) {
        if (!service) return;
        {
            std::lock_guard lock(mutex_);
            service_.swap(service);
        }
        // `service` now holds the previous one, released here.
    }

private:
    mutable std::mutex mutex_;
    std::shared_ptr<Service> service_;
};

}  // namespace lumora::analytics
