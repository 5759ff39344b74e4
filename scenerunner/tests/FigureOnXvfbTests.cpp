#include <gtest/gtest.h>

#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include <QColor>
#include <QDir>
#include <QImage>
#include <QRect>

#include "RendererChild.h"
#include "SyntheticVoice.h"
#include "RenderingProtocol/SpeechCommand.h"
#include "tests/peers/xserver/XvfbServer.h"

namespace lumora::scenerunner {
namespace {

namespace rp = renderingprotocol;
namespace cmd = rp::renderingcommand;
using namespace std::chrono_literals;

// What a person sees of the figure: the box around it (its limbs reach the
// edges) and the open mouth's area.
struct Look {
    int left = 0, top = 0, right = -1, bottom = -1;  // the figure's box
    int mouth = 0;                                     // pixels inside the mouth
    bool operator==(const Look&) const = default;
};

// The renderer's window as the X server shows it (its alpha too with `alpha`).
QImage grab(const std::string& display, std::uint32_t window, bool alpha = false) {
    xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
    QImage image;
    auto* geometry = xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr);
    if (geometry) {
        auto* reply = xcb_get_image_reply(
            connection, xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, geometry->width, geometry->height, ~0u),
            nullptr);
        if (reply && xcb_get_image_data_length(reply) >= geometry->width * geometry->height * 4) {
            image = QImage(xcb_get_image_data(reply), geometry->width, geometry->height,
                           alpha ? QImage::Format_ARGB32_Premultiplied : QImage::Format_RGB32)
                        .copy();
        }
        std::free(reply);
        std::free(geometry);
    }
    xcb_disconnect(connection);
    return image;
}

// Inside the generated figures' mouths: a dark red (a little lighter at its rim).
bool insideMouth(QRgb pixel) {
    constexpr QRgb inside = qRgb(0x4A, 0x14, 0x20);
    return std::abs(qRed(pixel) - qRed(inside)) <= 12 && std::abs(qGreen(pixel) - qGreen(inside)) <= 12 &&
           std::abs(qBlue(pixel) - qBlue(inside)) <= 12;
}

Look lookOf(const QImage& image) {
    Look look;
    look.left = image.width();
    look.top = image.height();
    const QRgb background = image.pixel(0, 0);
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            if (pixel == background) continue;
            if (insideMouth(pixel)) ++look.mouth;
            look.left = std::min(look.left, x);
            look.top = std::min(look.top, y);
            look.right = std::max(look.right, x);
            look.bottom = std::max(look.bottom, y);
        }
    }
    return look;
}

bool mapsFile(pid_t pid, const std::string& name) {
    std::ifstream maps("/proc/" + std::to_string(pid) + "/maps");
    for (std::string line; std::getline(maps, line);) {
        if (line.ends_with("/" + name)) return true;
    }
    return false;
}

int changes(const std::vector<Look>& looks, bool limbs) {
    int count = 0;
    for (std::size_t i = 1; i < looks.size(); ++i) {
        const Look& a = looks[i - 1];
        const Look& b = looks[i];
        const bool changed = limbs ? (a.left != b.left || a.top != b.top || a.right != b.right || a.bottom != b.bottom)
                                   : a.mouth != b.mouth;
        count += changed ? 1 : 0;
    }
    return count;
}

bool still(const std::vector<Look>& looks) {
    for (const auto& look : looks) {
        if (!(look == looks.front())) return false;
    }
    return true;
}

// The built renderer, started by the launcher on the shared Xvfb with its
// motion on, its window grabbed every 100 ms.
class FigureOnXvfbTest : public RendererChildTest {
protected:
    void SetUp() override {
        start({{"DISPLAY", display}, {"QT_QPA_PLATFORM", "xcb"}, {"LUMORA_SCENERUNNER_MOTION", motion() ? "on" : "off"}},
              [this](const rp::RenderingEvent& event) {
                  if (const auto* layer = event.as<rp::renderingevent::CharacterLayer>()) window = layer->contextId;
                  if (const auto* through = event.as<rp::renderingevent::ClickThrough>()) clickThrough.push_back(through->enabled);
                  if (const auto* speech = event.as<rp::renderingevent::Speech>()) {
                      if (const auto* done = std::get_if<rp::speechevent::SpeechCompleted>(&speech->event.value)) {
                          completed.push_back(done->id);
                      }
                  }
              });
    }

    virtual bool motion() const { return true; }

