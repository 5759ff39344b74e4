/*
 * Checks the packed resources 102 to 104 for size, content and inner layout, and the scrambling
 * that unscrambleResource undoes. Sizes and bytes are compared with what the pack tool generates,
 * while the layout test walks the loaded bytes by offset through intAt and floatAt. The scrambler
 * tests work on bytes made in memory.
 */
#include <gtest/gtest.h>

#include <cstring>

#include "motionsynth/runtime/Resources.h"
#include "motionsynth/runtime/Scrambler.h"
#include "motionsynth/tools/PackBuilder.h"

namespace lum::coreml {
namespace {

// Copies with memcpy because a field may start at an offset that is not aligned for its type.
// Nothing checks bounds, so at + 4 must not exceed the size.
int32_t intAt(const std::string& bytes, std::size_t at) {
    int32_t v = 0;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
}

float floatAt(const std::string& bytes, std::size_t at) {
    float v = 0;
    std::memcpy(&v, bytes.data() + at, 4);
    return v;
}

TEST(Resources, IdsAndSizes) {
    std::string out = "kept";
    EXPECT_FALSE(load_resource_bytes(101, out));
    EXPECT_FALSE(load_resource_bytes(105, out));
    // A refused id must leave the caller's string as it was.
    EXPECT_EQ(out, "kept");
    struct Case {
        int id;
        std::size_t size;
    };
    // Twice each: the second read finds the stored bytes whose pages the
    // first let go.
    for (int read = 0; read < 2; ++read)
        for (const auto& c : {Case{102, 4900}, Case{103, 2099220}, Case{104, 2099220}}) {
            ASSERT_TRUE(load_resource_bytes(c.id, out));
            EXPECT_EQ(out.size(), c.size);
            EXPECT_EQ(out, packgen::resourceBytes(c.id));  // what the tool wrote, unscrambled
        }
}

TEST(Resources, Layouts) {
    std::string stats;
    ASSERT_TRUE(load_resource_bytes(102, stats));
    EXPECT_EQ(intAt(stats, 0), 4);
    std::size_t at = 4;
    for (int table = 0; table < 4; ++table) {
        const int32_t n = intAt(stats, at);
        EXPECT_EQ(n, table < 2 ? 558 : 52);
        at += 4;
        for (int32_t k = 0; k < n; ++k, at += 4)
            if (table % 2 == 1) {
                EXPECT_GE(floatAt(stats, at), 0.5f);
                EXPECT_LE(floatAt(stats, at), 1.5f);
            }
    }
    // Each count is followed by that many 4-byte values: 4 + 4 * 4 + (2 * 558 + 2 * 52) * 4 =
    // 4900, so the walk must end exactly on the last byte.
    EXPECT_EQ(at, stats.size());
    std::string codebook;
    ASSERT_TRUE(load_resource_bytes(103, codebook));
    EXPECT_EQ(codebook.substr(0, 4), "CBKv");
    EXPECT_EQ(intAt(codebook, 4), 1);
    EXPECT_EQ(intAt(codebook, 8), 2);
    EXPECT_EQ(intAt(codebook, 12), 1025);
    EXPECT_EQ(intAt(codebook, 16), 256);
}

TEST(Scrambler, IsItsOwnInverse) {
    std::string empty;
    unscrambleResource(empty);
    EXPECT_TRUE(empty.empty());
    std::string bytes(5000, '\0');
    for (std::size_t k = 0; k < bytes.size(); ++k) bytes[k] = static_cast<char>(k * 7);
    std::string copy = bytes;
    unscrambleResource(copy);
    EXPECT_NE(copy, bytes);
    unscrambleResource(copy);
    EXPECT_EQ(copy, bytes);
}

TEST(Scrambler, TheWipeChangesTheTable) {
    ScrambleTable table;
    buildScrambleTable(table);
    const ScrambleTable built = table;
    wipeScrambleTable(table);
    EXPECT_NE(table, built);
}

}  // namespace
}  // namespace lum::coreml
