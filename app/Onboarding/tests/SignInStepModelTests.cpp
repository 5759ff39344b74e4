#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

#include "ConcurrencyKit/Clock.h"
#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "Onboarding/AlphaHitMask.h"
#include "Onboarding/SignInStepModel.h"

using namespace lumora;
using namespace lumora::onboarding;
using namespace std::chrono_literals;

TEST(SignInStepModelTest, TheOverlayShowsOnEnterAndFadesForTwoTenthsBeforeTheStepIsLeft) {
    SignInStepModel step(nullptr);
    EXPECT_EQ(step.id(), OnboardingStepID::signIn);
    EXPECT_TRUE(step.isNeeded());
    EXPECT_FALSE(step.canGoBack());
    EXPECT_TRUE(step.isOverlayVisible());
    int changes = 0;
    step.addObserver([&] { ++changes; });
    step.setOverlayVisible(true);
    EXPECT_EQ(changes, 0) << "an equal value is no change";
    step.setLoginViewModel(nullptr);
    EXPECT_EQ(changes, 1) << "the view model notifies on every set";

    auto main = std::make_shared<concurrencykit::ManualExecutor>("main");
    auto clock = std::make_shared<concurrencykit::TestClock>();
    auto leaving = concurrencykit::spawn(main, step.willLeave(), {.name = "leave", .priority = std::nullopt, .clock = clock});
    main->runUntilIdle();
    EXPECT_FALSE(step.isOverlayVisible());
    EXPECT_EQ(changes, 2);
    clock->advance(199ms);
    main->runUntilIdle();
    EXPECT_FALSE(leaving.isDone());
    clock->advance(1ms);
    main->runUntilIdle();
    EXPECT_TRUE(leaving.isDone());

    // A cancelled wait ends early and still returns normally.
    auto cancelled = concurrencykit::spawn(main, step.willLeave(), {.name = "leave", .priority = std::nullopt, .clock = clock});
    cancelled.cancel();
    main->runUntilIdle();
    EXPECT_NO_THROW(concurrencykit::runBlocking(cancelled.value()));

    concurrencykit::runBlocking(step.didEnter());
    EXPECT_TRUE(step.isOverlayVisible());
    EXPECT_EQ(changes, 3);
}

TEST(AlphaHitMaskTest, PointsMapToColumnsAndRowsCountedFromTheTop) {
    EXPECT_FALSE(AlphaHitMask::make(0, 4, {}));
    EXPECT_FALSE(AlphaHitMask::make(2, 2, {1, 2, 3}));
    // 4 × 2: the top row opaque on its left half, the bottom row on its right half.
    const auto mask = AlphaHitMask::make(4, 2, {200, 200, 0, 0, 0, 26, 27, 255});
    ASSERT_TRUE(mask);
    struct Case {
        double x, y;
        bool opaque;
    };
    // An area of 8 × 4 points, y up: y in [2, 4] is the top row.
    for (const Case& c : std::vector<Case>{{0, 3, true},
                                           {3.9, 3.9, true},
                                           {4, 3, false},
                                           {8, 4, false},        // the right and top edge: last column, top row
                                           {0, 4, true},         // the top edge maps to the top row
                                           {2.5, 0.5, false},    // alpha 26 is not above the threshold
                                           {4.5, 0.5, true},     // 27 is
                                           {8, 0, true},         // the right edge maps to the last column
                                           {-3, -3, false},      // outside clamps to the nearest pixel
                                           {1e9, 1e9, false}}) {
        EXPECT_EQ(mask->isOpaque(c.x, c.y, 8, 4), c.opaque) << c.x << "," << c.y;
    }
    EXPECT_FALSE(mask->isOpaque(1, 3, 0, 4));
    EXPECT_FALSE(mask->isOpaque(std::nan(""), 3, 8, 4));
    EXPECT_FALSE(mask->isOpaque(1, std::numeric_limits<double>::infinity(), 8, 4));
}

TEST(AlphaHitMaskTest, TheOpaqueRegionIsBandsOfRunsAndTheWindowIsCutOut) {
    // 6 × 4: rows 0 and 1 alike (two runs), row 2 empty, row 3 full.
    std::vector<std::uint8_t> alpha{
        255, 255, 0, 0, 255, 0,  //
        255, 255, 0, 0, 255, 0,  //
        0,   0,   0, 0, 0,   0,  //
        90,  90,  90, 90, 90, 90,
    };
    const auto mask = AlphaHitMask::make(6, 4, alpha);
    ASSERT_TRUE(mask);
    const std::vector<MaskRect> region = mask->opaqueRegion();
    EXPECT_EQ(region, (std::vector<MaskRect>{{0, 0, 2, 2}, {4, 0, 1, 2}, {0, 3, 6, 1}}));
    EXPECT_TRUE(mask->opaqueRegion(255).empty());

    // A hole over the middle cuts each band it meets into the parts around it.
    const std::vector<MaskRect> cut = subtract(region, {1, 1, 3, 3});
    EXPECT_EQ(cut, (std::vector<MaskRect>{{0, 0, 2, 1}, {0, 1, 1, 1}, {4, 0, 1, 2}, {0, 3, 1, 1}, {4, 3, 2, 1}}));
    EXPECT_EQ(subtract(region, {10, 10, 2, 2}), region);
    EXPECT_EQ(subtract(region, {0, 0, 0, 0}), region);
    EXPECT_TRUE(subtract(region, {-1, -1, 8, 8}).empty());
}
