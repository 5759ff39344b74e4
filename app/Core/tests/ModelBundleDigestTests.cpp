/*
 * Pins the hex text of a digest, the incremental SHA-256 hasher and the ordering of digest entries
 * by name. Streamed input is checked against the one-shot hash of the same bytes, and the ordering
 * table covers ties, accents and characters beyond ASCII.
 */
#include "Core/Models/ModelBundleDigest.h"

#include <gtest/gtest.h>

#include <vector>

namespace lumora::core {
namespace {

TEST(HexTextTest, TwoLowerCaseDigitsPerByte) {
    SHA256Digest zeros{};
    EXPECT_EQ(hexText(zeros), std::string(64, '0'));

    SHA256Digest mixed{};
    // 10 is 0x0a and 171 is 0xab, so the text opens with "0aab"; the leading zero must not be
    // dropped. Byte 31 is the last, and substr(60) shows bytes 30 and 31 as "00ff".
    mixed[0] = 10;
    mixed[1] = 171;
    mixed[31] = 255;
    const std::string text = hexText(mixed);
    EXPECT_EQ(text.size(), 64u);
    EXPECT_EQ(text.substr(0, 4), "0aab");
    EXPECT_EQ(text.substr(60), "00ff");
}

TEST(SHA256Test, KnownDigests) {
    EXPECT_EQ(hexText(SHA256::hash(std::string_view{})),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(hexText(SHA256::hash("abc")), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
}

TEST(SHA256Test, UpdatesAddUpAndEmptyBuffersAddNothing) {
    SHA256 hasher;
    hasher.update("a");
    // Both kinds of empty input sit between "a" and "bc", so a hasher that padded or closed a
    // block on them would miss the digest of "abc".
    hasher.update(std::span<const std::byte>{});
    hasher.update("");
    const std::byte bc[] = {std::byte{'b'}, std::byte{'c'}};
    hasher.update(bc);
    EXPECT_EQ(hasher.finalize(), SHA256::hash("abc"));
    // A finished hasher starts over.
    EXPECT_EQ(hasher.finalize(), SHA256::hash(""));
}

TEST(SHA256Test, CombinedDigestLinesHashAsTheirUTF8Bytes) {
    // What the model repository hashes per file: digest text, two spaces, name, line feed.
    SHA256 hasher;
    hasher.update(std::string(64, '0') + "  caf\xC3\xA9.bundle\n");
    const std::string line = std::string(64, '0') + "  caf\xC3\xA9.bundle\n";
    EXPECT_EQ(hasher.finalize(), SHA256::hash(std::as_bytes(std::span(line.data(), line.size()))));
}

TEST(SortEntriesByNameTest, OrdersByNameStably) {
    struct Case {
        const char* label;
        std::vector<DigestEntry> input;
        std::vector<DigestEntry> expected;
    };
    const std::string d1(64, '1');
    const std::string d2(64, '2');
    const std::string d3(64, '3');
    // "f.bundle" precedes the accented names, so they rank as U+00E9 rather than by a leading "e".
    // The last row separates code point order from UTF-16 order: U+FF41 is below U+1F600, yet the
    // surrogate 0xD83D is below 0xFF41.
    const Case cases[] = {
        {"empty", {}, {}},
        {"one", {{"only.bundle", d1}}, {{"only.bundle", d1}}},
        {"capitals first",
         {{"b.bundle", d1}, {"a.bundle", d2}, {"A.bundle", d3}},
         {{"A.bundle", d3}, {"a.bundle", d2}, {"b.bundle", d1}}},
        {"equal names keep their order whatever their digests",
         {{"same.bundle", d3}, {"same.bundle", d1}, {"other.bundle", d2}},
         {{"other.bundle", d2}, {"same.bundle", d3}, {"same.bundle", d1}}},
        // "é" precomposed and as "e" + combining acute are one name: input order stays.
        {"canonically equivalent names are equal",
         {{"e\xCC\x81.bundle", d1}, {"\xC3\xA9.bundle", d2}, {"f.bundle", d3}},
         {{"f.bundle", d3}, {"e\xCC\x81.bundle", d1}, {"\xC3\xA9.bundle", d2}}},
        {"code point order beyond ASCII",
         {{"\xEF\xBD\x81.bundle", d1}, {"\xF0\x9F\x98\x80.bundle", d2}, {"z.bundle", d3}},
         {{"z.bundle", d3}, {"\xEF\xBD\x81.bundle", d1}, {"\xF0\x9F\x98\x80.bundle", d2}}},
    };
    for (const Case& c : cases) {
        // Sorting works in place and the table is const, hence the copy.
        std::vector<DigestEntry> entries = c.input;
        sortEntriesByName(entries);
        EXPECT_EQ(entries, c.expected) << c.label;
    }
}

}  // namespace
}  // namespace lumora::core
