/*
 * Reads and writes the protobuf wire format. A Reader walks one message: next() decodes a key and
 * then its value, and nested() opens a length-delimited field as another Reader over the same
 * memory, without copying. A Writer appends encoded fields to its own buffer. Once a Reader has
 * failed, next() keeps returning false and the first reason it gave is kept.
 */
#include "motionsynth/mlmodel/Wire.h"

#include <cstring>

namespace lum::mlmodel::wire {

Reader::Reader(std::string_view data, int depth, std::string& error)
    : p_(data.data()), end_(data.data() + data.size()), depth_(depth), error_(&error) {}

bool Reader::fail(const char* why) {
    if (!failed_) *error_ = why;
    failed_ = true;
    return false;
}

bool Reader::varint(uint64_t& value) {
    value = 0;
    // Seven bits per byte, lowest group first: 0xAC 0x02 gives 44 + (2 << 7) = 300. The last shift
    // is 63, so at most ten bytes are read.
    for (int shift = 0; shift < 64; shift += 7) {
        if (p_ == end_) return fail("truncated varint");
        const auto byte = static_cast<uint8_t>(*p_++);
        value |= static_cast<uint64_t>(byte & 0x7f) << shift;
        if ((byte & 0x80) == 0) return true;
    }
    return fail("truncated varint");
}

bool Reader::next(Field& field) {
    if (failed_ || p_ == end_) return false;
    uint64_t key = 0;
    if (!varint(key)) return false;
    // The low three bits are the wire type: key 0x12 is field 2 of type Bytes.
    const uint64_t number = key >> 3;
    if (number == 0 || number > 0x1fffffff) return fail("invalid field number");
    field.number = static_cast<uint32_t>(number);
    field.bytes = {};
    field.varint = 0;
    const auto left = static_cast<std::size_t>(end_ - p_);
    switch (key & 7) {
    case 0:
        field.type = WireType::Varint;
        return varint(field.varint);
    case 1:
        field.type = WireType::Fixed64;
        if (left < 8) return fail("length past the buffer");
        std::memcpy(&field.varint, p_, 8);
        p_ += 8;
        return true;
    case 2: {
        field.type = WireType::Bytes;
        uint64_t length = 0;
        if (!varint(length)) return false;
        // Measured afresh, because `left` was taken before the length's own bytes were read.
        // Comparing before p_ moves keeps an oversized length from carrying it past end_.
        if (length > static_cast<uint64_t>(end_ - p_)) return fail("length past the buffer");
        field.bytes = std::string_view(p_, static_cast<std::size_t>(length));
        p_ += length;
        return true;
    }
    case 5: {
        field.type = WireType::Fixed32;
        if (left < 4) return fail("length past the buffer");
        uint32_t value = 0;
        std::memcpy(&value, p_, 4);
        field.varint = value;
        p_ += 4;
        return true;
    }
    default:
        return fail("unsupported wire type");
    }
}

bool Reader::nested(const Field& field, Reader& out) {
    if (field.type != WireType::Bytes) return fail("message field of the wrong wire type");
    if (depth_ + 1 > kMaxNesting) return fail("nesting over 32");
    // The new Reader reports into the same string but has its own failed flag, so callers must
    // check it separately.
    out = Reader(field.bytes, depth_ + 1, *error_);
    return true;
}

void Writer::rawVarint(uint64_t value) {
    while (value >= 0x80) {
        out_.push_back(static_cast<char>((value & 0x7f) | 0x80));
        value >>= 7;
    }
    out_.push_back(static_cast<char>(value));
}

void Writer::varint(uint32_t number, uint64_t value) {
    tag(number, WireType::Varint);
    rawVarint(value);
}

void Writer::bytes(uint32_t number, std::string_view value) {
    tag(number, WireType::Bytes);
    rawVarint(value.size());
    out_.append(value);
}

void Writer::fixed32(uint32_t number, uint32_t value) {
    tag(number, WireType::Fixed32);
    char raw[4];
    std::memcpy(raw, &value, 4);
    out_.append(raw, 4);
}

void Writer::packedFloats(uint32_t number, const float* values, std::size_t count) {
    tag(number, WireType::Bytes);
    rawVarint(count * 4);
    out_.append(reinterpret_cast<const char*>(values), count * 4);
}

void Writer::packedVarints(uint32_t number, const int64_t* values, std::size_t count) {
    // The byte length comes before the payload and varints differ in size, so the values are
    // encoded apart first.
    Writer inner;
    for (std::size_t i = 0; i < count; ++i) inner.rawVarint(static_cast<uint64_t>(values[i]));
    bytes(number, inner.out_);
}

}  // namespace lum::mlmodel::wire
