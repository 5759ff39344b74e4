#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <mutex>

#include "ConcurrencyKit/AsyncStream.h"
#include "RemoteConfig/RemoteConfigProviding.h"

namespace lumora::remoteconfig {

// Fans change signals out to any number of streams. A stream stays registered
// until its consumer ends it; the multicast itself never finishes its streams.
// Create it with std::make_shared: streams refer to it weakly.
class Multicast : public std::enable_shared_from_this<Multicast> {
public:
    Multicast() = default;
    Multicast(const Multicast&) = delete;
    Multicast& operator=(const Multicast&) = delete;

    // A new stream of signals, unbounded, registered before this returns.
    concurrencykit::AsyncStream<ChangeSignal> makeStream();
    // One signal to every registered stream; none is sent while the lock is held.
    void broadcast();

    std::size_t subscriberCount() const;

private:
    void remove(std::uint64_t id);

    mutable std::mutex mutex_;
    std::uint64_t nextID_ = 0;
    std::map<std::uint64_t, concurrencykit::StreamContinuation<ChangeSignal>> subscribers_;
};

}  // namespace lumora::remoteconfig