    // Keeps the host's side turning for a while (real time: the renderer's own).
    void pass(std::chrono::milliseconds time) {
        const auto until = std::chrono::steady_clock::now() + time;
        while (std::chrono::steady_clock::now() < until) main->runOneWaiting(5ms);
    }

    void speak(const std::string& id, double seconds) {
        // Syllables of an open vowel with short pauses between them, as a voice speaks.
        std::vector<float> samples;
        const auto syllable = tests::vowel(800, 1200, 2500, 0.22);
        while (samples.size() < static_cast<std::size_t>(seconds * tests::voice::rate)) {
            samples.insert(samples.end(), syllable.begin(), syllable.end());
            samples.resize(samples.size() + static_cast<std::size_t>(0.12 * tests::voice::rate), 0.0f);
        }
        samples.resize(static_cast<std::size_t>(seconds * tests::voice::rate));
        for (auto& append : rp::makeAppends(id, samples)) {
            supervisor->send(rp::RenderingCommand{cmd::Speech{rp::SpeechCommand{std::move(append)}}});
        }
        supervisor->send(rp::RenderingCommand{cmd::Speech{rp::SpeechCommand{rp::speechcommand::Complete{id}}}});
    }

    bool isCompleted(const std::string& id) const { return std::find(completed.begin(), completed.end(), id) != completed.end(); }

    // The renderer starts on its own time: speaks until the mouth moves.
    void warmUp() {
        const auto deadline = std::chrono::steady_clock::now() + 90s;
        for (int warm = 0;; ++warm) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the mouth never moved";
            const std::string id = "warm-" + std::to_string(warm);
            speak(id, 1.5);
            const auto looks = watch(1500ms);
            runUntil([&] { return isCompleted(id); });
            if (changes(looks, false) > 0) break;
        }
    }

    // Grabs every 100 ms for the time given.
    std::vector<Look> watch(std::chrono::milliseconds time, QImage* keep = nullptr) {
        std::vector<Look> looks;
        const auto middle = static_cast<std::size_t>(time / 100ms / 2);
        for (auto at = 0ms; at < time; at += 100ms) {
            const QImage image = grab(display, window);
            if (keep && looks.size() == middle) *keep = image;
            looks.push_back(lookOf(image));
            pass(100ms);
        }
        return looks;
    }

    // Half a second before a 3 s speech, the speech, and half a second
    // `rest` after its end; the middle of the speech as shown.
    struct Watched {
        std::vector<Look> before, speaking, after;
        QImage during;
    };
    Watched throughASpeech(std::chrono::milliseconds rest) {
        Watched watched;
        watched.before = watch(500ms);
        EXPECT_TRUE(still(watched.before)) << "no speech, no motion";
        speak("s", 3.0);
        watched.speaking = watch(3000ms, &watched.during);
        runUntil([&] { return isCompleted("s"); });
        pass(rest);
        watched.after = watch(500ms);
        return watched;
    }

    // Into SCENERUNNER_FIGURE_OUTPUT, where it is set.
    static void save(const QImage& image, const char* name) {
        if (const char* dir = std::getenv("SCENERUNNER_FIGURE_OUTPUT"); dir && *dir) {
            QDir().mkpath(dir);
            image.save(QString::fromLocal8Bit(dir) + "/" + name);
        }
    }

    std::string display = peers::XvfbServer::shared().display();
    std::uint32_t window = 0;
    std::vector<std::string> completed;
    std::vector<bool> clickThrough;  // as the renderer sent it
};

// How far the mouth's area ranges over the looks, in pixels.
int mouthRange(const std::vector<Look>& looks) {
    const auto [low, high] = std::minmax_element(looks.begin(), looks.end(), [](const Look& a, const Look& b) { return a.mouth < b.mouth; });
    return looks.empty() ? 0 : high->mouth - low->mouth;
}

// How far, in pixels, the limbs' box strays at most from where it stands at rest.
int strays(const std::vector<Look>& looks, const Look& standing) {
    int most = 0;
    for (const auto& look : looks)
        most = std::max({most, std::abs(look.left - standing.left), std::abs(look.right - standing.right),
                         std::abs(look.top - standing.top), std::abs(look.bottom - standing.bottom)});
    return most;
}

