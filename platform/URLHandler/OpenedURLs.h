#pragma once

// The URLs the desktop asks the application to open (its URL-scheme
// handler): a second `lumora <url>` hands them over the instance channel, the
// running instance publishes them here. Every reader gets every URL opened
// while it reads; one that nobody reads is dropped.

#include <cstddef>
#include <memory>
#include <string>
#include <string_view>

#include "ConcurrencyKit/AsyncStream.h"
#include "ConcurrencyKit/Multicast.h"

namespace lumora::platform {

class OpenedURLs {
public:
    virtual ~OpenedURLs() = default;
    // Every URL opened from the moment this returns, unbounded per reader.
    virtual concurrencykit::AsyncStream<std::string> urls() = 0;
};

// Publishes what it is told: the channel's listener, and tests. Any thread.
class OpenedURLRelay final : public OpenedURLs {
public:
    OpenedURLRelay();
    ~OpenedURLRelay() override;

    concurrencykit::AsyncStream<std::string> urls() override { return urls_->subscribe(); }
    // Returns whether anyone was reading; an unread URL is dropped and logged
    // by scheme and host only.
    bool open(std::string url);
    std::size_t readerCount() const { return urls_->subscriberCount(); }

private:
    std::shared_ptr<concurrencykit::Multicast<std::string>> urls_;
};

// "<scheme>://<host>" of `url`, for logs: never its path, query or fragment,
// which may carry tokens. "<not a URL>" for text that does not parse.
std::string urlForLog(std::string_view url);

}  // namespace lumora::platform
