/*
 * Checks how the window state travels between its JSON form and the user defaults, using an
 * in-memory defaults object in place of the real one. Loading is all or nothing: a value either
 * decodes to a complete state or yields none. Saving is pinned down to the exact bytes, then
 * checked by a round trip.
 */
#include <gtest/gtest.h>

#include "FernhollowLogger/testing/CapturingLog.h"
#include "UserDefaults/UserDefaults.h"
#include "WindowManagement/WindowStateStore.h"

namespace {

using namespace lumora::windowmanagement;
using lumora::platform::DefaultsData;
using lumora::windowsystem::Size;

// Turns text into the byte form the defaults store, both to plant a value and to compare what is
// stored later.
DefaultsData data(std::string_view text) { return DefaultsData(text.begin(), text.end()); }

// Each call builds fresh defaults holding just this value, so no case can see what another one
// stored.
std::optional<WindowState> loadFrom(std::string_view json) {
    auto defaults = lumora::platform::makeInMemoryUserDefaults({{std::string(kWindowStateDefaultsKey), data(json)}});
    return WindowStateStore(defaults).load();
}

TEST(WindowStateStoreTests, decodesTheAcceptedFormsAndRejectsTheRest) {
    struct Case {
        const char* json;
        std::optional<WindowState> expected;
    };
    // Tolerated are unknown keys, a null size, a null last mode and surplus numbers after width
    // and height. A bad optional part is not dropped but rejects the whole state, as with the last
    // mode "fullscreen". Mode names are case-sensitive, and 1e999 is rejected because it exceeds
    // the range of a double.
    const Case cases[] = {
        {R"({"currentMode":"scene","perModeSizes":{}})", WindowState{ViewMode::scene, {}, std::nullopt}},
        {R"({"perModeSizes":{"pip":[240,360,9],"transparent":null},"x":1,"currentMode":"pip","lastNonNativeFullscreenMode":null})",
         WindowState{ViewMode::pip, {.pip = Size{240, 360}}, std::nullopt}},
        {R"({"currentMode":"pip","perModeSizes":{"transparent":[592,700],"pip":[240,360]},"lastNonNativeFullscreenMode":"transparent"})",
         WindowState{ViewMode::pip, {.transparent = Size{592, 700}, .pip = Size{240, 360}}, ViewMode::transparent}},
        {R"({"currentMode":"Scene","perModeSizes":{}})", std::nullopt},
        {R"({"currentMode":"scene","perModeSizes":{},"lastNonNativeFullscreenMode":"fullscreen"})", std::nullopt},
        {R"({"currentMode":"scene"})", std::nullopt},
        {R"({"currentMode":null,"perModeSizes":{}})", std::nullopt},
        {R"({"currentMode":"scene","perModeSizes":null})", std::nullopt},
        {R"({"currentMode":"scene","perModeSizes":{"pip":[1]}})", std::nullopt},
        {R"({"currentMode":"scene","perModeSizes":{"pip":["1","2"]}})", std::nullopt},
        {R"({"currentMode":"scene","perModeSizes":{"pip":[1e999,2]}})", std::nullopt},
        {R"({"currentMode":"scene","perMo)", std::nullopt},
        {"[]", std::nullopt},
    };
    for (const auto& [json, expected] : cases) EXPECT_EQ(loadFrom(json), expected) << json;
}

TEST(WindowStateStoreTests, nothingStoredLoadsAsNone) {
    auto defaults = lumora::platform::makeInMemoryUserDefaults();
    EXPECT_EQ(WindowStateStore(defaults).load(), std::nullopt);
    // A string under the right key is not data, so it counts as nothing stored.
    defaults->set(kWindowStateDefaultsKey, "text, not data");
    EXPECT_EQ(WindowStateStore(defaults).load(), std::nullopt);
}

TEST(WindowStateStoreTests, savesCompactlyAndReadsBack) {
    auto defaults = lumora::platform::makeInMemoryUserDefaults();
    WindowStateStore store(defaults);
    store.save(WindowState{ViewMode::holographic, {}, std::nullopt});
    const auto stored = *defaults->dataValue(kWindowStateDefaultsKey);
    // The exact text fixes the key order and the lack of spaces, and shows that an absent last
    // mode is left out instead of written as null.
    EXPECT_EQ(std::string(stored.begin(), stored.end()), R"({"currentMode":"holographic","perModeSizes":{}})");

    // The height of 354.5 shows that fractions survive the round trip, and all four sizes are
    // filled so that a swapped pair would be noticed.
    const WindowState full{ViewMode::sPip,
                           {Size{300, 354.5}, Size{200, 300}, Size{350, 700}, Size{1920, 1080}},
                           ViewMode::scene};
    store.save(full);
    EXPECT_EQ(store.load(), full);
}

TEST(WindowStateStoreTests, anUndecodableValueWarnsOnceWithoutItsContentsAndStays) {
    lumora::fernhollowlogger::testing::ScopedCapturingLog log;
    const auto secret = R"({"currentMode":"privateModeName","perModeSizes":{}})";
    auto defaults = lumora::platform::makeInMemoryUserDefaults({{std::string(kWindowStateDefaultsKey), data(secret)}});
    WindowStateStore store(defaults);
    EXPECT_EQ(store.load(), std::nullopt);
    // The second load meets the same bad value and must add no second warning.
    EXPECT_EQ(store.load(), std::nullopt);
    const auto warnings = log->take("WindowStateStore", lumora::fernhollowlogger::LogLevel::warning);
    ASSERT_EQ(warnings.size(), 1u);
    EXPECT_EQ(warnings[0].find("privateModeName"), std::string::npos) << warnings[0];
    // A failed load leaves the stored bytes as they were; it neither erases nor rewrites them.
    EXPECT_EQ(defaults->dataValue(kWindowStateDefaultsKey), data(secret));
}

}  // namespace
