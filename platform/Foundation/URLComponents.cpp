/*
 * Splits URL text into components that stay percent-encoded, and joins them again. Parsing cuts
 * off scheme, fragment, query and authority in that order, checks each against its own character
 * set and leaves the path as the remainder. Getters with decoded results decode at each call, and
 * most setters encode on the way in, so comparison, resolution and output work on encoded text.
 * Some setters store their input unchecked, which is why the final assembly can still refuse a
 * combination that would read back differently.
 */
#include "Foundation/URLComponents.h"

#include <cstdint>

#include "Foundation/ASCII.h"
#include "Foundation/Utf8.h"

namespace lumora::platform {
namespace {

bool isAlpha(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
bool isHexDigit(char c) { return isDigit(c) || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }
bool isUnreserved(char c) { return isAlpha(c) || isDigit(c) || c == '-' || c == '.' || c == '_' || c == '~'; }
bool isSubDelim(char c) {
    switch (c) {
        case '!': case '$': case '&': case '\'': case '(': case ')':
        case '*': case '+': case ',': case ';': case '=':
            return true;
        default:
            return false;
    }
}
bool isPathChar(char c) { return isUnreserved(c) || isSubDelim(c) || c == ':' || c == '@'; }

// Every character satisfies `allowed` or is part of a well-formed %XX escape.
template <class Allowed>
bool isValidComponent(std::string_view text, Allowed allowed) {
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == '%') {
            // Both hex digits must lie inside the text: in "%4" i + 2 equals the size, so it is
            // rejected.
            if (i + 2 >= text.size() || !isHexDigit(text[i + 1]) || !isHexDigit(text[i + 2])) return false;
            i += 2;
        } else if (!allowed(c)) {
            return false;
        }
    }
    return true;
}

bool isValidScheme(std::string_view scheme) {
    if (scheme.empty() || !isAlpha(scheme.front())) return false;
    for (char c : scheme) {
        if (!isAlpha(c) && !isDigit(c) && c != '+' && c != '-' && c != '.') return false;
    }
    return true;
}

bool isValidHost(std::string_view host) {
    if (!host.empty() && host.front() == '[') {
        // "[]" is refused here, since a literal needs at least one character between its brackets.
        if (host.size() < 3 || host.back() != ']') return false;
        const std::string_view literal = host.substr(1, host.size() - 2);
        for (char c : literal) {
            if (!isUnreserved(c) && !isSubDelim(c) && c != ':') return false;
        }
        return true;
    }
    // ":" and "@" are left out of the host's set because they separate the port and the user info.
    return isValidComponent(host, [](char c) { return isUnreserved(c) || isSubDelim(c); });
}

// Expects a character that isHexDigit accepted; anything else gives a meaningless number.
int hexValue(char c) {
    if (isDigit(c)) return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    return c - 'A' + 10;
}

template <class Allowed>
std::string percentEncode(std::string_view text, Allowed allowed) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    out.reserve(text.size());
    for (char c : text) {
        if (allowed(c)) {
            out += c;
        } else {
            // char may be signed, so the byte is made unsigned before it indexes the digit table:
            // "é" in UTF-8 is C3 A9 and becomes "%C3%A9".
            const auto byte = static_cast<std::uint8_t>(c);
            out += '%';
            out += digits[byte >> 4];
            out += digits[byte & 0x0F];
        }
    }
    return out;
}

// Query item names and values: what a query may hold, less the characters
// that would change how it splits or reads ("&", "=", "+").
bool isQueryItemChar(char c) {
    // An "&" inside a value is written as "%26", so queryItems() splits the text where the items
    // were joined.
    return (isPathChar(c) || c == '/' || c == '?') && c != '&' && c != '=' && c != '+';
}

}  // namespace

bool isHTTPSURLWithHost(std::string_view url) {
    const std::optional<URLComponents> components = URLComponents::parse(url);
    // The parser keeps the scheme's case, so "HTTPS" is lowered before the comparison.
    if (!components || !components->scheme() || asciiLowercased(*components->scheme()) != "https") return false;
    const std::optional<std::string>& host = components->percentEncodedHost();
    return host && !host->empty();
}