TEST_F(FigureOnXvfbTest, TheMouthMovesWithSpeechAndTheFigureKeepsStanding) {
    runUntil([&] { return ready() && window != 0; });
    EXPECT_TRUE(mapsFile(*supervisor->phase().pid(), "libNapGuard.so")) << "the keep-awake interposer is preloaded";
    supervisor->send(rp::RenderingCommand{cmd::LoadCharacter{"9", std::nullopt}});
    pass(300ms);
    warmUp();
    pass(1500ms);

    const auto before = watch(1000ms);
    // At rest the head's small motions shift the mouth's edge by a pixel or two.
    EXPECT_LE(mouthRange(before), 6) << "no speech, the mouth rests";
    speak("s", 3.0);
    QImage during;
    const auto speaking = watch(3000ms, &during);
    runUntil([&] { return isCompleted("s"); });
    pass(1500ms);
    const auto after = watch(1000ms);

    EXPECT_GE(changes(speaking, false), 5) << "the mouth moves through the speech";
    EXPECT_GE(mouthRange(speaking), 5 * std::max(mouthRange(before), 4)) << "it opens and closes";
    EXPECT_LE(mouthRange(after), 6) << "1.5 s after the speech the mouth rests";
    // Breathing, a weight shift and nods move it a little, never off its feet.
    // Breathing and the weight shift move the box by a few pixels (the hips
    // shift 1.5 cm each way), a nod and a beat of the arm a few more.
    const Look& standing = before.front();
    EXPECT_LE(strays(before, standing), 8) << "at rest";
    EXPECT_LE(strays(speaking, standing), 12) << "while it speaks";
    EXPECT_LE(strays(after, standing), 8) << "after the speech";
    save(during, "figure-speaking.png");
    save(grab(display, window), "figure-resting.png");
}

// Without motion the figure stands facing the viewer and its mouth opens
// with the speech's level.
class FigureWithoutMotionTest : public FigureOnXvfbTest {
protected:
    bool motion() const override { return false; }
};

TEST_F(FigureWithoutMotionTest, TheMouthMovesWithSpeechAndOnlyThen) {
    runUntil([&] { return ready() && window != 0; });
    supervisor->send(rp::RenderingCommand{cmd::LoadCharacter{"9", std::nullopt}});
    runUntil([&] { return lookOf(grab(display, window)).right >= 0; });
    const auto watched = throughASpeech(500ms);
    EXPECT_GE(changes(watched.speaking, false), 5) << "the mouth moves through the speech";
    EXPECT_TRUE(still(watched.after)) << "after the speech the mouth rests";
    EXPECT_EQ(watched.after.front(), watched.before.front()) << "closed as before";
    save(watched.during, "figure-speaking-without-motion.png");
}

// Pixels whose alpha is not zero: what the window draws where the mode hides its background.
int drawnPixels(const QImage& image) {
    int count = 0;
    for (int y = 0; y < image.height(); ++y) {
        const auto* line = reinterpret_cast<const QRgb*>(image.constScanLine(y));
        for (int x = 0; x < image.width(); ++x) count += qAlpha(line[x]) != 0 ? 1 : 0;
    }
    return count;
}

rp::RenderingCommand backgroundAlpha(float alpha) {
    return rp::RenderingCommand{cmd::CharacterSetting{rp::CharacterSetting{rp::charactersetting::BackgroundAlpha{alpha}}}};
}

// Where the background is hidden, each frame replaces the last: after a speech
// the figure covers what it covered before, not the trail of its motion; and
// a background shown once is gone when it is hidden again.
TEST_F(FigureOnXvfbTest, EveryFrameIsPaintedWholeInEveryMode) {
    runUntil([&] { return ready() && window != 0; });
    supervisor->send(rp::RenderingCommand{cmd::LoadCharacter{"9", R"({"cameraIndex":0,"backgroundAlpha":0})"}});
    // A preview's base configuration hides the background.
    runUntil([&] {
        const QImage shown = grab(display, window, true);
        return !shown.isNull() && qAlpha(shown.pixel(2, 2)) == 0 && drawnPixels(shown) > 0;
    });
    warmUp();
    pass(1500ms);
    const int before = drawnPixels(grab(display, window, true));
    speak("s", 3.0);
    const auto speaking = watch(3000ms);
    runUntil([&] { return isCompleted("s"); });
    pass(3000ms);
    const QImage after = grab(display, window, true);
    EXPECT_GE(changes(speaking, true), 5) << "the limbs moved";
    EXPECT_LE(drawnPixels(after), before * 3 / 2) << "the speech left a trail";
    EXPECT_GT(drawnPixels(after), 0);

    supervisor->send(backgroundAlpha(1));
    runUntil([&] { return qAlpha(grab(display, window, true).pixel(2, 2)) == 255; });
    supervisor->send(backgroundAlpha(0));
    runUntil([&] { return qAlpha(grab(display, window, true).pixel(2, 2)) == 0; });
    EXPECT_LE(drawnPixels(grab(display, window, true)), before * 3 / 2) << "the background is cleared whole";
    save(after, "figure-overlay-after-speech.png");
}

