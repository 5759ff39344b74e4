#pragma once

// An immutable byte buffer whose copies share one allocation, so pictures and
// audio blocks travel between threads and queues without being copied. Equal
// when the bytes are equal.

#include <algorithm>
#include <cstdint>
#include <memory>
#include <span>
#include <string_view>
#include <vector>

namespace lumora::platform {

class SharedBytes {
public:
    SharedBytes() = default;
    SharedBytes(std::vector<std::uint8_t> bytes)  // NOLINT: a buffer is its bytes
        : bytes_(bytes.empty() ? nullptr : std::make_shared<const std::vector<std::uint8_t>>(std::move(bytes))) {}
    SharedBytes(const std::uint8_t* data, std::size_t size) : SharedBytes(std::vector<std::uint8_t>(data, data + size)) {}

    const std::uint8_t* data() const noexcept { return bytes_ ? bytes_->data() : nullptr; }
    std::size_t size() const noexcept { return bytes_ ? bytes_->size() : 0; }
    bool empty() const noexcept { return size() == 0; }
    std::span<const std::uint8_t> span() const noexcept { return {data(), size()}; }
    std::string_view view() const noexcept { return {reinterpret_cast<const char*>(data()), size()}; }
    std::vector<std::uint8_t> toVector() const { return {data(), data() + size()}; }

    friend bool operator==(const SharedBytes& a, const SharedBytes& b) noexcept {
        return a.bytes_ == b.bytes_ || std::ranges::equal(a.span(), b.span());
    }

private:
    std::shared_ptr<const std::vector<std::uint8_t>> bytes_;
};

}  // namespace lumora::platform
