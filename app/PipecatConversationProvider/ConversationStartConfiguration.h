#pragma once

// The plain values a voice conversation is started from and reported with:
// where the start request goes and what it carries, the speech-to-text mode,
// how failed attempts are retried, the provider's status and its errors.

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include <nlohmann/json_fwd.hpp>

namespace lumora::pipecatconversationprovider {

enum class PipecatSTTMode { ptt, vad, autoMode };

// "ptt", "vad", "auto".
const char* rawValue(PipecatSTTMode mode) noexcept;
std::optional<PipecatSTTMode> sttModeFromRawValue(std::string_view text) noexcept;

struct ConversationRetryPolicy {
    std::int64_t maxAttempts = 0;
    std::uint64_t initialDelayMilliseconds = 0;
    std::uint64_t maxDelayMilliseconds = 0;
    double jitterFactor = 0;

    // Normalised: attempts at least 0, the cap at least the initial delay,
    // jitter within 0…1 (NaN counts as 1).
    static ConversationRetryPolicy make(std::int64_t maxAttempts, std::uint64_t initialDelayMilliseconds,
                                        std::uint64_t maxDelayMilliseconds, double jitterFactor);

    // The wait before repetition `attempt` (1-based), in nanoseconds:
    // initial × 2^(attempt − 1), capped, then spread by ± jitter. Never fails,
    // whatever the numbers (the doubling saturates at the cap).
    std::uint64_t delay(std::int64_t attempt) const;

    bool operator==(const ConversationRetryPolicy&) const = default;
};

struct ConversationStartConfiguration {
    std::string host;
    std::string startPath;
    std::string characterId;
    PipecatSTTMode sttMode = PipecatSTTMode::ptt;
    std::vector<std::string> preferredLanguages;
    std::map<std::string, std::string> startRequestBody;
    std::map<std::string, std::string> startRequestHeaders;
    std::optional<double> requestTimeout;  // seconds
    ConversationRetryPolicy retryPolicy;
    std::optional<std::string> connection;  // a direct voice-agent address: no start request

    // `startPath` when it is a complete URL; otherwise `host` with the path
    // appended (one slash at the join), its query and fragment kept.
    std::string startURL() const;

    bool operator==(const ConversationStartConfiguration&) const = default;
};

struct ConversationStatus {
    struct idle { bool operator==(const idle&) const = default; };
    struct starting { bool operator==(const starting&) const = default; };
    struct connected { bool operator==(const connected&) const = default; };
    struct ready { bool operator==(const ready&) const = default; };
    struct reconnecting {
        std::int64_t attempt;
        bool operator==(const reconnecting&) const = default;
    };
    struct stopping { bool operator==(const stopping&) const = default; };
    struct stopped { bool operator==(const stopped&) const = default; };
    struct error {
        std::string message;
        bool operator==(const error&) const = default;
    };
    std::variant<idle, starting, connected, ready, reconnecting, stopping, stopped, error> value;
    bool operator==(const ConversationStatus&) const = default;
};

class ConversationProviderError : public std::runtime_error {
public:
    enum class Kind { startFailed, sendFailed };
    static ConversationProviderError startFailed(std::string text) { return {Kind::startFailed, std::move(text)}; }
    static ConversationProviderError sendFailed(std::string text) { return {Kind::sendFailed, std::move(text)}; }
    Kind kind() const noexcept { return kind_; }
    const std::string& text() const noexcept { return text_; }
    bool operator==(const ConversationProviderError& other) const noexcept {
        return kind_ == other.kind_ && text_ == other.text_;
    }

private:
    ConversationProviderError(Kind kind, std::string text);
    Kind kind_;
    std::string text_;
};

// JSON: the field names as keys; "requestTimeout" and "connection" only when
// present; the retry policy's numbers read as they are (not normalised).
void to_json(nlohmann::json& json, const ConversationRetryPolicy& policy);
void from_json(const nlohmann::json& json, ConversationRetryPolicy& policy);
void to_json(nlohmann::json& json, const ConversationStartConfiguration& configuration);
void from_json(const nlohmann::json& json, ConversationStartConfiguration& configuration);

}  // namespace lumora::pipecatconversationprovider
