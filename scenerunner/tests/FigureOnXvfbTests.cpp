#include <gtest/gtest.h>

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

// What a person sees of the figure: the box around its limbs and the mouth's area.
struct Look {
    int left = 0, top = 0, right = -1, bottom = -1;  // the limbs' box
    int mouth = 0;                                     // mouth pixels
    bool operator==(const Look&) const = default;
};

// The renderer's window as the X server shows it.
QImage grab(const std::string& display, std::uint32_t window) {
    xcb_connection_t* connection = xcb_connect(display.c_str(), nullptr);
    QImage image;
    auto* geometry = xcb_get_geometry_reply(connection, xcb_get_geometry(connection, window), nullptr);
    if (geometry) {
        auto* reply = xcb_get_image_reply(
            connection, xcb_get_image(connection, XCB_IMAGE_FORMAT_Z_PIXMAP, window, 0, 0, geometry->width, geometry->height, ~0u),
            nullptr);
        if (reply && xcb_get_image_data_length(reply) >= geometry->width * geometry->height * 4) {
            image = QImage(xcb_get_image_data(reply), geometry->width, geometry->height, QImage::Format_RGB32).copy();
        }
        std::free(reply);
        std::free(geometry);
    }
    xcb_disconnect(connection);
    return image;
}

Look lookOf(const QImage& image) {
    Look look;
    look.left = image.width();
    look.top = image.height();
    const QRgb background = image.pixel(0, 0);
    const QColor head[] = {QColor(250, 220, 190), QColor(30, 30, 40), QColor(40, 120, 220), QColor(90, 60, 40)};
    for (int y = 0; y < image.height(); ++y) {
        for (int x = 0; x < image.width(); ++x) {
            const QRgb pixel = image.pixel(x, y);
            if (pixel == background) continue;
            if (QColor(pixel) == QColor(160, 40, 60)) {
                ++look.mouth;
                continue;
            }
            bool isHead = false;
            for (const QColor& colour : head) isHead = isHead || QColor(pixel) == colour;
            if (isHead) continue;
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

// The built renderer, started by the launcher on the shared Xvfb with its
// motion on, its window grabbed every 100 ms.
class FigureOnXvfbTest : public RendererChildTest {
protected:
    void SetUp() override {
        start({{"DISPLAY", display}, {"QT_QPA_PLATFORM", "xcb"}, {"LUMORA_SCENERUNNER_MOTION", "on"}},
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

    std::string display = peers::XvfbServer::shared().display();
    std::uint32_t window = 0;
    std::vector<std::string> completed;
    std::vector<bool> clickThrough;  // as the renderer sent it
};

bool still(const std::vector<Look>& looks) {
    for (const auto& look : looks) {
        if (!(look == looks.front())) return false;
    }
    return true;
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

TEST_F(FigureOnXvfbTest, TheFigureMovesWithSpeechAndOnlyThen) {
    runUntil([&] { return ready() && window != 0; });
    EXPECT_TRUE(mapsFile(*supervisor->phase().pid(), "libNapGuard.so")) << "the keep-awake interposer is preloaded";
    supervisor->send(rp::RenderingCommand{cmd::LoadCharacter{"9", std::nullopt}});
    pass(300ms);

    // The models load in the renderer on their own; until then a speech moves
    // only the mouth. Speak until the limbs move too.
    const auto deadline = std::chrono::steady_clock::now() + 90s;
    for (int warm = 0;; ++warm) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline) << "the limbs never moved";
        const std::string id = "warm-" + std::to_string(warm);
        speak(id, 1.5);
        const auto looks = watch(1500ms);
        runUntil([&] { return isCompleted(id); });
        if (changes(looks, true) > 0) break;
    }
    pass(1500ms);

    const auto before = watch(500ms);
    EXPECT_TRUE(still(before)) << "no speech, no motion";
    speak("s", 3.0);
    QImage during;
    const auto speaking = watch(3000ms, &during);
    runUntil([&] { return isCompleted("s"); });
    pass(1500ms);
    const auto after = watch(500ms);

    EXPECT_GE(changes(speaking, true), 5) << "the limbs move through the speech";
    EXPECT_GE(changes(speaking, false), 5) << "the mouth moves through the speech";
    EXPECT_TRUE(still(after)) << "1.5 s after the speech the figure rests";
    EXPECT_EQ(after.front(), before.front()) << "it rests where it started";
    if (const char* dir = std::getenv("SCENERUNNER_FIGURE_OUTPUT"); dir && *dir) {
        QDir().mkpath(dir);
        during.save(QString::fromLocal8Bit(dir) + "/figure-speaking.png");
        grab(display, window).save(QString::fromLocal8Bit(dir) + "/figure-resting.png");
    }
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
    // The figure: an ellipse around (w/2, 0.6 h from the top), 0.3 w across
    // each way. Pointer coordinates count from the lower-left corner.
    const float x = width * 0.15f, y = height * 0.4f;
    supervisor->send(rp::RenderingCommand{cmd::Pointer{rp::PointerState{.x = x, .y = y}}});
    runUntil([&] { return !clickThrough.empty(); });
    ASSERT_EQ(clickThrough, std::vector<bool>{true}) << "beside the figure, clicks go through";

    // Half as wide, the figure spans 0.1 w to 0.4 w of the old width: the same point is on it.
    resizeWindow(display, window, static_cast<std::uint32_t>(width / 2), static_cast<std::uint32_t>(height));
    runUntil([&] { return clickThrough.size() > 1; });
    EXPECT_EQ(clickThrough, (std::vector<bool>{true, false})) << "on the figure, it takes the clicks";
}

}  // namespace
}  // namespace lumora::scenerunner