std::string percentEncodedPathSegment(std::string_view text) {
    // "a/b" becomes "a%2Fb" and ".." becomes "%2E%2E", which removeDotSegments does not see as a
    // dot segment; the dot in "a.b" stays.
    const bool dotSegment = text == "." || text == "..";
    return percentEncode(text, [dotSegment](char c) { return isPathChar(c) && !(dotSegment && c == '.'); });
}

std::string percentDecode(std::string_view encoded) {
    std::string bytes;
    bytes.reserve(encoded.size());
    for (std::size_t i = 0; i < encoded.size(); ++i) {
        // An incomplete or malformed escape is copied literally, so "100%" stays "100%". "+" is
        // not turned into a space.
        if (encoded[i] == '%' && i + 2 < encoded.size() && isHexDigit(encoded[i + 1]) && isHexDigit(encoded[i + 2])) {
            bytes += static_cast<char>(hexValue(encoded[i + 1]) * 16 + hexValue(encoded[i + 2]));
            i += 2;
        } else {
            bytes += encoded[i];
        }
    }
    // UTF-8 is checked after all bytes are joined, because one character can span several escapes,
    // as in "%C3%A9".
    return decodeUTF8Lossy(bytes);
}

std::optional<URLComponents> URLComponents::parse(std::string_view text) {
    if (text.empty()) return std::nullopt;
    URLComponents url;
    std::string_view rest = text;

    // A ":" ends a scheme only when it comes before any "/", "?" or "#"; in "a/b:c" the slash
    // comes first, so the whole text is a path.
    const std::size_t delimiter = rest.find_first_of(":/?#");
    if (delimiter != std::string_view::npos && rest[delimiter] == ':') {
        const std::string_view scheme = rest.substr(0, delimiter);
        // Without a valid scheme the ":" would sit in a relative path's first
        // segment, which a URL cannot have.
        if (!isValidScheme(scheme)) return std::nullopt;
        url.scheme_ = std::string(scheme);
        rest.remove_prefix(delimiter + 1);
    }

    // The fragment has to go before the query is sought, since it may contain "?": "a#b?c" has the
    // fragment "b?c" and no query.
    if (const std::size_t hash = rest.find('#'); hash != std::string_view::npos) {
        const std::string_view fragment = rest.substr(hash + 1);
        if (!isValidComponent(fragment, [](char c) { return isPathChar(c) || c == '/' || c == '?'; })) {
            return std::nullopt;
        }
        url.fragment_ = std::string(fragment);
        rest = rest.substr(0, hash);
    }
    if (const std::size_t question = rest.find('?'); question != std::string_view::npos) {
        const std::string_view query = rest.substr(question + 1);
        if (!isValidComponent(query, [](char c) { return isPathChar(c) || c == '/' || c == '?'; })) {
            return std::nullopt;
        }
        // "a?" stores an empty query rather than none, and string() writes the "?" again.
        url.query_ = std::string(query);
        rest = rest.substr(0, question);
    }

    if (rest.starts_with("//")) {
        rest.remove_prefix(2);
        // Query and fragment are already gone, so the authority runs to the first "/" or to the
        // end.
        const std::size_t pathStart = rest.find('/');
        std::string_view authority = rest.substr(0, pathStart);
        rest = pathStart == std::string_view::npos ? std::string_view{} : rest.substr(pathStart);

        // The first "@" ends the user info. A second one lands in the host and is rejected there.
        if (const std::size_t at = authority.find('@'); at != std::string_view::npos) {
            const std::string_view userInfo = authority.substr(0, at);
            if (!isValidComponent(userInfo, [](char c) { return isUnreserved(c) || isSubDelim(c) || c == ':'; })) {
                return std::nullopt;
            }
            url.userInfo_ = std::string(userInfo);
            authority.remove_prefix(at + 1);
        }
        std::size_t hostEnd = 0;
        // A bracketed literal holds colons of its own, so its end is the bracket: "[::1]:8080"
        // gives hostEnd 5 and leaves ":8080" as the port text.
        if (!authority.empty() && authority.front() == '[') {
            const std::size_t close = authority.find(']');
            if (close == std::string_view::npos) return std::nullopt;
            hostEnd = close + 1;
        } else {
            hostEnd = std::min(authority.find(':'), authority.size());
        }
        const std::string_view host = authority.substr(0, hostEnd);
        if (!isValidHost(host)) return std::nullopt;
        url.host_ = std::string(host);
        std::string_view port = authority.substr(hostEnd);
        if (!port.empty()) {
            if (port.front() != ':') return std::nullopt;
            port.remove_prefix(1);
            // "host:" is accepted and leaves port_ absent, so string() writes it without the
            // colon.
            if (!port.empty()) {
                // At most five digits keep value at 99999 or below, so the sum cannot overflow
                // before the range check.
                if (port.size() > 5) return std::nullopt;
                int value = 0;
                for (char c : port) {
                    if (!isDigit(c)) return std::nullopt;
                    value = value * 10 + (c - '0');
                }
                if (value > 65535) return std::nullopt;
                url.port_ = value;
            }
        }
    }

    if (!isValidComponent(rest, [](char c) { return isPathChar(c) || c == '/'; })) return std::nullopt;
    url.path_ = std::string(rest);
    return url;
}

