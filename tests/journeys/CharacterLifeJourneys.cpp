// The character as a person watches it after the onboarding: it answers
// three talk turns aloud, its mouth opening and closing with its voice as the
// sink plays it; through the replies it stays on its feet, within the box
// it stands in at rest; at rest it blinks; its eyes and head follow the
// pointer. Read only from the screen and the sink's monitor.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <fstream>
#include <iostream>
#include <numeric>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include <QImage>
#include <QString>

#include "tests/journeys/Journey.h"
#include "tests/peers/pipewire/PipeWirePeer.h"

namespace lumora::journeys {
namespace characterlifejourneys {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;
using peers::waitUntil;

// The character window's size as the host makes it.
constexpr int characterWidth = 592, characterHeight = 700;

// What a person sees of the figure in one look at its window.
struct Look {
    double at = 0;  // seconds since the sink's recording started (or the idle watch)
    int left = 0, top = 0, right = -1, bottom = -1;  // the figure's box; right < 0: no figure
    int mouth = 0;   // pixels inside the open mouth
    int whites = 0;  // white pixels in the head's upper part: the eyes' whites and glints
};

bool near(std::uint32_t pixel, std::uint32_t colour, int by) {
    const auto channel = [](std::uint32_t c, int shift) { return static_cast<int>((c >> shift) & 0xff); };
    return std::abs(channel(pixel, 16) - channel(colour, 16)) <= by && std::abs(channel(pixel, 8) - channel(colour, 8)) <= by &&
           std::abs(channel(pixel, 0) - channel(colour, 0)) <= by;
}

// Light and without hue: the eyes' whites as lit (the skin is light too, but warm).
bool eyeWhite(std::uint32_t pixel) {
    const int r = static_cast<int>((pixel >> 16) & 0xff), g = static_cast<int>((pixel >> 8) & 0xff), b = static_cast<int>(pixel & 0xff);
    return std::min({r, g, b}) >= 190 && std::max({r, g, b}) - std::min({r, g, b}) <= 16;
}

// The figure is the largest patch of touching pixels unlike the window's
// corner (what shows around it): what else the app draws in or over the
// window (the voice bar sliding in, the pill over the head) stands apart
// from it. Inside it, the inside of the mouth is dark red; the eyes' whites
// lie in the head's upper part, between `headTop` and `headBottom`.
Look lookOf(const std::vector<std::uint32_t>& pixels, int width, int height, std::optional<int> headTop,
            std::optional<int> headBottom) {
    Look look;
    const auto count = static_cast<std::size_t>(width) * static_cast<std::size_t>(std::max(height, 0));
    if (width <= 0 || pixels.size() < count) return look;
    const std::uint32_t background = pixels[0] & 0xffffff;
    // Each pixel's patch (0: background), found by filling from each unvisited figure pixel.
    std::vector<std::uint32_t> patch(count, 0);
    std::vector<std::size_t> sizes{0}, pending;
    for (std::size_t start = 0; start < count; ++start) {
        if (patch[start] != 0 || (pixels[start] & 0xffffff) == background) continue;
        const auto id = static_cast<std::uint32_t>(sizes.size());
        sizes.push_back(0);
        patch[start] = id;
        pending.push_back(start);
        while (!pending.empty()) {
            const std::size_t at = pending.back();
            pending.pop_back();
            ++sizes[id];
            const std::size_t x = at % static_cast<std::size_t>(width);
            const auto visit = [&](std::size_t next) {
                if (patch[next] == 0 && (pixels[next] & 0xffffff) != background) {
                    patch[next] = id;
                    pending.push_back(next);
                }
            };
            if (x > 0) visit(at - 1);
            if (x + 1 < static_cast<std::size_t>(width)) visit(at + 1);
            if (at >= static_cast<std::size_t>(width)) visit(at - static_cast<std::size_t>(width));
            if (at + static_cast<std::size_t>(width) < count) visit(at + static_cast<std::size_t>(width));
        }
    }
    const auto figure = static_cast<std::uint32_t>(std::max_element(sizes.begin(), sizes.end()) - sizes.begin());
    if (figure == 0) return look;
    look.left = width;
    look.top = height;
    for (std::size_t at = 0; at < count; ++at) {
        if (patch[at] != figure) continue;
        const int x = static_cast<int>(at % static_cast<std::size_t>(width)), y = static_cast<int>(at / static_cast<std::size_t>(width));
        const std::uint32_t pixel = pixels[at] & 0xffffff;
        look.left = std::min(look.left, x);
        look.top = std::min(look.top, y);
        look.right = std::max(look.right, x);
        look.bottom = std::max(look.bottom, y);
        if (near(pixel, 0x4a1420, 14)) ++look.mouth;
        if (headTop && headBottom && y >= *headTop && y < *headBottom && eyeWhite(pixel)) ++look.whites;
    }
    return look;
}

// Where across the head its face looks: the mean column of the dark pixels
// (pupils, brows, the mouth's line) inside the head's rows from `top` to
// `bottom`, a few pixels in from its outline; none while too few show.
std::optional<double> faceAcross(const std::vector<std::uint32_t>& pixels, int width, int height, int top, int bottom) {
    if (width <= 0 || pixels.size() < static_cast<std::size_t>(width) * static_cast<std::size_t>(std::max(height, 0))) return std::nullopt;
    const std::uint32_t background = pixels[0] & 0xffffff;
    double sum = 0;
    int count = 0;
    for (int y = std::max(top, 0); y < std::min(bottom, height); ++y) {
        const std::uint32_t* row = pixels.data() + static_cast<std::size_t>(y) * static_cast<std::size_t>(width);
        int left = -1, right = -1;
        for (int x = 0; x < width; ++x) {
            if ((row[x] & 0xffffff) == background) continue;
            if (left < 0) left = x;
            right = x;
        }
        constexpr int inside = 5;  // past the outline and its smoothing
        for (int x = left + inside; left >= 0 && x <= right - inside; ++x) {
            const std::uint32_t p = row[x];
            if (std::max({(p >> 16) & 0xffu, (p >> 8) & 0xffu, p & 0xffu}) < 90) sum += x, ++count;
        }
    }
    if (count < 6) return std::nullopt;
    return sum / count;
}

double median(std::vector<double> values) {
    if (values.empty()) return std::nan("");
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

double correlation(const std::vector<double>& a, const std::vector<double>& b) {
    const std::size_t n = std::min(a.size(), b.size());
    if (n < 3) return 0;
    const double ma = std::accumulate(a.begin(), a.begin() + std::ptrdiff_t(n), 0.0) / double(n);
    const double mb = std::accumulate(b.begin(), b.begin() + std::ptrdiff_t(n), 0.0) / double(n);
    double ab = 0, aa = 0, bb = 0;
    for (std::size_t i = 0; i < n; ++i) {
        ab += (a[i] - ma) * (b[i] - mb);
        aa += (a[i] - ma) * (a[i] - ma);
        bb += (b[i] - mb) * (b[i] - mb);
    }
    return aa > 0 && bb > 0 ? ab / std::sqrt(aa * bb) : 0;
}

// The loudness the sink played around `at` (seconds into its recording),
// from windows of `window` seconds; none past what was recorded.
std::optional<double> loudnessAround(const std::vector<float>& loudness, double window, double at) {
    if (at < 0) return std::nullopt;
    const auto index = static_cast<std::size_t>(at / window);
    if (index >= loudness.size()) return std::nullopt;
    // The window in which the look fell and two either side: a frame shows
    // what was heard over about a frame's time.
    double sum = 0;
    int count = 0;
    for (std::size_t i = index < 2 ? 0 : index - 2; i <= std::min(loudness.size() - 1, index + 2); ++i, ++count) sum += loudness[i];
    return sum / count;
}

class CharacterLifeJourney : public Journey {
protected:
    // Onboarded, the session's character window once it is the run's one
    // window of the character's size left and has stayed so for two seconds.
    std::optional<Window> onboardedCharacter() {
        start();
        const auto welcome = windowTitled(shown::onboardingTitle);
        if (!welcome) return std::nullopt;
        signInWith(shown::apple);
        if (!reads(shown::hotkeyTest, 60s)) return std::nullopt;
        if (!passTheHotkeyTest("Hello! Can you hear me?", desktop->scratch() / "hotkey-heard.wav")) return std::nullopt;
        person->tap(Person::Key::returnKey);
        std::optional<Window> found, candidate;
        auto since = Clock::now();
        waitUntil([&] {
            std::optional<Window> now;
            int sized = 0;
            for (const auto& window : windows()) {
                if (window.width == characterWidth && window.height == characterHeight && window.id != welcome->id) {
                    ++sized;
                    now = window;
                }
            }
            if (shows(welcome->id) || sized != 1) now.reset();
            if (!now || !candidate || now->id != candidate->id) candidate = now, since = Clock::now();
            if (candidate && Clock::now() - since >= 2s) found = candidate;
            return found.has_value() || !run->running();
        }, 60s);
        return found;
    }

    // A look's pixels as read, into the test's output folder.
    void save(const std::vector<std::uint32_t>& pixels, const Window& window, const std::string& name) {
        if (pixels.size() != std::size_t(window.width) * std::size_t(window.height)) return;
        QImage image(reinterpret_cast<const uchar*>(pixels.data()), window.width, window.height, QImage::Format_RGB32);
        image.save(QString::fromStdString((desktop->outputFolder() / name).string()));
    }

    Look look(const Window& window, Clock::time_point since) {
        const auto reading = Clock::now();
        const auto pixels = shownIn(*desktop, window);
        // When the screen was read: the middle of the read.
        const auto read = reading + (Clock::now() - reading) / 2;
        Look seen = lookOf(pixels, window.width, window.height, headTop_, headBottom_);
        lastPixels_ = pixels;
        seen.at = std::chrono::duration<double>(read - since).count();
        return seen;
    }

    // The box the figure stands in over `time` at rest; none where a look
    // finds no figure.
    std::optional<Look> standingBox(const Window& character, std::chrono::milliseconds time) {
        Look standing;
        standing.left = character.width;
        standing.top = character.height;
        int looks = 0;
        for (const auto started = Clock::now(); Clock::now() - started < time; ++looks) {
            const Look seen = look(character, started);
            if (seen.right < 0) return std::nullopt;
            standing.left = std::min(standing.left, seen.left);
            standing.top = std::min(standing.top, seen.top);
            standing.right = std::max(standing.right, seen.right);
            standing.bottom = std::max(standing.bottom, seen.bottom);
        }
        if (looks == 0) return std::nullopt;
        return standing;
    }

    // The eyes' band from the box the figure stands in at rest: the head's upper part.
    void placeTheEyes(const Look& standing) {
        const int height = standing.bottom - standing.top;
        headTop_ = standing.top + height / 40;
        headBottom_ = standing.top + height / 8;
    }

    std::optional<int> headTop_, headBottom_;
    std::vector<std::uint32_t> lastPixels_;  // of the latest look
};

TEST_F(CharacterLifeJourney, ItsMouthFollowsItsVoiceItKeepsStandingAndItBlinksAtRest) {
    const auto character = onboardedCharacter();
    ASSERT_TRUE(character) << why();
    person->waitFor([](const Element&) { return false; }, 3s);  // the window settles where it stands

    // The box it stands in: a few seconds of rest.
    const auto standingOrNot = standingBox(*character, 3s);
    ASSERT_TRUE(standingOrNot) << "no figure in the character window\n" << why();
    const Look standing = *standingOrNot;
    desktop->screenshot("standing");
    placeTheEyes(standing);
    // Speaking, the head nods and the arms beat a little beyond that box:
    // a twentieth of the figure's height either way, never a limb flung out.
    const int margin = (standing.bottom - standing.top) / 20;
    const auto strays = [&](const Look& l) {
        return l.right < 0 || l.left < standing.left - margin || l.right > standing.right + margin || l.top < standing.top - margin ||
               l.bottom > standing.bottom + margin;
    };

    // Three replies, each watched from the talk key until the sink has been
    // quiet for a while after it; the looks against what the sink played.
    constexpr double window = 0.02;
    const std::vector<double> lags = {-0.06, -0.04, -0.02, 0.0, 0.02, 0.04, 0.06};
    std::vector<double> mouths;
    std::vector<std::vector<double>> voices(lags.size());
    std::vector<Look> outside;
    std::size_t looks = 0;
    bool strayShot = false;
    std::string strayWindows;
    for (int turn = 1; turn <= 3; ++turn) {
        const auto heard = desktop->scratch() / ("reply-" + std::to_string(turn) + ".wav");
        const pid_t recorder = desktop->recordSink(heard);
        ASSERT_GT(recorder, 0) << "the sink's monitor is not recorded";
        const auto recording = Clock::now();
        const std::size_t before = agent.repliesStarted();
        const pid_t player = desktop->speak("Tell me something about the sea.");
        ASSERT_GT(player, 0) << "the microphone does not speak";
        person->press(Person::Key::rightControl);
        waitUntil([&] { return peers::processHasEnded(player); }, 15s);
        person->release(Person::Key::rightControl);
        desktop->sound().stop(player);

        std::vector<Look> seen;
        bool shot = false;
        int widest = 0;
        std::vector<std::uint32_t> widestPixels;  // the look of the widest mouth, as read
        const auto watchStarted = Clock::now();
        // Until the reply has been heard loud and then quiet for two seconds
        // (bounded: a reply that never comes fails below).
        for (auto lastCheck = Clock::now(); Clock::now() - watchStarted < 60s;) {
            seen.push_back(look(*character, recording));
            const Look& last = seen.back();
            if (last.mouth > widest) widest = last.mouth, widestPixels = lastPixels_;
            if (!strayShot && strays(last)) {
                strayWindows = windowList();
                save(lastPixels_, *character, "outside-the-standing-box-look.png");
                desktop->screenshot("outside-the-standing-box");
                strayShot = true;
            }
            if (!shot && seen.back().mouth > 0 && agent.repliesStarted() > before) {
                desktop->screenshot("reply-" + std::to_string(turn));
                shot = true;
            }
            if (Clock::now() - lastCheck < 1s) continue;
            lastCheck = Clock::now();
            const auto loudness = testing::PipeWirePeer::loudnessOf(heard.string(), window);
            const auto loud = std::find_if(loudness.begin(), loudness.end(), [](float l) { return l > 0.02f; });
            const auto lastLoud = std::find_if(loudness.rbegin(), loudness.rend(), [](float l) { return l > 0.02f; });
            if (loud != loudness.end() && agent.repliesStarted() > before &&
                std::distance(loudness.rbegin(), lastLoud) > static_cast<std::ptrdiff_t>(2.0 / window))
                break;
        }
        desktop->sound().stop(recorder);
        save(widestPixels, *character, "reply-" + std::to_string(turn) + "-widest-mouth.png");
        ASSERT_GT(agent.repliesStarted(), before) << "turn " << turn << " was not answered\n" << why();
        const auto loudness = testing::PipeWirePeer::loudnessOf(heard.string(), window);
        ASSERT_GT(testing::PipeWirePeer::levelsOf(heard.string()).loudSamples, 48000u) << "turn " << turn << ": the reply was not heard";
        // The looks and the loudness heard, for a failure's diagnosis.
        std::ofstream table(desktop->outputFolder() / ("reply-" + std::to_string(turn) + ".csv"));
        table << "seconds,mouth,whites,left,top,right,bottom\n";
        for (const Look& l : seen) table << l.at << "," << l.mouth << "," << l.whites << "," << l.left << "," << l.top << "," << l.right << "," << l.bottom << "\n";
        std::ofstream heardTable(desktop->outputFolder() / ("reply-" + std::to_string(turn) + "-loudness.csv"));
        for (std::size_t i = 0; i < loudness.size(); ++i) heardTable << double(i) * window << "," << loudness[i] << "\n";
        for (const Look& l : seen) {
            ++looks;
            if (strays(l)) outside.push_back(l);
            // The voice at the look's time and up to `aligned` before and after it.
            std::vector<double> around;
            for (const double lag : lags) {
                const auto voice = loudnessAround(loudness, window, l.at - lag);
                if (!voice) break;
                around.push_back(*voice);
            }
            if (around.size() != lags.size()) continue;
            mouths.push_back(l.mouth);
            for (std::size_t i = 0; i < lags.size(); ++i) voices[i].push_back(around[i]);
        }
    }
    // The figure may show the voice up to 60 ms early or late (and the
    // screen is read over a frame's time): the best of those alignments.
    double r = -1, bestLag = 0;
    for (std::size_t i = 0; i < lags.size(); ++i) {
        if (const double c = correlation(mouths, voices[i]); c > r) r = c, bestLag = lags[i];
    }
    std::ostringstream outsideText;
    for (const Look& l : outside)
        outsideText << "  at " << l.at << " s: " << l.left << "," << l.top << " to " << l.right << "," << l.bottom << "\n";
    EXPECT_GE(r, 0.5) << "the mouth does not follow the voice (" << mouths.size() << " looks, widest "
                      << *std::max_element(mouths.begin(), mouths.end()) << " pixels)";
    EXPECT_TRUE(outside.empty()) << outside.size() << " of " << looks << " looks outside the standing box " << standing.left << ","
                                 << standing.top << " to " << standing.right << "," << standing.bottom << " (give " << margin
                                 << "):\n" << outsideText.str() << "the windows then:\n" << strayWindows;
    std::cout << "mouth and voice correlate at " << r << " (the mouth " << bestLag * 1000 << " ms after the voice) over "
              << mouths.size() << " looks\n";

    // Twenty seconds of rest once the last reply is over: its eyes' whites
    // go and come back as it blinks.
    person->waitFor([](const Element&) { return false; }, 2s);
    std::vector<Look> rest;
    const auto idleStarted = Clock::now();
    while (Clock::now() - idleStarted < 20s) rest.push_back(look(*character, idleStarted));
    desktop->screenshot("idle");
    std::vector<int> whites;
    for (const Look& l : rest) whites.push_back(l.whites);
    std::vector<int> sorted = whites;
    std::sort(sorted.begin(), sorted.end());
    const int open = sorted.empty() ? 0 : sorted[sorted.size() / 2];
    ASSERT_GT(open, 10) << "no eyes seen in the head's band " << *headTop_ << " to " << *headBottom_;
    // A blink: the whites below two thirds of the open eyes', then back
    // above five sixths of them.
    int blinks = 0;
    bool closed = false;
    for (const int w : whites) {
        if (!closed && w * 3 < open * 2) closed = true, ++blinks;
        else if (closed && w * 6 > open * 5) closed = false;
    }
    std::ofstream table(desktop->outputFolder() / "rest.csv");
    table << "seconds,whites,left,top,right,bottom\n";
    for (const Look& l : rest) table << l.at << "," << l.whites << "," << l.left << "," << l.top << "," << l.right << "," << l.bottom << "\n";
    EXPECT_GE(blinks, 2) << rest.size() << " looks in 20 s of rest, the open eyes " << open << " white pixels";
    for (const Look& l : rest) {
        if (strays(l)) {
            ADD_FAILURE() << "at rest, at " << l.at << " s, outside the standing box";
            break;
        }
    }
    std::cout << blinks << " blinks in " << rest.size() << " looks over 20 s of rest; " << looks << " looks through the replies\n";
}

// The pointer beside its head draws its eyes and head that way, to either
// side; once the pointer rests it looks back at the person. Read only from
// the screen, where the face's features lie across the head.
TEST_F(CharacterLifeJourney, ItsEyesAndHeadFollowThePointer) {
    const auto character = onboardedCharacter();
    ASSERT_TRUE(character) << why();
    person->waitFor([](const Element&) { return false; }, 3s);
    const auto standingOrNot = standingBox(*character, 2s);
    ASSERT_TRUE(standingOrNot) << "no figure in the character window\n" << why();
    const Look standing = *standingOrNot;
    const int height = standing.bottom - standing.top;
    // The head's rows: from below the top of the hair to the chin.
    const int headTop = standing.top + height / 30, headBottom = standing.top + height / 6;
    const auto origin = desktop->x().rootPosition(character->id);
    ASSERT_TRUE(origin) << "the character window has no place on the screen";
    const int middle = origin->first + (standing.left + standing.right) / 2, headRow = origin->second + (headTop + headBottom) / 2;

    // The face's column over the last part of `time`, the pointer `beside`
    // the head's middle (none: left where it is) and moving a little, as a
    // hand on a mouse does.
    const auto faceWith = [&](std::optional<int> beside, std::chrono::milliseconds time, const std::string& shot) {
        std::vector<double> across;
        int step = 0;
        for (const auto started = Clock::now(); Clock::now() - started < time;) {
            if (beside) desktop->x().movePointer(middle + *beside + (step++ % 2) * 2, headRow);
            if (Clock::now() - started < time / 2) {
                person->waitFor([](const Element&) { return false; }, 50ms);
                continue;
            }
            const auto pixels = shownIn(*desktop, *character);
            if (const auto at = faceAcross(pixels, character->width, character->height, headTop, headBottom)) across.push_back(*at);
        }
        desktop->screenshot(shot);
        return median(across);
    };
    const int reach = (standing.right - standing.left) * 2;
    const double toTheLeft = faceWith(-reach, 2000ms, "pointer-left");
    const double toTheRight = faceWith(reach, 2000ms, "pointer-right");
    const double leftAgain = faceWith(-reach, 2000ms, "pointer-left-again");
    const double resting = faceWith(std::nullopt, 5000ms, "pointer-resting");
    std::cout << "the face's middle column: " << toTheLeft << " with the pointer to the left, " << toTheRight << " to the right, "
              << leftAgain << " to the left again, " << resting << " once it rests\n";
    ASSERT_TRUE(std::isfinite(toTheLeft) && std::isfinite(toTheRight) && std::isfinite(leftAgain) && std::isfinite(resting))
        << "no face seen in the head's rows " << headTop << " to " << headBottom;
    EXPECT_GT(toTheRight - toTheLeft, 2.0) << "the face does not turn to the pointer";
    EXPECT_GT(toTheRight - leftAgain, 2.0) << "nor back";
    EXPECT_GT(resting, std::min(toTheLeft, leftAgain) + 1.0) << "once the pointer rests, it looks back at the person";
    EXPECT_LT(resting, toTheRight - 1.0) << "once the pointer rests, it looks back at the person";
}

}  // namespace
}  // namespace characterlifejourneys
}  // namespace lumora::journeys