// Damage on the renderer's window, on a connection of its own.
class DamageWatch {
public:
    // `level`: what each report says; rectangles() needs the bounding boxes.
    DamageWatch(const std::string& display, std::uint32_t window, std::uint8_t level = XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY)
        : connection_(xcb_connect(display.c_str(), nullptr)), level_(level) {
        const auto* extension = xcb_get_extension_data(connection_, &xcb_damage_id);
        if (!extension || !extension->present) return;
        first_ = extension->first_event;
        std::free(xcb_damage_query_version_reply(connection_, xcb_damage_query_version(connection_, 1, 1), nullptr));
        damage_ = xcb_generate_id(connection_);
        xcb_damage_create(connection_, damage_, window, level_);
        xcb_flush(connection_);
    }
    ~DamageWatch() { xcb_disconnect(connection_); }
    bool works() const { return damage_ != 0; }
    // Takes the damage reported so far: whether there was any.
    bool damaged() {
        bool any = false;
        while (auto* event = xcb_poll_for_event(connection_)) {
            any = any || (event->response_type & 0x7f) == first_ + XCB_DAMAGE_NOTIFY;
            std::free(event);
        }
        if (any) {
            xcb_damage_subtract(connection_, damage_, XCB_NONE, XCB_NONE);
            xcb_flush(connection_);
        }
        return any;
    }
    // The rectangles the server reported damaged since the last call.
    std::vector<QRect> rectangles() {
        std::vector<QRect> found;
        while (auto* event = xcb_poll_for_event(connection_)) {
            if ((event->response_type & 0x7f) == first_ + XCB_DAMAGE_NOTIFY) {
                const auto* notify = reinterpret_cast<const xcb_damage_notify_event_t*>(event);
                found.emplace_back(notify->area.x, notify->area.y, notify->area.width, notify->area.height);
            }
            std::free(event);
        }
        if (!found.empty()) {
            xcb_damage_subtract(connection_, damage_, XCB_NONE, XCB_NONE);
            xcb_flush(connection_);
        }
        return found;
    }

private:
    xcb_connection_t* connection_;
    std::uint8_t level_;
    std::uint8_t first_ = 0;
    std::uint32_t damage_ = 0;
};

// A figure at rest paints only at its rest rate (its breath, a blink now and
// then), not at the full rate; a speech paints at the full rate, and after it
// the rest rate comes back.
TEST_F(FigureOnXvfbTest, AtRestTheFigurePaintsOnlyAtItsRestRate) {
    runUntil([&] { return ready() && window != 0; });
    supervisor->send(rp::RenderingCommand{cmd::LoadCharacter{"9", std::nullopt}});
    DamageWatch damage(display, window);
    ASSERT_TRUE(damage.works());
    // Looks every 20 ms, for four seconds or until `done`: the share that saw
    // a new paint. The full rate shows in nearly every look, the rest rate
    // in a third at most.
    const auto paintedShare = [&](const std::function<bool()>& done) {
        int painted = 0, looks = 0;
        for (; looks < 200 && !(done && done()); ++looks) {
            pass(20ms);
            painted += damage.damaged() ? 1 : 0;
        }
        return looks > 0 ? double(painted) / looks : 0.0;
    };
    pass(1500ms);
    const double resting = paintedShare({});
    EXPECT_LE(resting, 0.3) << "the resting figure paints at the full rate";
    EXPECT_GT(resting, 0.0) << "the resting figure breathes";
    speak("s", 3.0);
    double speaking = 0;
    for (int part = 0; part < 10 && !isCompleted("s"); ++part)
        speaking = std::max(speaking, paintedShare([&] { return isCompleted("s"); }));
    EXPECT_GT(speaking, resting) << "a speech paints more often";
    pass(1500ms);
    EXPECT_LE(paintedShare({}), 0.3) << "after the speech";
}

