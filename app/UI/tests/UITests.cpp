/*
 * Checks the parts of the UI that can be tested without a widget: effect names, strings, colours,
 * banner sizes, and the glow's pattern, clock and level meter. The tests share no state and run in
 * any order. Time is an argument wherever it matters, so nothing waits for a real clock. The
 * meter's test alone starts a second thread, to read levels while they are being written.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <bit>
#include <chrono>
#include <cmath>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include "UI/BannerMetrics.h"
#include "UI/GlowClock.h"
#include "UI/GlowMeter.h"
#include "UI/GlowPattern.h"
#include "UI/Palette.h"
#include "UI/Strings.h"
#include "UI/UnityCharacterEffectSink.h"

namespace lumora::ui {
namespace {

using namespace std::chrono_literals;

TEST(UnityCharacterEffectSinkTest, StoppingPrefixesTheName) {
    std::vector<std::string> played;
    UnityCharacterEffectSink sink([&](const std::string& name) { played.push_back(name); });
    // Called through the core interface, as code that knows nothing of the Unity sink would do.
    core::CharacterEffectSink& asSink = sink;
    asSink.start("phone");
    asSink.stop("phone");
    asSink.start("typing");
    EXPECT_EQ(played, (std::vector<std::string>{"phone", "stop_phone", "typing"}));
}

TEST(UIStringsTest, EveryKeyIsInTheTableAndMissingKeysShowTheirArguments) {
    for (std::string_view key : Strings::keys()) EXPECT_NE(stringTable().find(key), nullptr) << key;
    EXPECT_EQ(Strings::conversationOnboardingMicOffTitle("Mira").resolved(), "Mira can't hear you yet");
    EXPECT_EQ(Strings::characterDiaryBirthday("12 May", 7).resolved(), "12 May · 7 years old");
    // The argument itself looks like a placeholder. It must appear as given, not be filled in a
    // second time.
    EXPECT_EQ(Strings::composerClickOrHoldKeyToTalk("{1}").resolved(), "Click or hold {1} to talk");
    // Against a table without the key: only the arguments.
    const core::StringTable empty("{}");
    auto title = Strings::conversationOnboardingMicOffTitle("Mira");
    // `table` is a plain pointer, so `empty` has to outlive the texts that point to it.
    title.table = &empty;
    EXPECT_EQ(title.resolved(), "Mira");
    auto birthday = Strings::characterDiaryBirthday("12 May", 0);
    birthday.table = &empty;
    // The arguments are joined with nothing between them: "12 May" and 0 give "12 May0".
    EXPECT_EQ(birthday.resolved(), "12 May0");
}

TEST(PaletteTest, RenamedMembersKeepTheirValues) {
    EXPECT_EQ(Color::Fill::strong, (Rgba{0xF8, 0xE9, 0xE6, 0.12F}));
    EXPECT_EQ(Color::Background::smoke, (Rgba{0x2E, 0x28, 0x2A, 1.0F}));
    EXPECT_EQ(Color::Accent::terracotta, (Rgba{0xC4, 0x62, 0x4A, 1.0F}));
    EXPECT_EQ(Color::Label::secondary.opacity, 0.6F);
}

TEST(BannerMetricsTest, RadiiAreHalfTheMinimumHeight) {
    // A standard banner is at least 68 high and a compact one 60, so half of that gives 34 and 30.
    EXPECT_EQ(bannerMetrics(BannerStyle::standard).cornerRadius(), 34);
    EXPECT_EQ(bannerMetrics(BannerStyle::compact).cornerRadius(), 30);
    EXPECT_EQ(bannerMetrics(BannerStyle::compact).textSpacing, 0);
}

TEST(GlowPatternTest, RecordZeroAtTimeZeroUsesItsTableValuesAndHalfPrecisionColour) {
    EXPECT_NEAR(glowHash(0.13F), 0.39944F, 1e-4);
    EXPECT_NEAR(glowHash(0.47F), 0.23210F, 1e-4);
    EXPECT_NEAR(glowHash(0.29F), 0.98972F, 1e-4);
    const GlowFrame frame = animatedGlow(0, 0, 400, 300);
    EXPECT_EQ(frame.cx, 0.85885F);
    EXPECT_EQ(frame.cy, -0.0275F);
    EXPECT_FLOAT_EQ(frame.cosTheta, std::cos(-3.04291F));
    // The field holds the sine already negated, so the sign belongs to the expected value.
    EXPECT_FLOAT_EQ(frame.minusSinTheta, -std::sin(-3.04291F));
    EXPECT_EQ(frame.sigmaX, 0.12757F);
    // Exact comparison works because these are half-precision values: between 0.5 and 1 they lie
    // 1/2048 apart, and 0.9990234375 is 2046/2048. A colour kept in full precision would miss
    // them.
    EXPECT_EQ(frame.red, 0.9990234375F);
    EXPECT_EQ(frame.green, 0.60400390625F);
    EXPECT_EQ(frame.blue, 0.27978515625F);
    EXPECT_EQ(frame.alpha, 0.9541015625F);
}

TEST(GlowPatternTest, OutlinesFollowTheCanvas) {
    ASSERT_EQ(glowRecords().size(), 34u);
    for (std::size_t i = 0; i < glowRecords().size(); ++i) {
        const GlowFrame a = animatedGlow(i, 12.5F, 400, 300);
        const GlowFrame again = animatedGlow(i, 12.5F, 400, 300);
        const GlowFrame tall = animatedGlow(i, 12.5F, 400, 600);
        for (std::size_t v = 0; v < 8; ++v) {
            EXPECT_EQ(a.outline[v], again.outline[v]);
            EXPECT_DOUBLE_EQ(tall.outline[v][0], a.outline[v][0]);
            // Outline points are in canvas units, with x scaled by the width and y by the height.
            // Going from 300 to 600 high doubles y and leaves x alone.
            EXPECT_DOUBLE_EQ(tall.outline[v][1], 2 * a.outline[v][1]);
        }
        // The octagon is centred on the glow.
        double sx = 0, sy = 0;
        for (const auto& point : a.outline) {
            sx += point[0] / 8;
            sy += point[1] / 8;
        }
        EXPECT_NEAR(sx, a.cx * 400.0, 1e-3);
        // `cy` counts upwards from the bottom while outlines count downwards. Record 0 at time
        // zero has -0.0275, so its centre is at 1.0275 * 300 = 308.25, just below the canvas.
        EXPECT_NEAR(sy, (1 - a.cy) * 300.0, 1e-3);
    }
    // Record 11 lies left of the canvas and still has its outline.
    EXPECT_LT(animatedGlow(11, 0, 400, 300).outline[0][0], 0);
    // There are 34 records, so index 99 is past the end and yields a fully transparent frame.
    EXPECT_EQ(animatedGlow(99, 0, 400, 300).alpha, 0);
}

TEST(GlowClockTest, PausingFreezesAndResumingJumpsToTheClock) {
    // Any instant serves as the start, since the clock works with differences from it.
    const GlowClock::Instant start{};
    GlowClock clock(start);
    EXPECT_FLOAT_EQ(clock.elapsed(start + 12s), 12);
    clock.setPaused(true, start + 12s);
    EXPECT_FLOAT_EQ(clock.elapsed(start + 15s), 12);
    clock.setPaused(true, start + 16s);  // still the first pause
    clock.setPaused(false, start + 17s);
    // The five seconds spent paused count after resuming: 17, not 12.
    EXPECT_FLOAT_EQ(clock.elapsed(start + 17s), 17);
}

// Energy: the mean absolute sample; NaN when asked to.
class MeanIntensity final : public effectscore::EffectIntensity {
public:
    float process(const float* samples, std::size_t count, double) override {
        ++calls;
        // Returns before touching `samples`, so a null pointer with a count of zero is allowed.
        if (count == 0) return std::numeric_limits<float>::quiet_NaN();
        float sum = 0;
        for (std::size_t i = 0; i < count; ++i) sum += std::abs(samples[i]);
        return sum / static_cast<float>(count);
    }
    int calls = 0;
};

TEST(GlowMeterTest, StoresEachBuffersLevelAndReadsFromAnyThread) {
    GlowMeter<MeanIntensity> meter{MeanIntensity{}};
    EXPECT_EQ(meter.level(), 0);
    std::atomic<bool> done{false};
    std::thread reader([&] {
        while (!done.load()) {
            const float level = meter.level();
            // Zero is the level before the first update; the other two are the means of the
            // buffers. Anything else would be a value seen half written.
            EXPECT_TRUE(level == 0 || level == 0.5F || level == 0.25F);
        }
    });
    const std::vector<float> half(160, 0.5F), quarter(160, -0.25F);
    // The last pass has i = 999, which is odd, so the quarter buffer is stored last. Its samples
    // are -0.25, and their mean size is 0.25.
    for (int i = 0; i < 1000; ++i) meter.update(i % 2 == 0 ? half.data() : quarter.data(), 160, 16000);
    done = true;
    // The reader uses `meter` and `done` by reference and has to finish before either goes out of
    // scope.
    reader.join();
    EXPECT_EQ(meter.level(), 0.25F);
    meter.update(nullptr, 0, 16000);  // not finite: stored as 0
    EXPECT_EQ(meter.level(), 0);
}

}  // namespace
}  // namespace lumora::ui
