#pragma once

// A diary client whose replies the test releases: each call waits until the
// test resumes it (or its task is cancelled, which ends it as a real request
// ends), subscriptions hand the test their producer, and analytics are kept.

#include <deque>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "CharacterDiary/DiaryClient.h"
#include "ConcurrencyKit/Continuation.h"

namespace lumora::characterdiary::testing {

template <class T>
class ScriptedCalls {
public:
    struct Call {
        std::string argument;
        std::optional<DiaryTime> date;
        concurrencykit::Continuation<T> reply;
    };

    static concurrencykit::Task<T> wait(std::shared_ptr<ScriptedCalls> self, std::string argument,
                                        std::optional<DiaryTime> date = std::nullopt) {
        // A task cancelled before it got here never reaches the server.
        if (concurrencykit::isCancelled()) {
            ++self->cancelled;
            throw concurrencykit::CancellationError();
        }
        auto slot = std::make_shared<std::optional<concurrencykit::Continuation<T>>>();
        co_return co_await concurrencykit::withCancellationHandler(
            concurrencykit::withContinuation<T>([&](concurrencykit::Continuation<T> reply) {
                *slot = reply;
                self->waiting.push_back({argument, date, std::move(reply)});
            }),
            [slot, self] {
                if (*slot && (*slot)->resumeThrowing(concurrencykit::CancellationError())) ++self->cancelled;
            });
    }

    // The oldest waiting call, taken out.
    Call take() {
        Call call = std::move(waiting.front());
        waiting.pop_front();
        return call;
    }

    std::deque<Call> waiting;
    // Calls ended by their task's cancellation, before or while they waited.
    int cancelled = 0;
};

struct ScriptedDiaryClient {
    using Snapshots = concurrencykit::StreamContinuation<DiarySnapshot>;

    std::shared_ptr<ScriptedCalls<DiarySnapshot>> loads = std::make_shared<ScriptedCalls<DiarySnapshot>>();
    std::shared_ptr<ScriptedCalls<void>> olderLoads = std::make_shared<ScriptedCalls<void>>();
    std::shared_ptr<ScriptedCalls<void>> markReads = std::make_shared<ScriptedCalls<void>>();
    std::shared_ptr<ScriptedCalls<void>> resets = std::make_shared<ScriptedCalls<void>>();
    // One producer per `updates` call, and how many of those streams ended.
    std::shared_ptr<std::vector<Snapshots>> subscriptions = std::make_shared<std::vector<Snapshots>>();
    std::shared_ptr<int> endedSubscriptions = std::make_shared<int>(0);
    std::shared_ptr<std::vector<DiaryAnalytics>> tracked = std::make_shared<std::vector<DiaryAnalytics>>();

    DiaryClient client() const {
        DiaryClient client;
        client.load = [calls = loads](std::string id) { return ScriptedCalls<DiarySnapshot>::wait(calls, id); };
        client.loadOlder = [calls = olderLoads](std::string id, DiaryTime date) {
            return ScriptedCalls<void>::wait(calls, id, date);
        };
        client.markRead = [calls = markReads](std::string, std::string entryId) {
            return ScriptedCalls<void>::wait(calls, entryId);
        };
        client.resetMemory = [calls = resets](std::string id) { return ScriptedCalls<void>::wait(calls, id); };
        client.updates = [subscriptions = subscriptions,
                          ended = endedSubscriptions](std::string) -> concurrencykit::Task<DiaryClient::Snapshots> {
            auto [stream, producer] =
                concurrencykit::makeStream<DiarySnapshot>(concurrencykit::BufferingPolicy::bufferingNewest(1));
            producer.setOnTermination([ended](concurrencykit::StreamTermination) { ++*ended; });
            subscriptions->push_back(producer);
            co_return std::move(stream);
        };
        client.track = [tracked = tracked](const DiaryAnalytics& event) { tracked->push_back(event); };
        return client;
    }

    int liveSubscriptions() const { return static_cast<int>(subscriptions->size()) - *endedSubscriptions; }
};

}  // namespace lumora::characterdiary::testing