// At rest only what changed reaches the server: a breath or a blink damages
// a part of the figure, never the window around it.
TEST_F(FigureOnXvfbTest, AtRestOnlyThePixelsThatChangeArePainted) {
    runUntil([&] { return ready() && window != 0; });
    supervisor->send(rp::RenderingCommand{cmd::LoadCharacter{"9", std::nullopt}});
    DamageWatch damage(display, window, XCB_DAMAGE_REPORT_LEVEL_BOUNDING_BOX);
    ASSERT_TRUE(damage.works());
    pass(1500ms);
    const Look before = lookOf(grab(display, window));
    damage.rectangles();  // the first frames'
    std::vector<QRect> painted;
    runUntil([&] {
        pass(20ms);
        for (const QRect& r : damage.rectangles()) painted.push_back(r);
        return painted.size() >= 3;
    });
    const Look after = lookOf(grab(display, window));
    ASSERT_LT(before.left, before.right);
    // Where the figure was or is, with the pixel or two a breath moves its edge.
    const QRect figure = QRect(QPoint(std::min(before.left, after.left), std::min(before.top, after.top)),
                               QPoint(std::max(before.right, after.right), std::max(before.bottom, after.bottom)))
                             .adjusted(-6, -6, 6, 6);
    for (const QRect& r : painted)
        EXPECT_TRUE(figure.contains(r)) << r.x() << "," << r.y() << " " << r.width() << "x" << r.height() << " beyond the figure at "
                                        << figure.x() << "," << figure.y() << " " << figure.width() << "x" << figure.height();
}

void resizeWindow(const std::string& display, std::uint32_t window, std::uint32_t width, std::uint32_t height) {
    xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
    const std::uint32_t size[] = {width, height};
    xcb_configure_window(connection, window, XCB_CONFIG_WINDOW_WIDTH | XCB_CONFIG_WINDOW_HEIGHT, size);
    // A round trip: the server has done it before this connection goes.
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));
    xcb_disconnect(connection);
}

// The figure fills the view it is given: when the host resizes the view, a
// pointer that stands still can end up on it or off it, and clicks must
// follow what is drawn under it without waiting for the pointer to move.
TEST_F(FigureOnXvfbTest, AStillPointerIsTestedAgainWhenTheViewIsResized) {
    runUntil([&] { return ready() && window != 0; });
    // Once it has painted (an unpainted window is black) the window has the
    // size the renderer gave it: a resize before that can be undone when the
    // renderer applies its own.
    QImage shown;
    runUntil([&] {
        shown = grab(display, window);
        return !shown.isNull() && shown.pixel(0, 0) != qRgb(0, 0, 0);
    });
    const int width = shown.width(), height = shown.height();
    // A point on the figure's middle, from its pixels over a hidden background.
    supervisor->send(rp::RenderingCommand{cmd::LoadCharacter{"9", std::nullopt}});
    supervisor->send(backgroundAlpha(0));
    QPoint middle;
    runUntil([&] {
        shown = grab(display, window, true);
        if (shown.isNull() || qAlpha(shown.pixel(2, 2)) != 0 || drawnPixels(shown) == 0) return false;
        long long sumX = 0, sumY = 0, count = 0;
        for (int py = 0; py < shown.height(); ++py)
            for (int px = 0; px < shown.width(); ++px)
                if (qAlpha(shown.pixel(px, py)) == 255) sumX += px, sumY += py, ++count;
        middle = QPoint(static_cast<int>(sumX / std::max(1LL, count)), static_cast<int>(sumY / std::max(1LL, count)));
        return count > 0 && qAlpha(shown.pixel(middle)) == 255;
    });
    // Twice as wide, the figure stands in the middle of the wider view, half
    // the old width to the right: that point is beside it.
    resizeWindow(display, window, static_cast<std::uint32_t>(width * 2), static_cast<std::uint32_t>(height));
    runUntil([&] {
        shown = grab(display, window, true);
        return shown.width() == width * 2 && drawnPixels(shown) > 0 && qAlpha(shown.pixel(middle)) == 0;
    });
    // Pointer coordinates count from the lower-left corner.
    const float x = static_cast<float>(middle.x()), y = static_cast<float>(height - middle.y());
    supervisor->send(rp::RenderingCommand{cmd::Pointer{rp::PointerState{.x = x, .y = y}}});
    runUntil([&] { return !clickThrough.empty(); });
    ASSERT_EQ(clickThrough, std::vector<bool>{true}) << "beside the figure, clicks go through";

    // Back to its width, the figure is under the same point again.
    resizeWindow(display, window, static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height));
    runUntil([&] { return clickThrough.size() > 1; });
    EXPECT_EQ(clickThrough, (std::vector<bool>{true, false})) << "on the figure, it takes the clicks";
}

}  // namespace
}  // namespace lumora::scenerunner