std::optional<std::string> URLComponents::host() const {
    if (!host_) return std::nullopt;
    return percentDecode(*host_);
}

std::string URLComponents::path() const { return percentDecode(path_); }

std::optional<std::vector<URLQueryItem>> URLComponents::queryItems() const {
    if (!query_) return std::nullopt;
    std::vector<URLQueryItem> items;
    // A present but empty query gives an empty list; without this return the loop would add one
    // item with an empty name.
    if (query_->empty()) return items;
    std::string_view rest = *query_;
    while (true) {
        const std::size_t amp = rest.find('&');
        const std::string_view item = rest.substr(0, amp);
        const std::size_t equals = item.find('=');
        // Splitting comes before decoding, so "%26" and "%3D" stay inside their item. "a=" gets an
        // empty value, "a" none.
        URLQueryItem decoded{percentDecode(item.substr(0, equals)), std::nullopt};
        if (equals != std::string_view::npos) decoded.value = percentDecode(item.substr(equals + 1));
        items.push_back(std::move(decoded));
        if (amp == std::string_view::npos) break;
        rest.remove_prefix(amp + 1);
    }
    return items;
}

// Without a host, string() omits user info and port too, though both stay stored.
void URLComponents::setHost(std::optional<std::string_view> host) {
    if (!host) {
        host_.reset();
        return;
    }
    host_ = percentEncode(*host, [](char c) { return isUnreserved(c) || isSubDelim(c); });
}

void URLComponents::setPath(std::string_view path) {
    // "%" is escaped as well, so "a%20b" becomes "a%2520b"; text that is already encoded belongs
    // in setPercentEncodedPath.
    path_ = percentEncode(path, [](char c) { return isPathChar(c) || c == '/'; });
}

void URLComponents::setQueryItems(const std::optional<std::vector<URLQueryItem>>& items) {
    if (!items) {
        query_.reset();
        return;
    }
    // An empty list leaves an empty query, which still prints "?"; an absent list removes the
    // query.
    std::string query;
    for (std::size_t i = 0; i < items->size(); ++i) {
        if (i > 0) query += '&';
        query += percentEncode((*items)[i].name, isQueryItemChar);
        if ((*items)[i].value) {
            query += '=';
            query += percentEncode(*(*items)[i].value, isQueryItemChar);
        }
    }
    query_ = std::move(query);
}

void URLComponents::appendQueryItems(const std::vector<URLQueryItem>& items) {
    if (items.empty()) return;
    // The existing query is kept as written, not decoded and encoded again: "a=1" plus b=2 gives
    // "a=1&b=2".
    std::string query = query_.value_or("");
    for (const auto& item : items) {
        if (!query.empty()) query += '&';
        query += percentEncode(item.name, isQueryItemChar);
        if (item.value) {
            query += '=';
            query += percentEncode(*item.value, isQueryItemChar);
        }
    }
    query_ = std::move(query);
}

