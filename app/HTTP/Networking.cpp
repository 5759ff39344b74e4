/*
 * Keeps one process-wide transport in a mutex-guarded slot and hands out a single forwarding
 * session that looks the slot up again for each exchange, so replacing the transport takes effect
 * for clients that already hold the session.
 */
#include "HTTP/Networking.h"

#include <mutex>

namespace lumora::http {

namespace {

std::mutex& slotMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<Networking>& slot() {
    static std::shared_ptr<Networking> networking;
    return networking;
}

std::shared_ptr<Networking> installed() {
    std::lock_guard lock(slotMutex());
    return slot();
}

// Reads the slot on every exchange, so clients made before the composition
// root installs the session still reach it.
class SharedSession final : public Networking {
public:
    concurrencykit::Task<NetworkResult> perform(URLRequest request) override { return forward(std::move(request)); }

private:
    static concurrencykit::Task<NetworkResult> forward(URLRequest request) {
        // The pointer is copied under the lock and used outside it, so an exchange neither blocks
        // an install nor loses its transport when another one replaces it midway.
        std::shared_ptr<Networking> target = installed();
        if (!target) throw URLError(URLError::Code::notConnectedToInternet, "no network session installed");
        co_return co_await target->perform(std::move(request));
    }
};

}  // namespace

std::shared_ptr<Networking> sharedNetworking() {
    static const std::shared_ptr<Networking> session = std::make_shared<SharedSession>();
    return session;
}

void setSharedNetworking(std::shared_ptr<Networking> networking) {
    std::lock_guard lock(slotMutex());
    slot() = std::move(networking);
}

}  // namespace lumora::http
