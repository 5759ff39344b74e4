/*
 * Turns the agent channel's plain values into what goes over the wire and back: an endpoint into a
 * web-socket URL, an attempt number into a wait, a request into JSON and a reply frame into its
 * fields. The functions keep no state between calls, so they need no order. The URL builder
 * reports failure by an empty optional, while reply parsing lets the field decoders throw.
 */
#include "CloudflareAgents/AgentRecords.h"

#include <cmath>
#include <limits>

#include "Foundation/URLComponents.h"

namespace lumora::cloudflareagents {

std::optional<std::string> AgentEndpoint::url(const std::string& base, const std::string& pk,
                                              const std::map<std::string, std::string>& query,
                                              bool developerBuild) const {
    auto components = platform::URLComponents::parse(base);
    if (!components) return std::nullopt;
    // The comparison is exact, so a base without a scheme, or with one other than "http", takes
    // the "wss" branch.
    const bool plain = components->scheme() == std::optional<std::string>("http");
    // The query holds the access token: never over plain ws outside developer builds.
    if (plain && !developerBuild) return std::nullopt;
    components->setScheme(plain ? "ws" : "wss");
    // Replaces the base's own path. The parts are already encoded: encoding them again would turn
    // "user%201" into "user%25201".
    components->setPercentEncodedPath("/agents/" + slug + "/" + instance);
    std::vector<platform::URLQueryItem> items{{"_pk", pk}};
    for (const auto& [name, value] : query) {  // std::map: ascending by name
        if (name != "_pk") items.push_back({name, value});
    }
    components->setQueryItems(items);
    return components->string();
}

std::chrono::milliseconds AgentBackoff::delay(std::int64_t attempt) const {
    if (attempt < 1) return std::chrono::milliseconds(0);
    const double raw = baseMilliseconds * std::pow(factor, static_cast<double>(attempt - 1));
    // With a NaN `raw` the comparison is false, so `d` stays NaN and the check below catches it.
    double d = maxMilliseconds < raw ? maxMilliseconds : raw;
    // Out of range (or NaN): fall back to the cap, then to zero.
    constexpr double kLimit = 9.2e18;
    // The limit lies just under 2^63, about 9.22e18, so the cast to a 64-bit integer below cannot
    // overflow.
    const auto usable = [&](double v) { return std::isfinite(v) && std::fabs(v) < kLimit; };
    if (!usable(d)) d = usable(maxMilliseconds) ? maxMilliseconds : 0;
    if (d < 0) d = 0;
    return std::chrono::milliseconds(static_cast<std::int64_t>(std::round(d)));
}

void to_json(nlohmann::json& json, const AgentRPCRequest& request) {
    json = nlohmann::json{{"type", request.type}, {"id", request.id}, {"method", request.method}, {"args", request.args}};
}

void from_json(const nlohmann::json& json, AgentRPCReply& reply) {
    reply.id = platform::decodeField<std::string>(json, "id");
    reply.success = platform::decodeField<bool>(json, "success");
    // An absent "done" stays empty rather than false, because the frame decoder drops only an
    // explicit false.
    reply.done = platform::decodeOptionalField<bool>(json, "done");
    reply.error = platform::decodeOptionalField<std::string>(json, "error");
}

namespace {
std::string describe(AgentRPCError::Kind kind, const std::string& message) {
    switch (kind) {
        case AgentRPCError::Kind::rejected: return "RPC rejected: " + message;
        case AgentRPCError::Kind::notConnected: return "Agent channel is not connected";
        case AgentRPCError::Kind::disconnected: return "Agent channel disconnected before the reply";
        case AgentRPCError::Kind::timedOut: return "RPC timed out";
    }
    return "RPC failed";
}
}  // namespace

// The base class is initialised first, so `message` is read for the text before it is moved into
// the member.
AgentRPCError::AgentRPCError(Kind kind, std::string message)
    : std::runtime_error(describe(kind, message)), kind_(kind), message_(std::move(message)) {}

}  // namespace lumora::cloudflareagents
