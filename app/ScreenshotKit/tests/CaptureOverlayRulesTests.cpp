/*
 * Checks the overlay's rules with no window and no X server. The first tests call the geometry,
 * the states and the drag gesture directly as plain values. The ViewModelTest cases put a hand-run
 * executor in the main thread's place, so a capture queued by handle() waits until runUntilIdle(),
 * and the test can look at the model before and after that turn.
 */
#include <gtest/gtest.h>

#include "ConcurrencyKit/Continuation.h"
#include "ConcurrencyKit/Executor.h"
#include "ScreenshotKit/CaptureOverlay.h"

namespace {

using namespace lumora;
using namespace lumora::screenshotkit;
using concurrencykit::ManualExecutor;

TEST(CaptureOverlayRules, TheSelectionRectangleIsTheSameWhicheverWayTheDragWent) {
    struct Case {
        Point start, current;
        Rect expected;
    };
    // The four diagonals share corners (10, 20) and (110, 70), so each must give origin (10, 20)
    // and size 100 × 50. The last two rows keep zero sizes as they are: refusing small selections
    // is left to the gesture's release.
    const Case cases[] = {
        {{10, 20}, {110, 70}, {10, 20, 100, 50}},       // down and right
        {{110, 70}, {10, 20}, {10, 20, 100, 50}},       // up and left: the same rectangle
        {{110, 20}, {10, 70}, {10, 20, 100, 50}},       // down and left
        {{10, 70}, {110, 20}, {10, 20, 100, 50}},       // up and right
        {{5.5, 5}, {6, 5}, {5.5, 5, 0.5, 0}},           // half a point wide, flat
        {{0, 0}, {0, 0}, {0, 0, 0, 0}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(selectionRect(c.start, c.current), c.expected) << c.start.x << "," << c.start.y;
    }
}

TEST(CaptureOverlayRules, PixelsArePointsTimesTheScaleWithHalvesAwayFromZero) {
    struct Case {
        double points, scale;
        int pixels;
    };
    // 101 × 1.5 is 151.5 and goes up to 152, where cutting off would give 151; 100.5 goes to 101,
    // and 0.4 falls to 0. These inputs have exact halves in binary, so the ties are real ones.
    const Case cases[] = {{200, 2, 400}, {100, 2, 200}, {101, 1.5, 152}, {100.5, 1, 101}, {0.4, 1, 0}, {200, 1, 200}};
    for (const auto& c : cases) EXPECT_EQ(pixelLength(c.points, c.scale), c.pixels) << c.points << " × " << c.scale;
}

TEST(CaptureOverlayRules, EndedStatesAreEqualByTheirRectangles) {
    EXPECT_EQ(CaptureOverlayState::ended({1, 2, 3, 4}), CaptureOverlayState::ended({1, 2, 3, 4}));
    EXPECT_NE(CaptureOverlayState::ended({1, 2, 3, 4}), CaptureOverlayState::ended({1, 2, 3, 5}));
    EXPECT_EQ(CaptureOverlayState::idle(), CaptureOverlayState::idle());
    EXPECT_NE(CaptureOverlayState::idle(), CaptureOverlayState::cancelled());
    // Both hold an empty rectangle here, so only the kind can tell them apart.
    EXPECT_NE(CaptureOverlayState::dragging(), CaptureOverlayState::ended({}));
}

// A gesture as presses and moves, and what each step reports.
TEST(CaptureOverlayRules, TheDragStartsAfterFourPointsAndEndsByTheSizeOfItsRectangle) {
    using S = std::optional<CaptureOverlayState>;
    struct Case {
        const char* name;
        Point press;
        std::vector<Point> moves;
        Point release;
        std::vector<S> reports;  // one per move, then the release's
    };
    // Distance is measured straight from the press: (103, 102) is √13, about 3.6 points away, and
    // reports nothing, while (104, 100) is exactly 4 and already drags. The size is judged at the
    // release point, not at the last move: the last row drags to (105, 105) but lets go at (101,
    // 101), which gives 1 × 1.
    const Case cases[] = {
        {"under four points is no drag", {100, 100}, {{102, 101}, {103, 102}}, {103, 102}, {S{}, S{}, S{}}},
        {"a drag reports on every move", {100, 100}, {{104, 100}, {150, 120}, {300, 200}}, {300, 200},
         {CaptureOverlayState::dragging(), CaptureOverlayState::dragging(), CaptureOverlayState::dragging(),
          CaptureOverlayState::ended({100, 100, 200, 100})}},
        {"back the other way, same rectangle", {300, 200}, {{200, 150}, {100, 100}}, {100, 100},
         {CaptureOverlayState::dragging(), CaptureOverlayState::dragging(), CaptureOverlayState::ended({100, 100, 200, 100})}},
        {"a flat drag cancels", {100, 100}, {{130, 100}}, {130, 100},
         {CaptureOverlayState::dragging(), CaptureOverlayState::cancelled()}},
        {"half a point wide cancels", {100, 100}, {{100.5, 140}}, {100.5, 140},
         {CaptureOverlayState::dragging(), CaptureOverlayState::cancelled()}},
        {"released where it started cancels", {100, 100}, {{110, 110}}, {100, 100},
         {CaptureOverlayState::dragging(), CaptureOverlayState::cancelled()}},
        {"one by one point is a selection", {100, 100}, {{105, 105}}, {101, 101},
         {CaptureOverlayState::dragging(), CaptureOverlayState::ended({100, 100, 1, 1})}},
    };
    for (const auto& c : cases) {
        DragSelection drag;
        drag.press(c.press);
        std::vector<S> reports;
        for (const auto& to : c.moves) reports.push_back(drag.move(to));
        reports.push_back(drag.release(c.release));
        EXPECT_EQ(reports, c.reports) << c.name;
        // A release clears both the press and the selection, whichever way the gesture ended, so
        // the next press starts from nothing.
        EXPECT_FALSE(drag.value().has_value()) << c.name;
        EXPECT_FALSE(drag.buttonHeld()) << c.name;
    }
    DragSelection unpressed;
    EXPECT_EQ(unpressed.move({500, 500}), S{}) << "moves without a press are no drag";
    EXPECT_EQ(unpressed.release({500, 500}), S{});
}

// Builds view models whose callbacks write into the fixture's counters and lists; several models
// in one test add to the same ones.
struct ViewModelTest : ::testing::Test {
    std::shared_ptr<ManualExecutor> main = std::make_shared<ManualExecutor>("main");
    int capturing = 0, cancels = 0;
    std::vector<Screenshot> successes;
    std::vector<std::tuple<Rect, displaycapture::DisplayID, double>> asked;

    void SetUp() override { concurrencykit::setMainExecutor(main); }
    // Queued turns are run while the members they may write to still exist, and only then is the
    // executor taken away.
    void TearDown() override {
        main->runUntilIdle();
        concurrencykit::setMainExecutor(nullptr);
    }

    std::shared_ptr<CaptureOverlayViewModel> make(CaptureRegion region) {
        CaptureOverlayViewModel::Dependencies deps;
        // Display 7 at scale 2: the values a region capture must be handed back.
        deps.screen = {7, {0, 0, 1280, 800}, 2};
        deps.captureRegion = std::move(region);
        deps.onCapturing = [this] { ++capturing; };
        deps.onSuccess = [this](Screenshot s) { successes.push_back(std::move(s)); };
        deps.onCancel = [this] { ++cancels; };
        return std::make_shared<CaptureOverlayViewModel>(std::move(deps));
    }
};

TEST_F(ViewModelTest, AnEndedDragDisablesTheOverlayAndCapturesOnALaterTurn) {
    // The model only hands the pointer on: any address stands for the pixels.
    static const int marker = 0;
    // The aliasing constructor shares ownership of the int but points at marker, so dropping the
    // last copy frees the int and leaves the static alone.
    const CapturedImage pixels(std::make_shared<int>(0), reinterpret_cast<const images::RawImage*>(&marker));
    auto vm = make([&](Rect rect, displaycapture::DisplayID id, double scale) -> concurrencykit::Task<CapturedImage> {
        asked.emplace_back(rect, id, scale);
        co_return pixels;
    });
    int changes = 0;
    vm->observers().add([&] { ++changes; });
    vm->handle(CaptureOverlayState::idle());
    vm->handle(CaptureOverlayState::dragging());
    vm->handle(CaptureOverlayState::dragging());
    EXPECT_EQ(capturing, 2) << "every movement of a drag";
    vm->handle(CaptureOverlayState::ended({10, 20, 200, 100}));
    EXPECT_FALSE(vm->isEnabled());
    // One notice, for the overlay being disabled; the idle and dragging states before it gave
    // none.
    EXPECT_EQ(changes, 1);
    EXPECT_TRUE(asked.empty()) << "the capture waits for a later turn of the main thread";
    main->runUntilIdle();
    ASSERT_EQ(asked.size(), 1u);
    EXPECT_EQ(std::get<0>(asked[0]), (Rect{10, 20, 200, 100})) << "passed on unchanged";
    EXPECT_EQ(std::get<1>(asked[0]), 7u);
    EXPECT_EQ(std::get<2>(asked[0]), 2);
    ASSERT_EQ(successes.size(), 1u);
    EXPECT_EQ(successes[0].image, pixels);
    EXPECT_EQ(successes[0].width, 200);
    EXPECT_EQ(cancels, 0);
    EXPECT_FALSE(vm->isEnabled()) << "never enabled again";
}

TEST_F(ViewModelTest, EveryFailureOfTheCaptureIsACancellation) {
    // A capture can fail in three ways: the named display error, some other exception, or a normal
    // return with no image. The model must treat them alike.
    const std::function<concurrencykit::Task<CapturedImage>()> failures[] = {
        []() -> concurrencykit::Task<CapturedImage> { throw CaptureError(CaptureError::Code::noMatchingDisplay); },
        []() -> concurrencykit::Task<CapturedImage> { throw std::runtime_error("grab refused"); },
        []() -> concurrencykit::Task<CapturedImage> { co_return nullptr; },
    };
    for (const auto& failure : failures) {
        auto vm = make([&](Rect, displaycapture::DisplayID, double) { return failure(); });
        vm->handle(CaptureOverlayState::ended({0, 0, 10, 10}));
        // Run inside the loop, because the region refers to this round's failure.
        main->runUntilIdle();
    }
    EXPECT_EQ(cancels, 3);
    EXPECT_TRUE(successes.empty());
    // No region is needed: a cancelled drag reports without reaching the capture, and the overlay
    // stays enabled.
    auto vm = make(nullptr);
    vm->handle(CaptureOverlayState::cancelled());
    EXPECT_EQ(cancels, 4) << "a cancelled drag cancels at once";
    EXPECT_TRUE(vm->isEnabled());
}

TEST_F(ViewModelTest, AModelGoneBeforeItsTurnCapturesNothing) {
    auto vm = make([&](Rect rect, displaycapture::DisplayID id, double scale) -> concurrencykit::Task<CapturedImage> {
        asked.emplace_back(rect, id, scale);
        co_return nullptr;
    });
    vm->handle(CaptureOverlayState::ended({0, 0, 10, 10}));
    // This drops the last reference while the capture is still queued. The waiting turn must not
    // keep the model alive, and finding it gone it neither captures nor reports a cancellation.
    vm.reset();
    main->runUntilIdle();
    EXPECT_TRUE(asked.empty());
    EXPECT_EQ(cancels, 0);
}

}  // namespace
