#pragma once

// The update feed: installs come from packages, so the application only
// checks for a newer build and tells; it never downloads or runs code. The
// feed is a JSON object {"version", "build", "url"} of at most 64 KiB,
// Ed25519-signed: the signature (Base64 of its 64 bytes, one line) is served
// at the feed's address + ".sig" and checked against the build's public key
// (Base64 of its 32 bytes) before anything of the feed is read. The link
// offered must be https on the feed's own host.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <variant>

namespace lumora::app {

struct UpdateFeed {
    std::string version;
    std::int64_t build = 0;
    std::string url;

    bool operator==(const UpdateFeed&) const = default;
};

struct UpdateFeedError {
    std::string reason;
    bool operator==(const UpdateFeedError&) const = default;
};

namespace updatefeed {

inline constexpr std::size_t maxFeedBytes = 64 * 1024;
inline constexpr std::string_view signatureSuffix = ".sig";

// Whether `signature` (Base64 text, surrounding white space allowed) is
// `publicKey`'s (Base64 of a raw Ed25519 key) Ed25519 signature of `body`.
bool verifySignature(std::string_view body, std::string_view signature, std::string_view publicKey);

// The feed in `body`, fetched from `feedURL`; the error says why not, never
// quoting the feed.
std::variant<UpdateFeed, UpdateFeedError> decode(std::string_view body, std::string_view feedURL);

// Both: the signature first, then the feed.
std::variant<UpdateFeed, UpdateFeedError> verifiedFeed(std::string_view body, std::string_view signature,
                                                       std::string_view publicKey, std::string_view feedURL);

// The running build's number ("CFBundleVersion"); none when it is not a number.
std::optional<std::int64_t> buildNumber(std::string_view text);

}  // namespace updatefeed

}  // namespace lumora::app
