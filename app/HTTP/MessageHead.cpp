/*
 * Parses the head of an HTTP/1 message, meaning its start line and header fields, from raw bytes.
 * `headEnd` finds where the head stops, `parseHead` splits that text into a `Head` or rejects it
 * as a whole, and `statusCode` and the `Head` lookups then read the result.
 */
#include "HTTP/MessageHead.h"

#include <algorithm>
#include <cctype>

#include "Foundation/ASCII.h"
#include "Foundation/Whitespace.h"

namespace lumora::http {

namespace {

using platform::equalsIgnoringASCIICase;
using platform::trimmedWhitespace;

bool isTokenCharacter(char c) {
    // The cast matters because std::isalnum is undefined for negative char values.
    return std::isalnum(static_cast<unsigned char>(c)) || std::string_view("!#$%&'*+-.^_`|~").find(c) != std::string_view::npos;
}

}  // namespace

std::optional<std::string> Head::value(std::string_view name) const {
    for (const auto& [field, value] : headers) {
        if (equalsIgnoringASCIICase(field, name)) return value;
    }
    return std::nullopt;
}

bool Head::hasToken(std::string_view name, std::string_view token) const {
    for (const auto& [field, value] : headers) {
        if (!equalsIgnoringASCIICase(field, name)) continue;
        // Walks the comma-separated items, so "keep-alive, Upgrade" has the token "upgrade".
        // Repeated fields are all searched, unlike in `value`, which stops at the first.
        std::string_view rest = value;
        while (!rest.empty()) {
            auto comma = rest.find(',');
            if (equalsIgnoringASCIICase(trimmedWhitespace(rest.substr(0, comma)), token)) return true;
            if (comma == std::string_view::npos) break;
            rest.remove_prefix(comma + 1);
        }
    }
    return false;
}

std::optional<std::size_t> headEnd(std::string_view bytes) {
    auto at = bytes.find("\r\n\r\n");
    if (at == std::string_view::npos) return std::nullopt;
    // The offset lies just past the blank line, where the body begins.
    return at + 4;
}

std::optional<Head> parseHead(std::string_view text) {
    if (text.size() > kMaxHeadSize) return std::nullopt;
    // Drops the blank line's CRLF when the text runs up to `headEnd`; any other blank line has no
    // colon and is rejected below.
    if (text.size() >= 2 && text.substr(text.size() - 2) == "\r\n") text.remove_suffix(2);
    Head head;
    bool first = true;
    // `first` forces one pass on empty text, so that it fails as an empty start line instead of
    // yielding an empty head.
    while (!text.empty() || first) {
        auto lineEnd = text.find("\r\n");
        std::string_view line = text.substr(0, lineEnd);
        text = lineEnd == std::string_view::npos ? std::string_view() : text.substr(lineEnd + 2);
        for (char c : line) {
            // Lines are split at CRLF pairs only, so a CR or LF still present here stands alone,
            // and it fails the whole head.
            if (c == '\r' || c == '\n' || c == '\0') return std::nullopt;
        }
        if (first) {
            if (line.empty()) return std::nullopt;
            head.startLine = std::string(line);
            first = false;
            continue;
        }
        auto colon = line.find(':');
        if (colon == std::string_view::npos || colon == 0) return std::nullopt;
        std::string_view name = line.substr(0, colon);
        // This also rejects a space before the colon and continuation lines that begin with a
        // space.
        if (!std::all_of(name.begin(), name.end(), isTokenCharacter)) return std::nullopt;
        head.headers.emplace_back(std::string(name), std::string(trimmedWhitespace(line.substr(colon + 1))));
    }
    return head;
}

std::optional<int> statusCode(const Head& head) {
    std::string_view line = head.startLine;
    if (line.substr(0, 5) != "HTTP/") return std::nullopt;
    auto space = line.find(' ');
    // In "HTTP/1.1 200 OK" the space is at 8, the digits fill 9 to 11, and index 12 must be a
    // space or the end of the line. Any three digits pass, from 000 to 999.
    if (space == std::string_view::npos || line.size() < space + 4) return std::nullopt;
    std::string_view digits = line.substr(space + 1, 3);
    if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; })) return std::nullopt;
    if (line.size() > space + 4 && line[space + 4] != ' ') return std::nullopt;
    return (digits[0] - '0') * 100 + (digits[1] - '0') * 10 + (digits[2] - '0');
}

}  // namespace lumora::http
