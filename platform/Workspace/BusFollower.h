#pragma once

// One sd-bus connection followed on a thread of its own: the area's single
// way of hearing D-Bus signals (waking, power and lock events). Matches and
// calls are made before `run()`; afterwards only the handlers, on the
// follower's thread, touch the bus. Internal to platform/Workspace.

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

struct sd_bus;
struct sd_bus_message;
struct sd_bus_slot;

namespace lumora::platform::bus {

class BusFollower {
public:
    enum class Bus { system, session };
    using Handler = std::function<void(sd_bus_message*)>;

    // Null with the reason when the bus cannot be reached.
    static std::unique_ptr<BusFollower> open(Bus which, std::string& whyNot);
    // Stops the thread, then closes the connection.
    ~BusFollower();
    BusFollower(const BusFollower&) = delete;
    BusFollower& operator=(const BusFollower&) = delete;

    sd_bus* bus() const noexcept { return bus_; }
    // A signal from the current owner of `sender` only (the bus routes by the
    // match). `path` may be null for any path. Negative errno on failure.
    int matchSignal(const char* sender, const char* path, const char* interface, const char* member, Handler handler);
    // Starts following; once.
    bool run(std::string& whyNot);

private:
    BusFollower() = default;
    void loop();

    struct Match {
        Handler handler;
        sd_bus_slot* slot = nullptr;
    };
    sd_bus* bus_ = nullptr;
    int stopFd_ = -1;
    std::vector<std::unique_ptr<Match>> matches_;
    std::thread thread_;
};

}  // namespace lumora::platform::bus
