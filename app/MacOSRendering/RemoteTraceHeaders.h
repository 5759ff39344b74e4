#pragma once

// Trace-propagation headers waiting for the speech they belong to: the tracer
// records one under a trace (speech) identifier from any thread, the engine
// takes it on the main thread just before that speech's first audio. At most
// one header per identifier and the 16 newest identifiers are kept.

#include <cstddef>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace lumora::macosrendering {

class RemoteTraceHeaders {
public:
    static constexpr std::size_t capacity = 16;

    // Replaces any header of `id` and appends it as the newest.
    void record(const std::string& id, const std::string& header);
    // Removes and returns the header of `id`.
    std::optional<std::string> take(const std::string& id);
    // The pairs held, oldest first.
    std::vector<std::pair<std::string, std::string>> headers() const;

private:
    mutable std::mutex mutex_;
    std::vector<std::pair<std::string, std::string>> headers_;
};

}  // namespace lumora::macosrendering
