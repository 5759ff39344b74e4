#include <gtest/gtest.h>

#include <xcb/damage.h>
#include <xcb/xcb.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <thread>
#include <vector>

#include <QColor>
#include <QDir>
#include <QImage>

#include "RendererChild.h"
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
        std::vector<float> samples(static_cast<std::size_t>(seconds * 24000));
        for (std::size_t i = 0; i < samples.size(); ++i) {
            const float t = static_cast<float>(i);
            samples[i] = (0.3f + 0.2f * std::sin(0.0005f * t)) * std::sin(0.02f * t);
        }
        for (auto& append : rp::makeAppends(id, samples)) {
            supervisor->send(rp::RenderingCommand{cmd::Speech{rp::SpeechCommand{std::move(append)}}});
        }
        supervisor->send(rp::RenderingCommand{cmd::Speech{rp::SpeechCommand{rp::speechcommand::Complete{id}}}});
    }

    bool isCompleted(const std::string& id) const { return std::find(completed.begin(), completed.end(), id) != completed.end(); }

    // The models load in the renderer on their own; until then a speech moves
    // only the mouth. Speaks until the limbs move too.
    void warmUp() {
        const auto deadline = std::chrono::steady_clock::now() + 90s;
        for (int warm = 0;; ++warm) {
            ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the limbs never moved";
            const std::string id = "warm-" + std::to_string(warm);
            speak(id, 1.5);
            const auto looks = watch(1500ms);
            runUntil([&] { return isCompleted(id); });
            if (changes(looks, true) > 0) break;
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

TEST_F(FigureOnXvfbTest, TheFigureMovesWithSpeechAndOnlyThen) {
    runUntil([&] { return ready() && window != 0; });
    EXPECT_TRUE(mapsFile(*supervisor->phase().pid(), "libNapGuard.so")) << "the keep-awake interposer is preloaded";
    supervisor->send(rp::RenderingCommand{cmd::LoadCharacter{"9", std::nullopt}});
    pass(300ms);
    warmUp();
    pass(1500ms);

    const auto watched = throughASpeech(1500ms);
    EXPECT_GE(changes(watched.speaking, true), 5) << "the limbs move through the speech";
    EXPECT_TRUE(still(watched.after)) << "1.5 s after the speech the figure rests";
    EXPECT_EQ(watched.after.front(), watched.before.front()) << "it rests where it started";
    save(watched.during, "figure-speaking.png");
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
    DamageWatch(const std::string& display, std::uint32_t window) : connection_(xcb_connect(display.c_str(), nullptr)) {
        const auto* extension = xcb_get_extension_data(connection_, &xcb_damage_id);
        if (!extension || !extension->present) return;
        first_ = extension->first_event;
        std::free(xcb_damage_query_version_reply(connection_, xcb_damage_query_version(connection_, 1, 1), nullptr));
        damage_ = xcb_generate_id(connection_);
        xcb_damage_create(connection_, damage_, window, XCB_DAMAGE_REPORT_LEVEL_NON_EMPTY);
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

private:
    xcb_connection_t* connection_;
    std::uint8_t first_ = 0;
    std::uint32_t damage_ = 0;
};

// A figure at rest costs nothing: no tick, no paint, no damage on the server;
// whatever moves it (a pointer it looks at, a speech) wakes it.
TEST_F(FigureOnXvfbTest, NothingIsPaintedWhileTheFigureRests) {
    runUntil([&] { return ready() && window != 0; });
    supervisor->send(rp::RenderingCommand{cmd::LoadCharacter{"9", std::nullopt}});
    DamageWatch damage(display, window);
    ASSERT_TRUE(damage.works());
    const auto restsForASecond = [&] {
        auto quietSince = std::chrono::steady_clock::now();
        const auto deadline = quietSince + 30s;
        while (std::chrono::steady_clock::now() < deadline) {
            pass(20ms);
            if (damage.damaged()) quietSince = std::chrono::steady_clock::now();
            else if (std::chrono::steady_clock::now() - quietSince >= 1s) return true;
        }
        return false;
    };
    const auto wakes = [&] {
        const auto deadline = std::chrono::steady_clock::now() + 10s;
        while (std::chrono::steady_clock::now() < deadline) {
            pass(20ms);
            if (damage.damaged()) return true;
        }
        return false;
    };
    ASSERT_TRUE(restsForASecond()) << "the loaded figure keeps painting";
    // The window's frame and a pointer over it: the head turns toward it.
    supervisor->send(rp::RenderingCommand{cmd::SetCharacterWindowFrame{rp::ScreenRect{0, 0, 400, 600}}});
    supervisor->send(rp::RenderingCommand{cmd::Pointer{rp::PointerState{.x = 20, .y = 580}}});
    EXPECT_TRUE(wakes()) << "a pointer to look at";
    EXPECT_TRUE(restsForASecond()) << "the look ends";
    speak("s", 1.0);
    EXPECT_TRUE(wakes()) << "a speech";
    runUntil([&] { return isCompleted("s"); });
    EXPECT_TRUE(restsForASecond()) << "after the speech";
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
