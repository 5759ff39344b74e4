#include <gtest/gtest.h>

#include <turbojpeg.h>
#include <unistd.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <functional>
#include <thread>
#include <vector>

#include "scenerunner/HeadlessBackend.h"
#include "scenerunner/capture/ActivityCapture.h"
#include "scenerunner/motion/MotionBackend.h"
#include "tests/peers/pipewire/PipeWirePeer.h"
#include "tests/peers/xserver/XvfbServer.h"

// The activity taps on the real capture plug-ins beside the renderer: the
// sound tap on the private PipeWire daemon with a tone or a beat child as the
// music player, the display stills on the shared Xvfb with a moving block.
namespace lumora::scenerunner::capture {
namespace {

using namespace std::chrono_literals;

// Waits (bounded) for a condition the plug-ins' own threads bring about.
bool waitFor(const std::function<bool()>& done, std::chrono::seconds limit = 15s) {
    const auto deadline = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

// A 128 × 96 grey still: black with a white block at column `block` (in cells of 8 pixels), if any.
std::vector<unsigned char> still(int block, int row = 5, int width = 128, int height = 96) {
    std::vector<unsigned char> pixels(std::size_t(width * height), 0);
    if (block >= 0) {
        for (int y = row * 8; y < row * 8 + 16 && y < height; ++y)
            for (int x = block * 8; x < block * 8 + 16 && x < width; ++x) pixels[std::size_t(y * width + x)] = 255;
    }
    tjhandle encoder = tjInitCompress();
    unsigned char* jpeg = nullptr;
    unsigned long size = 0;
    tjCompress2(encoder, pixels.data(), width, width, height, TJPF_GRAY, &jpeg, &size, TJSAMP_GRAY, 90, 0);
    std::vector<unsigned char> out(jpeg, jpeg + size);
    tjFree(jpeg);
    tjDestroy(encoder);
    return out;
}

TEST(ChangeFinderTest, FindsWhereTheStillChangedAndNothingElse) {
    struct Case {
        const char* name;
        std::vector<unsigned char> first, second;
        ChangeFinder::Mask mask;
        std::optional<float> x;  // the centre's column share, when a change is found
    } cases[] = {
        {"a block appears on the left", still(-1), still(2), {}, 3.0f / 16},
        {"a block moves right", still(2), still(12), {}, 8.0f / 16},
        {"a block appears on the right", still(-1), still(12), {}, 13.0f / 16},
        {"nothing moves", still(4), still(4), {}, std::nullopt},
        {"the change lies in our own window", still(-1), still(2), {0, 0, 7, 11}, std::nullopt},
        {"only the part outside our window counts", still(2), still(12), {0, 0, 7, 11}, 13.0f / 16},
        {"a broken still", still(-1), std::vector<unsigned char>(200, 0x55), {}, std::nullopt},
        {"a still of another size", still(-1), still(2, 5, 256, 192), {}, std::nullopt},
        {"an empty still", still(-1), {}, {}, std::nullopt},
    };
    for (const auto& c : cases) {
        ChangeFinder finder;
        EXPECT_FALSE(finder.feed(c.first.data(), c.first.size(), c.mask)) << c.name << ": a first still has nothing to compare";
        const auto found = finder.feed(c.second.data(), c.second.size(), c.mask);
        ASSERT_EQ(found.has_value(), c.x.has_value()) << c.name;
        if (found) {
            EXPECT_NEAR(found->x, *c.x, 0.04f) << c.name;
            EXPECT_NEAR(found->y, 6.0f / 12, 0.05f) << c.name;
        }
    }
}

TEST(ActivityCaptureTest, TheBounceIsAsHighAsTheMusicIsLoudOnItsPulse) {
    struct Case {
        float loudness, pulse;
        float lift;
    } cases[] = {{0.5f, 0, 0},         {0.5f, 1, 0.02f}, {1, 1, 0.04f},           {1, 0.5f, 0.02f},
                 {0, 1, 0},            {2, 1, 0.04f},    {std::nanf(""), 1, 0}, {1, std::nanf(""), 0},
                 {1, -1, 0},           {1, 3, 0.04f}};
    for (const auto& c : cases)
        EXPECT_NEAR(motion::MotionBackend::bounce(c.loudness, c.pulse), c.lift, 1e-6f) << c.loudness << " " << c.pulse;
}

TEST(ActivityCaptureTest, MissingPlugInsTurnTheTapsOffAndNothingElse) {
    ActivityCapture capture("/nonexistent-folder");
    renderingprotocol::ActivityContext context;
    context.musicPid = 1;
    context.fgBrowser = true;
    capture.apply(true, context);
    capture.settle();
    EXPECT_FALSE(capture.tapping());
    EXPECT_FALSE(capture.watching());
    EXPECT_EQ(capture.loudness(), 0.0f);
    EXPECT_FALSE(capture.lastChange());
}

TEST(ActivityCaptureTest, TheMusicPlayersToneIsTappedUntilThePidGoes) {
    std::string whyNot;
    auto peer = testing::PipeWirePeer::start(whyNot);
    if (!peer) GTEST_SKIP() << "no private PipeWire daemon: " << whyNot;
    const pid_t player = peer->playTone(440, "tone-music", 0.5);
    ASSERT_GT(player, 0);

    ActivityCapture capture(SCENERUNNER_LIBRARY_DIR);
    renderingprotocol::ActivityContext context;
    context.musicPid = player;
    capture.apply(false, context);
    capture.settle();
    EXPECT_FALSE(capture.tapping()) << "nothing without activity animations";

    capture.apply(true, context);
    capture.settle();
    ASSERT_TRUE(capture.tapping());
    EXPECT_TRUE(waitFor([&] { return capture.loudness() > 0.2f; })) << "loudness " << capture.loudness();

    const pid_t silent = peer->spawn({"sleep", "60"});
    ASSERT_GT(silent, 0);
    struct Case {
        const char* name;
        std::int32_t pid;
    } stops[] = {{"no player", 0}, {"a pid below zero", -7}, {"a process without sound: the whole mix, refused", silent}};
    for (const auto& c : stops) {
        context.musicPid = player;
        capture.apply(true, context);
        capture.settle();
        context.musicPid = c.pid;
        capture.apply(true, context);
        capture.settle();
        EXPECT_FALSE(capture.tapping()) << c.name;
        EXPECT_TRUE(waitFor([&] { return capture.loudness() == 0.0f; }, 2s)) << c.name;
    }
    peer->stop(silent);
    peer->stop(player);
}

// A resting figure looks again when the music's beat is first followed, so
// the nod starts on its first pulse; a tone, as loud, never wakes it.
TEST(ActivityCaptureTest, TheBeatFoundWakesTheFigureAndAToneNever) {
    std::string whyNot;
    auto peer = testing::PipeWirePeer::start(whyNot);
    if (!peer) GTEST_SKIP() << "no private PipeWire daemon: " << whyNot;
    struct Case {
        const char* name;
        bool beat;
    } cases[] = {{"a beat at 100 a minute", true}, {"a steady tone", false}};
    for (const auto& c : cases) {
        const pid_t player = c.beat ? peer->playBeat(100, "beat-music") : peer->playTone(440, "tone-music", 0.5);
        ASSERT_GT(player, 0) << c.name;
        ActivityCapture capture(SCENERUNNER_LIBRARY_DIR);
        std::atomic<int> woken{0};
        std::atomic<bool> steadyWhenWoken{false};
        capture.onBeatFound([&] {
            const auto beat = capture.beat();
            steadyWhenWoken = beat.steadyAt(beat.heardUntil);
            ++woken;
        });
        renderingprotocol::ActivityContext context;
        context.musicPid = player;
        capture.apply(true, context);
        capture.settle();
        ASSERT_TRUE(capture.tapping()) << c.name;
        if (c.beat) {
            ASSERT_TRUE(waitFor([&] { return woken.load() > 0; }, 40s)) << c.name << ": " << capture.beat().bpm() << " a minute";
            EXPECT_TRUE(steadyWhenWoken.load()) << c.name;
        } else {
            // Longer than a beat takes to be found.
            ASSERT_TRUE(waitFor([&] { return capture.beat().heardUntil > 0; }, 20s)) << c.name;
            const double first = capture.beat().heardUntil;
            ASSERT_TRUE(waitFor([&] { return capture.beat().heardUntil > first + 12; }, 40s)) << c.name;
            EXPECT_EQ(woken.load(), 0) << c.name;
        }
        context.musicPid = 0;
        capture.apply(true, context);
        capture.settle();
        peer->stop(player);
    }
}

// The figure on the kernels, on a clock of the test's own, over the real taps
// (which stamp what they hear with it, from their own thread).
struct Figure {
    std::atomic<double> now{10};
    std::shared_ptr<motion::MotionBackend> backend = std::make_shared<motion::MotionBackend>(
        std::make_shared<HeadlessBackend>(400, 600), SCENERUNNER_LIBRARY_DIR, [this] { return now.load(); });
    rig::Pose at(double t) {
        now = t;
        return backend->frame().pose;
    }
};

// The music player's beat at 100 a minute, heard through the tap: the head
// nods on its beats and rests between them; a steady tone moves nothing.
// The figure's clock stands still while the tap listens, so what is heard
// lies ahead of it on that clock; the test then steps the clock through
// what was heard.
TEST(ActivityCaptureTest, TheFigureNodsOnTheMusicsBeatAndNotToATone) {
    std::string whyNot;
    auto peer = testing::PipeWirePeer::start(whyNot);
    if (!peer) GTEST_SKIP() << "no private PipeWire daemon: " << whyNot;
    const pid_t music = peer->playBeat(100, "beat-music");
    ASSERT_GT(music, 0);
    const pid_t tone = peer->playTone(440, "tone-music", 0.5);
    ASSERT_GT(tone, 0);
    Figure figure;
    ASSERT_TRUE(figure.backend->kernelRig() && figure.backend->capture());
    auto& capture = *figure.backend->capture();
    const float restHips = figure.at(10).joints[rig::hips].y;
    // How far, in degrees, the head has turned on the neck: a nod turns it
    // (breathing and the weight shift turn the body below, not this).
    const auto nodOf = [](const rig::Pose& pose) {
        const rig::Quat& a = pose.rotations[rig::neck];
        const rig::Quat& b = pose.rotations[rig::head];
        const float dot = std::min(1.0f, std::abs(a.w * b.w + a.x * b.x + a.y * b.y + a.z * b.z));
        return static_cast<float>(2 * std::acos(dot) * 180 / 3.14159265358979323846);
    };
    const float restNod = nodOf(figure.at(10.5));
    SceneSettings settings;
    settings.activityAnimationsEnabled = true;
    settings.activity.musicPid = music;
    figure.backend->settings(settings);
    // Enough of the music heard to know its beat.
    ASSERT_TRUE(waitFor(
        [&] {
            const auto beat = capture.beat();
            return beat.steadyAt(beat.heardUntil) && std::abs(beat.bpm() - 100) < 3;
        },
        40s))
        << capture.beat().bpm() << " a minute, confidence " << capture.beat().confidence;
    ASSERT_GT(capture.loudness(), 0.2f);

    // Two beats and the rests between them, among the last heard.
    auto beat = capture.beat();
    const double period = beat.period;
    EXPECT_NEAR(period, 0.6, 0.6 * 0.03);
    const double first = beat.at + std::floor((beat.heardUntil - 1.5 - beat.at) / period) * period;
    for (int half = 0; half < 4; ++half) {
        const double t = first + half * period / 2;
        const bool on = half % 2 == 0;
        const rig::Pose pose = figure.at(t);
        const float lift = pose.joints[rig::hips].y - restHips;
        // The drawing leaves the hips' travel out: what shows is the nod.
        const float nod = std::abs(nodOf(pose) - restNod);
        if (on) {
            EXPECT_GT(lift, 0.006f) << t;
            EXPECT_GT(nod, 1.0f) << t << ": the head nods on the beat";
        } else {
            EXPECT_NEAR(lift, 0.0f, 1e-4f) << t;
            EXPECT_LT(nod, 0.2f) << t << ": between beats the head is up";
        }
    }

    // The tone alone, as loud, for as long as the beat took to find: no nod, no bounce, at any moment.
    settings.activity.musicPid = tone;
    figure.backend->settings(settings);
    capture.settle();
    const double heard = figure.now;
    ASSERT_TRUE(waitFor([&] { return capture.beat().heardUntil > heard + 9; }, 40s)) << "heard until " << capture.beat().heardUntil;
    ASSERT_GT(capture.loudness(), 0.2f);
    for (double t = heard + 7; t < heard + 9; t += 0.05) {
        const rig::Pose pose = figure.at(t);
        EXPECT_NEAR(pose.joints[rig::hips].y, restHips, 1e-4f) << t << ": the tone";
        EXPECT_LT(std::abs(nodOf(pose) - restNod), 0.2f) << t << ": the tone";
    }
    EXPECT_FALSE(capture.beat().steadyAt(figure.now)) << capture.beat().bpm() << " a minute in a tone";

    settings.activity.musicPid = 0;
    figure.backend->settings(settings);
    capture.settle();
    EXPECT_NEAR(figure.at(heard + 9.5).joints[rig::hips].y, restHips, 1e-4f) << "the music stopped";
    EXPECT_NEAR(nodOf(figure.at(heard + 9.5)), restNod, 0.2f) << "no nod once the music stopped";
    peer->stop(tone);
    peer->stop(music);
}

// Paints the root of the shared X server: black, with a white block at x.
void paint(xcb_connection_t* connection, const xcb_screen_t* screen, int x) {
    const xcb_gcontext_t gc = xcb_generate_id(connection);
    const std::uint32_t black[] = {screen->black_pixel}, white[] = {screen->white_pixel};
    xcb_create_gc(connection, gc, screen->root, XCB_GC_FOREGROUND, black);
    const xcb_rectangle_t all{0, 0, screen->width_in_pixels, screen->height_in_pixels};
    xcb_poly_fill_rectangle(connection, screen->root, gc, 1, &all);
    xcb_change_gc(connection, gc, XCB_GC_FOREGROUND, white);
    const xcb_rectangle_t block{std::int16_t(x), std::int16_t(screen->height_in_pixels / 2 - 60), 120, 120};
    xcb_poly_fill_rectangle(connection, screen->root, gc, 1, &block);
    xcb_free_gc(connection, gc);
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
}

TEST(ActivityCaptureTest, AMovingBlockIsWhereTheScreenChanges) {
    auto& server = peers::XvfbServer::shared();
    ::setenv("DISPLAY", server.display().c_str(), 1);
    xcb_connection_t* connection = xcb_connect(server.display().c_str(), nullptr);
    ASSERT_EQ(xcb_connection_has_error(connection), 0);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const int width = screen->width_in_pixels;
    paint(connection, screen, 0);

    ActivityCapture capture(SCENERUNNER_LIBRARY_DIR);
    capture.setScreen(width, screen->height_in_pixels);
    renderingprotocol::ActivityContext context;
    context.fgBrowser = true;
    capture.apply(true, context);
    capture.settle();
    ASSERT_TRUE(capture.watching());

    // The block wiggles near one side, then the other: the change follows it.
    struct Side {
        const char* name;
        int x;
        bool right;
    } sides[] = {{"left", width / 8, false}, {"right", width * 3 / 4, true}};
    for (const auto& side : sides) {
        int step = 0;
        const bool followed = waitFor([&] {
            paint(connection, screen, side.x + (step++ % 2) * 60);
            std::this_thread::sleep_for(200ms);
            const auto change = capture.lastChange();
            return change && (change->first.x > 0.5f) == side.right;
        });
        EXPECT_TRUE(followed) << side.name;
    }

    // Changes inside our own window (the left half) are not looked at.
    renderingprotocol::ScreenRect own{0, 0, double(width) / 2, double(screen->height_in_pixels)};
    capture.setOwnWindow(own);
    const auto before = capture.lastChange();
    for (int i = 0; i < 12; ++i) {
        paint(connection, screen, width / 8 + (i % 2) * 60);
        std::this_thread::sleep_for(200ms);
    }
    const auto after = capture.lastChange();
    ASSERT_TRUE(after);
    EXPECT_TRUE(after->first.x > 0.5f || (before && after->second == before->second)) << "x " << after->first.x;

    context.fgBrowser = false;
    capture.apply(true, context);
    capture.settle();
    EXPECT_FALSE(capture.watching());
    EXPECT_FALSE(capture.lastChange());
    xcb_disconnect(connection);
}

TEST(ActivityCaptureTest, TheFigureLooksWhereTheBlockMoves) {
    auto& server = peers::XvfbServer::shared();
    ::setenv("DISPLAY", server.display().c_str(), 1);
    xcb_connection_t* connection = xcb_connect(server.display().c_str(), nullptr);
    ASSERT_EQ(xcb_connection_has_error(connection), 0);
    const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const int width = screen->width_in_pixels;
    paint(connection, screen, 0);

    Figure figure;
    ASSERT_TRUE(figure.backend->kernelRig() && figure.backend->capture());
    figure.backend->setScreen(width, screen->height_in_pixels);
    SceneSettings settings;
    settings.activityAnimationsEnabled = true;
    settings.activity.fgBrowser = true;
    figure.backend->settings(settings);
    // Right of the screen's middle is to the figure's left (it faces us): its head turns to +x.
    struct Side {
        const char* name;
        int x;
        float sign;
    } sides[] = {{"block on the right", width * 3 / 4, 1}, {"block on the left", width / 8, -1}};
    for (const auto& side : sides) {
        int step = 0;
        double t = figure.now;
        const bool turned = waitFor([&] {
            paint(connection, screen, side.x + (step++ % 2) * 60);
            float facing = 0;
            for (int i = 0; i < 12; ++i) facing = figure.at(t += 1.0 / 60).facing.x;
            std::this_thread::sleep_for(200ms);
            return facing * side.sign > 0.1f;
        });
        EXPECT_TRUE(turned) << side.name;
    }
    // Still for long enough, it looks ahead again.
    settings.activity.fgBrowser = false;
    figure.backend->settings(settings);
    figure.backend->capture()->settle();
    double t = figure.now;
    for (int i = 0; i < 240; ++i) figure.at(t += 1.0 / 60);
    EXPECT_NEAR(figure.at(t + 1.0 / 60).facing.x, 0.0f, 0.02f);
    xcb_disconnect(connection);
}

// The pointer over the view, in the view's device pixels, turns the head the
// same way at every screen scale: the window's frame is in points.
TEST(ActivityCaptureTest, TheFigureLooksAtThePointerAtEveryScale) {
    struct Case {
        double ratio;
        double across;  // of the view's width, from its left
        float sign;
    } cases[] = {{1, 0.3, -1}, {1, 0.7, 1}, {2, 0.3, -1}, {2, 0.7, 1}};
    for (const auto& c : cases) {
        Figure figure;
        ASSERT_TRUE(figure.backend->kernelRig());
        figure.backend->setPixelRatio(c.ratio);
        SceneSettings settings;
        settings.windowFrame = renderingprotocol::ScreenRect{100, 100, 400, 600};
        settings.pointer = renderingprotocol::PointerState{float(400 * c.ratio * c.across), float(600 * c.ratio * 0.35f)};
        figure.backend->settings(settings);
        double t = figure.now;
        float facing = 0;
        for (int i = 0; i < 60; ++i) facing = figure.at(t += 1.0 / 60).facing.x;
        EXPECT_GT(facing * c.sign, 0.1f) << "at " << c.ratio << "x, " << c.across << " across: " << facing;
    }
}

}  // namespace
}  // namespace lumora::scenerunner::capture