namespace {

// RFC 3986, section 5.2.4.
std::string removeDotSegments(std::string_view input) {
    // Moves segments from input to output, and ".." takes the last one back: "/a/b/../c" builds
    // "/a/b", drops "/b" and ends as "/a/c". With nothing left to drop, output stays empty, so
    // "/../a" gives "/a".
    std::string output;
    auto dropLastSegment = [&output] {
        const std::size_t slash = output.rfind('/');
        output.erase(slash == std::string::npos ? 0 : slash);
    };
    while (!input.empty()) {
        if (input.starts_with("../")) {
            input.remove_prefix(3);
        } else if (input.starts_with("./")) {
            input.remove_prefix(2);
        } else if (input.starts_with("/./")) {
            // The second slash stays in the input to start the next segment.
            input.remove_prefix(2);
        } else if (input == "/.") {
            input = "/";
        } else if (input.starts_with("/../")) {
            input.remove_prefix(3);
            dropLastSegment();
        } else if (input == "/..") {
            // The remaining "/" is copied on the next pass, so "/a/b/.." ends as "/a/" with its
            // slash.
            input = "/";
            dropLastSegment();
        } else if (input == "." || input == "..") {
            input = {};
        } else {
            // The search skips a leading slash; otherwise length would be 0 and the loop would not
            // advance.
            const std::size_t next = input.find('/', input.front() == '/' ? 1 : 0);
            const std::size_t length = next == std::string_view::npos ? input.size() : next;
            output.append(input.substr(0, length));
            input.remove_prefix(length);
        }
    }
    return output;
}

}  // namespace

URLComponents URLComponents::resolve(const URLComponents& reference, const URLComponents& base) {
    URLComponents target;
    if (reference.scheme_) {
        target = reference;
        target.path_ = removeDotSegments(reference.path_);
        return target;
    }
    if (reference.host_) {
        target.userInfo_ = reference.userInfo_;
        target.host_ = reference.host_;
        target.port_ = reference.port_;
        target.path_ = removeDotSegments(reference.path_);
        target.query_ = reference.query_;
    } else {
        if (reference.path_.empty()) {
            target.path_ = base.path_;
            // Presence decides, not content: "#s" keeps the base's query, while "?" replaces it
            // with an empty one.
            target.query_ = reference.query_ ? reference.query_ : base.query_;
        } else {
            if (reference.path_.front() == '/') {
                target.path_ = removeDotSegments(reference.path_);
            } else {
                std::string merged;
                if (base.host_ && base.path_.empty()) {
                    merged = "/" + reference.path_;
                } else {
                    // The base's last segment gives way to the reference: "/b/c/d" with "../g"
                    // merges to "/b/c/../g" and resolves to "/b/g".
                    const std::size_t slash = base.path_.rfind('/');
                    merged = (slash == std::string::npos ? std::string() : base.path_.substr(0, slash + 1)) + reference.path_;
                }
                target.path_ = removeDotSegments(merged);
            }
            target.query_ = reference.query_;
        }
        target.userInfo_ = base.userInfo_;
        target.host_ = base.host_;
        target.port_ = base.port_;
    }
    target.scheme_ = base.scheme_;
    // The base's fragment is not inherited.
    target.fragment_ = reference.fragment_;
    return target;
}

std::optional<std::string> URLComponents::string() const {
    std::string text;
    if (scheme_) {
        // setScheme stores its text unchecked, so validity is tested here.
        if (!isValidScheme(*scheme_)) return std::nullopt;
        text += *scheme_;
        text += ':';
    }
    const bool hasAuthority = host_.has_value();
    if (hasAuthority) {
        // Host "h" followed by path "x" would read back as the host "hx".
        if (!path_.empty() && path_.front() != '/') return std::nullopt;
        text += "//";
        if (userInfo_) {
            text += *userInfo_;
            text += '@';
        }
        text += *host_;
        if (port_) {
            text += ':';
            text += std::to_string(*port_);
        }
    } else {
        // Such a path would be parsed as an authority.
        if (path_.starts_with("//")) return std::nullopt;
        if (!scheme_) {
            // "a:b" would read back with the scheme "a"; in "x/a:b" the colon comes after a slash
            // and is harmless.
            const std::string_view firstSegment = std::string_view(path_).substr(0, path_.find('/'));
            if (firstSegment.find(':') != std::string_view::npos) return std::nullopt;
        }
    }
    text += path_;
    if (query_) {
        text += '?';
        text += *query_;
    }
    if (fragment_) {
        text += '#';
        text += *fragment_;
    }
    return text;
}

}  // namespace lumora::platform
