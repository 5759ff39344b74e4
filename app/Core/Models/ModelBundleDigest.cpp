/*
 * Hashes bytes with OpenSSL's SHA-256, writes digests as hexadecimal text and puts named entries
 * into a fixed order. A hasher owns one OpenSSL context, which update feeds and finalize reads and
 * then restarts. The static hash functions run that sequence once on a fresh hasher.
 */
#include "Core/Models/ModelBundleDigest.h"

#include <algorithm>
#include <iterator>
#include <new>
#include <numeric>
#include <stdexcept>

#include <fmt/format.h>
#include <openssl/evp.h>

#include "CoreBase/UnicodeText.h"

namespace lumora::core {

struct SHA256::State {
    EVP_MD_CTX* context = nullptr;

    State() : context(EVP_MD_CTX_new()) {
        if (context == nullptr) throw std::bad_alloc();
        reset();
    }
    ~State() { EVP_MD_CTX_free(context); }
    State(const State&) = delete;
    State& operator=(const State&) = delete;

    void reset() {
        if (EVP_DigestInit_ex(context, EVP_sha256(), nullptr) != 1) throw std::runtime_error("SHA-256 is unavailable");
    }
};

SHA256::SHA256() : state_(std::make_unique<State>()) {}
// The destructor and moves are defaulted here, where State is complete, because unique_ptr needs
// the full type to delete it.
SHA256::~SHA256() = default;
// A moved-from hasher has no state and must be assigned again before it takes bytes or is
// finalised.
SHA256::SHA256(SHA256&&) noexcept = default;
SHA256& SHA256::operator=(SHA256&&) noexcept = default;

void SHA256::update(std::span<const std::byte> bytes) {
    if (bytes.empty()) return;
    EVP_DigestUpdate(state_->context, bytes.data(), bytes.size());
}

void SHA256::update(std::string_view text) { update(std::as_bytes(std::span(text.data(), text.size()))); }

SHA256Digest SHA256::finalize() {
    SHA256Digest digest{};
    unsigned int length = 0;
    EVP_DigestFinal_ex(state_->context, digest.data(), &length);
    // OpenSSL accepts no more data in a finished context until it is initialised again.
    state_->reset();
    return digest;
}

SHA256Digest SHA256::hash(std::span<const std::byte> bytes) {
    SHA256 hasher;
    hasher.update(bytes);
    return hasher.finalize();
}

SHA256Digest SHA256::hash(std::string_view text) {
    SHA256 hasher;
    hasher.update(text);
    return hasher.finalize();
}

std::string hexText(const SHA256Digest& digest) {
    std::string text;
    text.reserve(digest.size() * 2);
    // The padding keeps two digits per byte: 10 becomes "0a", so 32 bytes give 64 characters.
    for (const std::uint8_t byte : digest) fmt::format_to(std::back_inserter(text), "{:02x}", byte);
    return text;
}

void sortEntriesByName(std::vector<DigestEntry>& entries) {
    // Normalise each name once rather than at every comparison.
    std::vector<std::string> keys;
    keys.reserve(entries.size());
    for (const DigestEntry& entry : entries) keys.push_back(canonicalOrderKey(entry.name));
    // Positions are sorted instead of entries, so keys and entries stay aligned. Names b, a, a
    // give the order 1, 2, 0.
    std::vector<std::size_t> order(entries.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    // Ties broken by position keep equal names in their order (std::stable_sort
    // trips a deprecation in this standard library's headers).
    std::sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) {
        if (keys[a] != keys[b]) return keys[a] < keys[b];
        return a < b;
    });
    std::vector<DigestEntry> sorted;
    sorted.reserve(entries.size());
    // Each position occurs once in the order, so no entry is moved from twice.
    for (const std::size_t index : order) sorted.push_back(std::move(entries[index]));
    entries = std::move(sorted);
}

}  // namespace lumora::core
