/*
 * Pins down how an in-memory defaults store converts, overwrites, removes and shares its values. A
 * table drives the scalar readers: each row seeds a fresh store with at most one value and states
 * what the boolean, integer, double and text readers must return. The remaining tests cover NaN,
 * the data and container readers, which convert nothing, changes to a seeded store, use from
 * several threads, and a null text pointer.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <thread>
#include <vector>

#include "UserDefaults/UserDefaults.h"

using namespace lumora::platform;

namespace {

constexpr auto kInt64Max = std::numeric_limits<std::int64_t>::max();
constexpr auto kInt64Min = std::numeric_limits<std::int64_t>::min();
constexpr auto kInfinity = std::numeric_limits<double>::infinity();

// One stored value and the answer expected from each scalar reader. A value that does not convert
// is expected to read as false, 0 or 0.0, while an empty stringValue means there is no text form,
// as for booleans, data and containers.
struct ReaderCase {
    const char* name;
    std::optional<DefaultsValue> stored;  // empty: nothing stored under the key
    bool boolValue;
    std::int64_t integerValue;
    double doubleValue;
    std::optional<std::string> stringValue;
};

// Numbers are true unless zero, but among the texts here only spellings of true and yes and "1"
// are, so "2" reads as false and yet as integer 2. Doubles truncate towards zero (-2.9 gives -2)
// and clamp at the int64 limits; 2^63 is one past the maximum, so it clamps too. Number text may
// have whitespace around it or one sign, but a leftover character, as in "12abc", turns the whole
// text into 0. A stored boolean reads as integer 0 even when true.
const ReaderCase kReaderCases[] = {
    {"missing", std::nullopt, false, 0, 0.0, std::nullopt},
    {"true", true, true, 0, 0.0, std::nullopt},
    {"false", false, false, 0, 0.0, std::nullopt},
    {"integer zero", 0, false, 0, 0.0, "0"},
    {"negative integer", -5, true, -5, -5.0, "-5"},
    {"int64 max", kInt64Max, true, kInt64Max, 9223372036854775807.0, "9223372036854775807"},
    {"int64 min", kInt64Min, true, kInt64Min, -9223372036854775808.0, "-9223372036854775808"},
    {"double 2.9 truncates", 2.9, true, 2, 2.9, "2.9"},
    {"double -2.9 truncates towards zero", -2.9, true, -2, -2.9, "-2.9"},
    {"double 0.1", 0.1, true, 0, 0.1, "0.1"},
    {"double 2.0", 2.0, true, 2, 2.0, "2"},
    {"double zero", 0.0, false, 0, 0.0, "0"},
    {"double minus zero", -0.0, false, 0, -0.0, "-0"},
    {"double 1e300 saturates", 1e300, true, kInt64Max, 1e300, "1e+300"},
    {"double -1e300 saturates", -1e300, true, kInt64Min, -1e300, "-1e+300"},
    {"double 2^63 saturates", 9223372036854775808.0, true, kInt64Max, 9223372036854775808.0, "9223372036854775808"},
    {"infinity", kInfinity, true, kInt64Max, kInfinity, "inf"},
    {"text true", "true", true, 0, 0.0, "true"},
    {"text TRUE", "TRUE", true, 0, 0.0, "TRUE"},
    {"text YES", "YES", true, 0, 0.0, "YES"},
    {"text yes", "yes", true, 0, 0.0, "yes"},
    {"text 1", "1", true, 1, 1.0, "1"},
    {"text 0", "0", false, 0, 0.0, "0"},
    {"text 2", "2", false, 2, 2.0, "2"},
    {"text false", "false", false, 0, 0.0, "false"},
    {"text NO", "NO", false, 0, 0.0, "NO"},
    {"empty text", "", false, 0, 0.0, ""},
    {"text true with a space", " true", false, 0, 0.0, " true"},
    {"padded integer text", " 42\n", false, 42, 42.0, " 42\n"},
    {"integer text with plus", "+7", false, 7, 7.0, "+7"},
    {"decimal text", "3.7", false, 3, 3.7, "3.7"},
    {"negative decimal text", "-3.7", false, -3, -3.7, "-3.7"},
    {"exponent text", "1e3", false, 1000, 1000.0, "1e3"},
    {"integer text beyond 64 bits", "99999999999999999999", false, kInt64Max, 1e20, "99999999999999999999"},
    {"int64 min text", "-9223372036854775808", false, kInt64Min, -9223372036854775808.0, "-9223372036854775808"},
    {"text with trailing garbage", "12abc", false, 0, 0.0, "12abc"},
    {"text with two signs", "+-5", false, 0, 0.0, "+-5"},
    {"text of a lone sign", "+", false, 0, 0.0, "+"},
    {"words", "abc", false, 0, 0.0, "abc"},
    {"data", DefaultsData{1}, false, 0, 0.0, std::nullopt},
    {"array", DefaultsArray{1}, false, 0, 0.0, std::nullopt},
    {"dictionary", DefaultsDictionary{{"a", 1}}, false, 0, 0.0, std::nullopt},
};

}  // namespace

TEST(TypedReaderTest, ConvertsEachKindAsDocumented) {
    for (const ReaderCase& row : kReaderCases) {
        // The rows share the same assertions, so a failure needs the row's name to be traceable.
        SCOPED_TRACE(row.name);
        DefaultsDictionary initial;
        if (row.stored) initial.emplace("key", *row.stored);
        const auto defaults = makeInMemoryUserDefaults(initial);
        EXPECT_EQ(defaults->boolValue("key"), row.boolValue);
        EXPECT_EQ(defaults->integerValue("key"), row.integerValue);
        // 0.0 equals -0.0, so this line cannot see the sign of minus zero; the expected text "-0"
        // does.
        EXPECT_EQ(defaults->doubleValue("key"), row.doubleValue);
        EXPECT_EQ(defaults->stringValue("key"), row.stringValue);
        // Tells a stored false or 0 from a missing key, which boolValue and integerValue answer
        // alike.
        EXPECT_EQ(defaults->contains("key"), row.stored.has_value());
    }
}

// NaN does not compare equal to itself, so it cannot be a table row and needs isnan here. As an
// integer it becomes 0 instead of clamping the way infinity does.
TEST(TypedReaderTest, NotANumberIsFalseAndZero) {
    const auto defaults = makeInMemoryUserDefaults({{"nan", std::numeric_limits<double>::quiet_NaN()}, {"text", "nan"}});
    EXPECT_FALSE(defaults->boolValue("nan"));
    EXPECT_EQ(defaults->integerValue("nan"), 0);
    EXPECT_TRUE(std::isnan(defaults->doubleValue("nan")));
    EXPECT_EQ(defaults->integerValue("text"), 0);
}

TEST(TypedReaderTest, ContainerAndDataReadersWantTheirKindExactly) {
    const DefaultsData data{0, 255};
    const DefaultsArray array{1, "two", DefaultsData{3}};
    const DefaultsDictionary dictionary{{"inner", array}};
    const auto defaults = makeInMemoryUserDefaults({
        {"data", data},
        {"array", array},
        {"dictionary", dictionary},
        {"text", "{\"inner\": [1]}"},
        {"empty data", DefaultsData{}},
    });
    EXPECT_EQ(defaults->dataValue("data"), data);
    // Data of zero bytes is still a present value and must not come back as nullopt.
    EXPECT_EQ(defaults->dataValue("empty data"), DefaultsData{});
    EXPECT_EQ(defaults->arrayValue("array"), array);
    EXPECT_EQ(defaults->dictionaryValue("dictionary"), dictionary);

    // Text is never data, and no reader reinterprets another kind.
    EXPECT_EQ(defaults->dataValue("text"), std::nullopt);
    // The text looks like a JSON dictionary, yet it must not be parsed into one.
    EXPECT_EQ(defaults->dictionaryValue("text"), std::nullopt);
    EXPECT_EQ(defaults->arrayValue("dictionary"), std::nullopt);
    EXPECT_EQ(defaults->dictionaryValue("array"), std::nullopt);
    EXPECT_EQ(defaults->dataValue("array"), std::nullopt);
    EXPECT_EQ(defaults->arrayValue("missing"), std::nullopt);
}

TEST(InMemoryUserDefaultsTest, SetOverwritesAndRemoveForgets) {
    const auto defaults = makeInMemoryUserDefaults({{"kept", 1}, {"changed", "old"}});
    defaults->set("changed", 2.5);
    defaults->set("added", true);
    defaults->remove("kept");
    // Removing an unknown key must change nothing; the comparison of the whole store below would
    // reveal a stray entry.
    defaults->remove("never stored");
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_EQ(defaults->dictionaryRepresentation(), (DefaultsDictionary{{"changed", 2.5}, {"added", true}}));
    EXPECT_EQ(defaults->object("kept"), std::nullopt);
    EXPECT_EQ(defaults->object("changed"), DefaultsValue(2.5));
}

// The threads share one store but write disjoint keys, so the final content is the same for every
// interleaving.
TEST(InMemoryUserDefaultsTest, ConcurrentWritersAndReaders) {
    const auto defaults = makeInMemoryUserDefaults();
    constexpr int kThreads = 8;
    constexpr int kWrites = 200;
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        // t is copied because the loop goes on changing it; the store can be captured by reference
        // because the threads are joined before it goes out of scope.
        threads.emplace_back([&, t] {
            for (int i = 0; i < kWrites; ++i) {
                // Each thread cycles through ten keys: t = 3 and i = 57 give "t3.7".
                const std::string key = "t" + std::to_string(t) + "." + std::to_string(i % 10);
                defaults->set(key, i);
                (void)defaults->integerValue(key);
                (void)defaults->dictionaryRepresentation();
                if (i % 7 == 0) defaults->remove(key);
            }
        });
    }
    for (auto& thread : threads) thread.join();
    for (int t = 0; t < kThreads; ++t) {
        // The last write of each key decides: i = kWrites - 10 + k, removed again when a multiple of 7.
        for (int k = 0; k < 10; ++k) {
            // The last values run from 190 to 199, and 196 alone is a multiple of 7, so k = 6 is
            // the key expected to be gone.
            const int last = kWrites - 10 + k;
            const std::string key = "t" + std::to_string(t) + "." + std::to_string(k);
            if (last % 7 == 0)
                EXPECT_FALSE(defaults->contains(key));
            else
                EXPECT_EQ(defaults->integerValue(key), last);
        }
    }
}

// Building a std::string from a null pointer is undefined, so the conversion has to catch null
// before it gets that far.
TEST(DefaultsValueTest, NullTextPointerIsTheEmptyText) {
    const char* nothing = nullptr;
    EXPECT_EQ(DefaultsValue(nothing), DefaultsValue(std::string()));
}
