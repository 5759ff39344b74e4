#pragma once

// A transport that answers from a script, for the client's retry and header
// rules. It records each request with the time of the clock it was given.

#include <deque>
#include <mutex>
#include <variant>

#include "ConcurrencyKit/Clock.h"
#include "HTTP/Networking.h"

namespace lumora::api::testing {

struct Reply {
    int status = 200;
    std::string body;
};

using Step = std::variant<Reply, http::URLError::Code>;

class ScriptedNetworking final : public http::Networking {
public:
    explicit ScriptedNetworking(std::vector<Step> script, std::shared_ptr<concurrencykit::Clock> clock = nullptr)
        : script_(script.begin(), script.end()), clock_(std::move(clock)) {}

    concurrencykit::Task<http::NetworkResult> perform(http::URLRequest request) override {
        Step step = Reply{};
        {
            std::lock_guard lock(mutex_);
            requests_.push_back(request);
            if (clock_) times_.push_back(clock_->now());
            if (!script_.empty()) {
                step = script_.front();
                script_.pop_front();
            }
        }
        if (onPerform) onPerform();
        if (const auto* code = std::get_if<http::URLError::Code>(&step)) throw http::URLError(*code);
        const auto& reply = std::get<Reply>(step);
        http::HTTPURLResponse response;
        response.statusCode = reply.status;
        response.url = request.url.value_or("");
        co_return http::NetworkResult{response, std::vector<std::uint8_t>(reply.body.begin(), reply.body.end())};
    }

    std::vector<http::URLRequest> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    // Seconds since the clock's start at which each request went out.
    std::vector<double> secondsAtRequests() const {
        std::lock_guard lock(mutex_);
        std::vector<double> seconds;
        for (const auto& time : times_) seconds.push_back(std::chrono::duration<double>(time.time_since_epoch()).count());
        return seconds;
    }

    // Runs inside perform, after the request is recorded (on the calling task).
    std::function<void()> onPerform;

private:
    mutable std::mutex mutex_;
    std::deque<Step> script_;
    std::shared_ptr<concurrencykit::Clock> clock_;
    std::vector<http::URLRequest> requests_;
    std::vector<concurrencykit::Clock::Instant> times_;
};

}  // namespace lumora::api::testing
