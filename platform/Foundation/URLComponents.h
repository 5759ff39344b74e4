#pragma once

// A URL split into its components (RFC 3986), and put together again. Parsing
// never resolves against a base: relative references parse too, without a
// scheme. Text that is not a well-formed URL (spaces, stray "%", characters
// outside ASCII, a non-numeric port ...) does not parse at all.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace lumora::platform {

struct URLQueryItem {
    std::string name;
    // Absent for an item without "=".
    std::optional<std::string> value;

    bool operator==(const URLQueryItem&) const = default;
};

class URLComponents {
public:
    URLComponents() = default;

    static std::optional<URLComponents> parse(std::string_view text);

    const std::optional<std::string>& scheme() const noexcept { return scheme_; }
    // Decoded host; absent without an authority. An IP literal keeps its brackets.
    std::optional<std::string> host() const;
    const std::optional<std::string>& percentEncodedHost() const noexcept { return host_; }
    const std::optional<int>& port() const noexcept { return port_; }
    // Decoded path (invalid UTF-8 replaced); empty when the URL has none.
    std::string path() const;
    const std::string& percentEncodedPath() const noexcept { return path_; }
    const std::optional<std::string>& percentEncodedQuery() const noexcept { return query_; }
    // The query split at "&" and then at the first "=", decoded; absent without a query.
    std::optional<std::vector<URLQueryItem>> queryItems() const;
    const std::optional<std::string>& percentEncodedFragment() const noexcept { return fragment_; }

    // Setters take decoded text and encode what the component cannot hold.
    void setScheme(std::optional<std::string> scheme) { scheme_ = std::move(scheme); }
    void setHost(std::optional<std::string_view> host);
    void setPath(std::string_view path);
    // Takes the path as it is, already percent-encoded by the caller.
    void setPercentEncodedPath(std::string path) { path_ = std::move(path); }
    void setQueryItems(const std::optional<std::vector<URLQueryItem>>& items);
    // Adds encoded items after the query the URL already has (a query is made when there is none).
    void appendQueryItems(const std::vector<URLQueryItem>& items);

    // Relative-reference resolution (RFC 3986, section 5.2, strict): the
    // target of `reference` seen from `base`. A reference with a scheme stands
    // on its own; otherwise the base's parts fill in what the reference leaves
    // out, and "." and ".." segments are removed. The base should be absolute.
    static URLComponents resolve(const URLComponents& reference, const URLComponents& base);

    // The URL text, or nothing when the components cannot form a URL (an
    // invalid scheme, a relative path after a host, "//" starting a path
    // without a host, ":" in the first segment of a path without a scheme).
    std::optional<std::string> string() const;

    bool operator==(const URLComponents&) const = default;

private:
    std::optional<std::string> scheme_;
    std::optional<std::string> userInfo_;
    std::optional<std::string> host_;
    std::optional<int> port_;
    std::string path_;
    std::optional<std::string> query_;
    std::optional<std::string> fragment_;
};

// Whether `url` parses, its scheme is "https" in any case and it names a
// non-empty host ("https:///path" names none).
bool isHTTPSURLWithHost(std::string_view url);

// Decodes %XX escapes; invalid UTF-8 in the result is replaced with U+FFFD.
std::string percentDecode(std::string_view encoded);

// `text` as exactly one path segment: everything a segment cannot hold is
// escaped ("/" included), and so are the dots of "." and "..", which would
// otherwise move the path up when it is resolved.
std::string percentEncodedPathSegment(std::string_view text);

}  // namespace lumora::platform
