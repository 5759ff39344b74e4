#include "LumoraAPI/PathSegment.h"

namespace lumora::lumoraapi {
namespace {

bool allowedInSegment(unsigned char c) {
    if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9')) return true;
    switch (c) {
    case '-': case '.': case '_': case '~':                          // unreserved
    case '!': case '$': case '&': case '\'': case '(': case ')':
    case '*': case '+': case ',': case ';': case '=':                // sub-delims
    case ':': case '@':
        return true;
    default:
        return false;
    }
}

void appendEscaped(std::string& out, unsigned char c) {
    static constexpr char kHex[] = "0123456789ABCDEF";
    out += '%';
    out += kHex[c >> 4];
    out += kHex[c & 0x0F];
}

}  // namespace

std::string percentEncodedPathSegment(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    const bool dotSegment = text == "." || text == "..";
    for (const char ch : text) {
        const auto c = static_cast<unsigned char>(ch);
        if (allowedInSegment(c) && !(dotSegment && c == '.')) {
            out += ch;
        } else {
            appendEscaped(out, c);
        }
    }
    return out;
}

}  // namespace lumora::lumoraapi
