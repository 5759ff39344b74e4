/*
 * Turns the settings a conversation starts from into a request URL, a wait before each repeated
 * attempt, and JSON that can be read back. Retry numbers come in two ways: through make, which
 * brings them into range, or through from_json, which takes them as they are, so delay has to cope
 * with any values. Reading JSON fills the configuration field by field and throws at the first bad
 * one, which leaves the earlier fields already assigned.
 */
#include "PipecatConversationProvider/ConversationStartConfiguration.h"

#include <cmath>
#include <random>

#include <nlohmann/json.hpp>

#include "Foundation/JSONCoding.h"
#include "Foundation/URLComponents.h"

namespace lumora::pipecatconversationprovider {

using nlohmann::json;
using platform::decodeField;
using platform::decodeOptionalField;

const char* rawValue(PipecatSTTMode mode) noexcept {
    switch (mode) {
        case PipecatSTTMode::ptt: return "ptt";
        case PipecatSTTMode::vad: return "vad";
        case PipecatSTTMode::autoMode: return "auto";
    }
    return "ptt";
}

// Matches against rawValue, so both directions share one spelling. A new mode needs a case in that
// switch and a place in this list, or its text will not be recognised. The match is exact: "PTT"
// gives nullopt.
std::optional<PipecatSTTMode> sttModeFromRawValue(std::string_view text) noexcept {
    for (auto mode : {PipecatSTTMode::ptt, PipecatSTTMode::vad, PipecatSTTMode::autoMode}) {
        if (text == rawValue(mode)) return mode;
    }
    return std::nullopt;
}

ConversationRetryPolicy ConversationRetryPolicy::make(std::int64_t maxAttempts, std::uint64_t initialDelayMilliseconds,
                                                      std::uint64_t maxDelayMilliseconds, double jitterFactor) {
    // NaN is tested first because it compares false with everything: it would pass through both
    // std::min and the check below unchanged.
    double jitter = std::isnan(jitterFactor) ? 1.0 : std::min(jitterFactor, 1.0);
    if (jitter < 0) jitter = 0;
    // For example, make(-2, 500, 100, 1.5) gives 0 attempts, an initial delay of 500, a cap raised
    // to 500 and a jitter of 1.
    return {std::max<std::int64_t>(maxAttempts, 0), initialDelayMilliseconds,
            std::max(maxDelayMilliseconds, initialDelayMilliseconds), jitter};
}

// With initial 500, cap 8000 and jitter 0.25, attempt 4 doubles 500 three times to 4000 ms, and
// the result is drawn between 3000 and 5000 ms. The spread is applied after the cap, so a capped
// wait can still come out longer than the cap.
std::uint64_t ConversationRetryPolicy::delay(std::int64_t attempt) const {
    // initial × 2^(attempt − 1), doubling only while below the cap (so it
    // saturates there instead of overflowing); attempts below 1 count as 1.
    std::uint64_t base = initialDelayMilliseconds;
    for (std::int64_t i = 1; i < attempt && base < maxDelayMilliseconds; ++i) {
        // The test comes before the doubling, since an unsigned product would wrap round to a
        // small number and the loop would go on.
        base = base > UINT64_MAX / 2 ? UINT64_MAX : base * 2;
    }
    // The last doubling can overshoot: 300 with a cap of 1000 goes 300, 600, 1200 and is cut to
    // 1000. This also covers a decoded policy whose initial delay is above its cap.
    base = std::min(base, maxDelayMilliseconds);
    std::uint64_t milliseconds = base;
    // Repeats the clamping of make, because a decoded policy has not been through it.
    const double jitter = std::isnan(jitterFactor) ? 1.0 : std::clamp(jitterFactor, 0.0, 1.0);
    if (jitter != 0) {
        const double d = static_cast<double>(base);
        const double lower = std::max(0.0, d - jitter * d);
        const double upper = d + jitter * d;
        // One generator per thread, seeded on first use, so concurrent calls share no state and
        // need no lock.
        thread_local std::mt19937_64 generator{std::random_device{}()};
        // 53 random bits over the closed range: the upper bound can be drawn.
        const double unit = static_cast<double>(generator() >> 11) / static_cast<double>((1ULL << 53) - 1);
        const double drawn = lower + (upper - lower) * unit;
        // Converting a double that is too large for the integer type is undefined, so large draws
        // are replaced by the greatest number of milliseconds that still fits in 64 bits as
        // nanoseconds.
        milliseconds = drawn >= 18446744073709.0 ? UINT64_MAX / 1'000'000 : static_cast<std::uint64_t>(drawn);
    }
    // Without jitter the base arrives here unchecked, so the multiplication saturates instead of
    // wrapping.
    return milliseconds > UINT64_MAX / 1'000'000 ? UINT64_MAX : milliseconds * 1'000'000;
}

std::string ConversationStartConfiguration::startURL() const {
    // A scheme is what marks startPath as complete; a plain "start" may parse too, but it has none
    // and is joined to the host.
    if (const auto full = platform::URLComponents::parse(startPath); full && full->scheme()) return startPath;
    const std::string path = !startPath.empty() && startPath.front() == '/' ? startPath : "/" + startPath;
    auto components = platform::URLComponents::parse(host);
    const auto appended = [&] {
        return !host.empty() && host.back() == '/' ? host + path.substr(1) : host + path;
    };
    if (!components) return appended();
    // A host path of "/api/" and a startPath of "start" become "/api" and "/start", joined as
    // "/api/start". The host's path is decoded before the join, while startPath goes in as
    // written.
    std::string base = components->percentEncodedPath();
    if (!base.empty() && base.back() == '/') base.pop_back();
    components->setPath(platform::percentDecode(base) + path);
    return components->string().value_or(appended());
}

// The base class is initialised before the members, so text is read for the prefixed what() before
// it is moved into text_, which keeps the bare text.
ConversationProviderError::ConversationProviderError(Kind kind, std::string text)
    : std::runtime_error((kind == Kind::startFailed ? "Failed to start conversation: " : "Failed to send message: ") + text),
      kind_(kind),
      text_(std::move(text)) {}

void to_json(json& out, const ConversationRetryPolicy& policy) {
    out = json{{"maxAttempts", policy.maxAttempts},
               {"initialDelayMilliseconds", policy.initialDelayMilliseconds},
               {"maxDelayMilliseconds", policy.maxDelayMilliseconds},
               {"jitterFactor", policy.jitterFactor}};
}

void from_json(const json& in, ConversationRetryPolicy& policy) {
    policy.maxAttempts = decodeField<std::int64_t>(in, "maxAttempts");
    policy.initialDelayMilliseconds = decodeField<std::uint64_t>(in, "initialDelayMilliseconds");
    policy.maxDelayMilliseconds = decodeField<std::uint64_t>(in, "maxDelayMilliseconds");
    policy.jitterFactor = decodeField<double>(in, "jitterFactor");
}

namespace {
// Parsing serves as a check here; the text is returned exactly as it was written, not rebuilt from
// its components.
std::string decodeURLField(const json& in, std::string_view key) {
    auto text = decodeField<std::string>(in, key);
    if (!platform::URLComponents::parse(text)) {
        throw platform::DecodingError(platform::DecodingError::Kind::dataCorrupted, std::string(key), "Invalid URL string.");
    }
    return text;
}
}  // namespace

void to_json(json& out, const ConversationStartConfiguration& c) {
    out = json{{"host", c.host},
               {"startPath", c.startPath},
               {"characterId", c.characterId},
               {"sttMode", rawValue(c.sttMode)},
               {"preferredLanguages", c.preferredLanguages},
               {"startRequestBody", c.startRequestBody},
               {"startRequestHeaders", c.startRequestHeaders},
               {"retryPolicy", c.retryPolicy}};
    platform::encodeOptionalField(out, "requestTimeout", c.requestTimeout);
    platform::encodeOptionalField(out, "connection", c.connection);
}

namespace {
// The type is checked first because items() also walks arrays, with the indices as names. A
// missing key makes at() throw the JSON library's own exception, which the callers convert.
std::map<std::string, std::string> decodeStringMap(const json& in, std::string_view key) {
    const auto& object = in.at(std::string(key));
    if (!object.is_object()) platform::jsoncoding::throwTypeMismatch(object, "an object");
    std::map<std::string, std::string> result;
    for (const auto& [name, value] : object.items()) result[name] = decodeField<std::string>(object, name);
    return result;
}
}  // namespace

void from_json(const json& in, ConversationStartConfiguration& c) {
    c.host = decodeURLField(in, "host");
    c.startPath = decodeField<std::string>(in, "startPath");
    c.characterId = decodeField<std::string>(in, "characterId");
    const auto mode = decodeField<std::string>(in, "sttMode");
    const auto parsed = sttModeFromRawValue(mode);
    if (!parsed) {
        throw platform::DecodingError(platform::DecodingError::Kind::dataCorrupted, "sttMode",
                                      "Cannot initialize PipecatSTTMode from invalid value " + mode);
    }
    c.sttMode = *parsed;
    c.preferredLanguages = decodeField<std::vector<std::string>>(in, "preferredLanguages");
    try {
        c.startRequestBody = decodeStringMap(in, "startRequestBody");
    } catch (...) {
        platform::jsoncoding::rethrowAsDecodingError("startRequestBody");
    }
    try {
        c.startRequestHeaders = decodeStringMap(in, "startRequestHeaders");
    } catch (...) {
        platform::jsoncoding::rethrowAsDecodingError("startRequestHeaders");
    }
    c.requestTimeout = decodeOptionalField<double>(in, "requestTimeout");
    c.retryPolicy = decodeField<ConversationRetryPolicy>(in, "retryPolicy");
    // An absent key and an explicit null are treated alike: c.connection is left as it was and no
    // URL check runs.
    if (in.contains("connection") && !in.at("connection").is_null()) c.connection = decodeURLField(in, "connection");
}

}  // namespace lumora::pipecatconversationprovider
