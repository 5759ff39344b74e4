/*
 * Turns the fetched bytes of a feed into an UpdateFeed or a short reason for refusing them.
 * verifiedFeed checks the size, then the signature over the exact body bytes, and only then lets
 * decode parse them. decode stops at the first field that fails, so a caller gets a complete feed
 * or none. The functions share no state.
 */
#include "Lumora/UpdateFeed.h"

#include <openssl/evp.h>

#include <charconv>
#include <memory>

#include "Foundation/ASCII.h"
#include "Foundation/Base64.h"
#include "Foundation/URLComponents.h"
#include "Foundation/UntrustedJSON.h"
#include "Foundation/Whitespace.h"

namespace lumora::app::updatefeed {

namespace {

struct KeyDeleter {
    void operator()(EVP_PKEY* key) const { EVP_PKEY_free(key); }
};
struct ContextDeleter {
    void operator()(EVP_MD_CTX* context) const { EVP_MD_CTX_free(context); }
};

std::optional<std::string> lowerHost(std::string_view url) {
    const auto components = platform::URLComponents::parse(url);
    if (!components) return std::nullopt;
    const auto host = components->host();
    if (!host || host->empty()) return std::nullopt;
    return platform::asciiLowercased(*host);
}

std::optional<std::string> schemeOf(std::string_view url) {
    const auto components = platform::URLComponents::parse(url);
    if (!components || !components->scheme()) return std::nullopt;
    return platform::asciiLowercased(*components->scheme());
}

}  // namespace

bool verifySignature(std::string_view body, std::string_view signature, std::string_view publicKey) {
    const auto key = platform::decodeBase64(platform::trimmedWhitespace(publicKey));
    const auto bytes = platform::decodeBase64(platform::trimmedWhitespace(signature));
    // Undecodable Base64 and wrong lengths count as a failed verification; a 31-byte key, for
    // instance, is turned down before OpenSSL sees it.
    if (!key || key->size() != 32 || !bytes || bytes->size() != 64) return false;
    std::unique_ptr<EVP_PKEY, KeyDeleter> pkey(EVP_PKEY_new_raw_public_key(EVP_PKEY_ED25519, nullptr, key->data(), key->size()));
    if (!pkey) return false;
    std::unique_ptr<EVP_MD_CTX, ContextDeleter> context(EVP_MD_CTX_new());
    // Ed25519 does its own hashing, so the digest argument must be null, and the body goes in with
    // a single EVP_DigestVerify call rather than in updates.
    if (!context || EVP_DigestVerifyInit(context.get(), nullptr, nullptr, nullptr, pkey.get()) != 1) return false;
    // Only 1 means a match: 0 is a mismatch and a negative value an error, so a plain truth test
    // would accept errors.
    return EVP_DigestVerify(context.get(), bytes->data(), bytes->size(), reinterpret_cast<const unsigned char*>(body.data()),
                            body.size()) == 1;
}

std::variant<UpdateFeed, UpdateFeedError> decode(std::string_view body, std::string_view feedURL) {
    // Checked here too, since decode can be called without verifiedFeed, as the fuzzer does.
    if (body.size() > maxFeedBytes) return UpdateFeedError{"the feed is over 64 KiB"};
    nlohmann::json json;
    try {
        json = platform::parseUntrustedJSON(body);
    } catch (const std::exception&) {
        return UpdateFeedError{"the feed is not JSON"};
    }
    if (!json.is_object()) return UpdateFeedError{"the feed is not a JSON object"};
    UpdateFeed feed;
    const auto version = json.find("version");
    if (version == json.end() || !version->is_string() || version->get_ref<const std::string&>().empty()) {
        return UpdateFeedError{"the feed has no version"};
    }
    feed.version = version->get<std::string>();
    // The build may be an integer or a string of digits: 42 and "42" both give 42, "42b" is not a
    // number, and 4.2 or true counts as no build.
    const auto build = json.find("build");
    if (build != json.end() && build->is_number_integer()) {
        feed.build = build->get<std::int64_t>();
    } else if (build != json.end() && build->is_string()) {
        const auto number = buildNumber(build->get_ref<const std::string&>());
        if (!number) return UpdateFeedError{"the feed's build is not a number"};
        feed.build = *number;
    } else {
        return UpdateFeedError{"the feed has no build"};
    }
    const auto url = json.find("url");
    if (url == json.end() || !url->is_string()) return UpdateFeedError{"the feed has no link"};
    feed.url = url->get<std::string>();
    // An address without a scheme gives an empty optional, which also differs from "https" and is
    // refused; "HTTPS" passes because schemeOf lowercases.
    if (schemeOf(feed.url) != "https") return UpdateFeedError{"the feed's link is not https"};
    const auto linkHost = lowerHost(feed.url);
    // linkHost is tested first because two empty optionals compare equal, so two addresses without
    // a host would otherwise match.
    if (!linkHost || linkHost != lowerHost(feedURL)) return UpdateFeedError{"the feed's link is on another host"};
    return feed;
}

std::variant<UpdateFeed, UpdateFeedError> verifiedFeed(std::string_view body, std::string_view signature,
                                                       std::string_view publicKey, std::string_view feedURL) {
    if (body.size() > maxFeedBytes) return UpdateFeedError{"the feed is over 64 KiB"};
    if (!verifySignature(body, signature, publicKey)) return UpdateFeedError{"the feed's signature does not verify"};
    return decode(body, feedURL);
}

std::optional<std::int64_t> buildNumber(std::string_view text) {
    if (text.empty()) return std::nullopt;
    std::int64_t value = 0;
    const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), value);
    // from_chars stops at the first character it can't use, so "12a" parses as 12 with the end
    // short of the text and is refused; " 12" and "+12" fail outright, and an overflow sets the
    // error.
    if (error != std::errc() || end != text.data() + text.size() || value < 0) return std::nullopt;
    return value;
}

}  // namespace lumora::app::updatefeed
