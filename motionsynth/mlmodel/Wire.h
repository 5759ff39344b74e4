// A reader of the protocol-buffer wire format, for model files that
// arrive in downloaded packs: every length is checked against the bytes left
// and nesting is bounded, so no input can read past its buffer or recurse
// without limit.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace lum::mlmodel::wire {

inline constexpr int kMaxNesting = 32;

enum class WireType : uint8_t { Varint = 0, Fixed64 = 1, Bytes = 2, Fixed32 = 5 };

struct Field {
    uint32_t number = 0;
    WireType type = WireType::Varint;
    uint64_t varint = 0;       // Varint, Fixed32, Fixed64
    std::string_view bytes;    // Bytes
};

class Reader {
public:
    // depth: the nesting of the message being read (0 for the outermost).
    Reader(std::string_view data, int depth, std::string& error);

    // The next field, or false at the end or on malformed input (then the
    // error text is set and `failed()` is true).
    bool next(Field& field);
    bool failed() const { return failed_; }

    // A reader of an embedded message one level deeper; fails past the limit.
    bool nested(const Field& field, Reader& out);
    int depth() const { return depth_; }

    // Marks the reader failed with the text (the first failure's text stays).
    bool fail(const char* why);

private:
    bool varint(uint64_t& value);

    const char* p_;
    const char* end_;
    int depth_;
    std::string* error_;
    bool failed_ = false;
};

// Decodes every varint of a packed field; false when one is truncated.
bool unpackVarints(std::string_view bytes, std::string& error, auto&& sink) {
    const auto* p = reinterpret_cast<const uint8_t*>(bytes.data());
    const auto* end = p + bytes.size();
    while (p < end) {
        uint64_t value = 0;
        int shift = 0;
        for (;;) {
            if (p == end || shift > 63) {
                error = "truncated varint";
                return false;
            }
            const uint8_t byte = *p++;
            value |= static_cast<uint64_t>(byte & 0x7f) << shift;
            if ((byte & 0x80) == 0) break;
            shift += 7;
        }
        sink(value);
    }
    return true;
}

// Protocol-buffer writer, for the tools and tests that produce packs.
class Writer {
public:
    void varint(uint32_t number, uint64_t value);
    void bytes(uint32_t number, std::string_view value);
    void message(uint32_t number, const Writer& inner) { bytes(number, inner.out_); }
    void fixed32(uint32_t number, uint32_t value);
    void packedFloats(uint32_t number, const float* values, std::size_t count);
    void packedVarints(uint32_t number, const int64_t* values, std::size_t count);
    const std::string& data() const { return out_; }

private:
    void rawVarint(uint64_t value);
    void tag(uint32_t number, WireType type) { rawVarint((static_cast<uint64_t>(number) << 3) | static_cast<uint8_t>(type)); }
    std::string out_;
};

}  // namespace lum::mlmodel::wire
