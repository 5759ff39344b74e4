#pragma once

// The text form of the model bundle's SHA-256 content digests: 64 lower-case
// hexadecimal characters per digest, and the fixed order of the named entries
// that a combined digest hashes one line at a time.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace lumora::core {

using SHA256Digest = std::array<std::uint8_t, 32>;

// A running SHA-256. Each update adds its whole buffer; an empty one adds nothing.
class SHA256 {
public:
    SHA256();
    ~SHA256();
    SHA256(SHA256&&) noexcept;
    SHA256& operator=(SHA256&&) noexcept;

    void update(std::span<const std::byte> bytes);
    // The UTF-8 bytes of a text, without terminator.
    void update(std::string_view text);
    // The digest of everything added; the hasher starts over afterwards.
    SHA256Digest finalize();

    static SHA256Digest hash(std::span<const std::byte> bytes);
    static SHA256Digest hash(std::string_view text);

private:
    struct State;
    std::unique_ptr<State> state_;
};

// Two lower-case hexadecimal digits per byte, in digest order, no separator.
std::string hexText(const SHA256Digest& digest);

struct DigestEntry {
    // A file's last path component, extension included.
    std::string name;
    std::string digest;

    bool operator==(const DigestEntry&) const = default;
};

// Stable, by name in the standard text order: canonically equivalent names
// are equal, ASCII orders by character code (capitals first). Digests take no part.
void sortEntriesByName(std::vector<DigestEntry>& entries);

}  // namespace lumora::core
