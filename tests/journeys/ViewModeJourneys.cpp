// The character in each view mode a person picks from the side menu, met
// with the mouse as in the overlay mode: a right click on the figure (and on
// its card) opens the side menu, a drag moves the window where the mode lets
// it move, and going back to the overlay from the screensaver puts the
// character where it stood; Settings and the diary open beside it.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <optional>
#include <ostream>
#include <string>
#include <tuple>
#include <utility>

#include "tests/journeys/Journey.h"

namespace lumora::journeys {
namespace {

using namespace std::chrono_literals;
using peers::waitUntil;

struct Mode {
    const char* title;  // the side menu's name of the mode
    int width, height;  // the window's size in it (0: the whole screen)
    bool movable;
    bool card;  // drawn with its background: a card the figure stands on
};
void PrintTo(const Mode& mode, std::ostream* out) { *out << mode.title; }

// Each mode on a desktop with and without a compositing manager.
class ViewModeJourney : public Journey, public ::testing::WithParamInterface<std::tuple<Mode, bool>> {
protected:
    peers::Desktop::Options desktopOptions() const override {
        peers::Desktop::Options options;
        options.compositing = std::get<1>(GetParam());
        return options;
    }

    // The character window as the server holds it now.
    std::optional<Window> now(std::uint32_t id) {
        for (const auto& window : windows()) {
            if (window.id == id) return window;
        }
        return std::nullopt;
    }

    std::optional<std::pair<int, int>> place(std::uint32_t id) { return desktop->x().rootPosition(id); }
    // Where the window comes to rest: the same place at two looks 300 ms apart.
    std::optional<std::pair<int, int>> settled(std::uint32_t id) {
        const auto first = place(id);
        const auto next = std::chrono::steady_clock::now() + 300ms;
        waitUntil([&] { return std::chrono::steady_clock::now() >= next; }, 1s);
        const auto again = place(id);
        return first == again ? again : std::nullopt;
    }

    // The showing element named `name`, of any role.
    std::optional<Element> named(const std::string& name, std::chrono::milliseconds bound = 20s) {
        return person->waitFor([&](const Element& element) { return element.name == name; }, bound);
    }

    // The side menu from a right click on the figure, its mode `title` picked.
    ::testing::AssertionResult pick(const Window& character, const std::string& title) {
        std::string refused;
        if (!sideMenuOf(character, refused)) return ::testing::AssertionFailure() << "no side menu: " << refused << "\n" << why();
        if (auto clicked = person->click("push button", "View mode"); !clicked) return clicked;
        const auto mode = named(title);
        if (!mode) return ::testing::AssertionFailure() << "no view mode " << title << "\n" << why();
        return person->click(*mode);
    }

    // The window at `width` x `height` (0: the screen's), its figure drawn, once so.
    std::optional<Window> inMode(std::uint32_t id, int width, int height) {
        const int w = width ? width : desktop->width(), h = height ? height : desktop->height();
        return windowWhere([&](const Window& window) { return window.id == id && window.width == w && window.height == h &&
                                                              figurePixels(window) >= 500; }, 20s);
    }

    // A point of the card well away from the figure (its corners are
    // rounded): of the four near its corners, the first with none of the
    // figure's pixels within 12 pixels; in root coordinates.
    std::optional<std::pair<int, int>> cardPoint(const Window& window) {
        const auto at = place(window.id);
        const auto pixels = desktop->x().grabWindow(window.id, window.width, window.height);
        if (!at || pixels.empty()) return std::nullopt;
        const auto tint = figureTint(firstCharacter);
        const int inset = 36;
        for (const auto& [x, y] : {std::pair{inset, inset}, std::pair{window.width - inset, inset},
                                   std::pair{inset, window.height - inset}, std::pair{window.width - inset, window.height - inset}}) {
            bool clear = true;
            for (int dy = -12; dy <= 12 && clear; ++dy) {
                for (int dx = -12; dx <= 12 && clear; ++dx) {
                    clear = pixels[static_cast<std::size_t>((y + dy) * window.width + x + dx)] != tint;
                }
            }
            if (clear) return std::pair{at->first + x, at->second + y};
        }
        return std::nullopt;
    }

    // A drag of the figure by its chest at a hand's pace, `dx`, `dy` towards
    // the middle of the screen (whichever way that is from the window);
    // the way it went, none when the figure takes no pointer.
    std::optional<std::pair<int, int>> drag(const Window& character, int dx, int dy) {
        // Aimed anew when the figure moved off the point meanwhile.
        std::optional<std::pair<int, int>> grip;
        for (int attempt = 0; attempt < 3 && !grip; ++attempt) grip = figureChest(character);
        const auto at = place(character.id);
        if (!grip || !at) {
            ADD_FAILURE() << "the figure takes no pointer: 0x" << std::hex << desktop->x().topLevelUnderPointer()
                          << " does, not 0x" << desktop->x().topLevelOf(character.id) << std::dec << "\n"
                          << desktop->screenshot("no-grip").string();
            return std::nullopt;
        }
        if (at->first + character.width / 2 > desktop->width() / 2) dx = -dx;
        if (at->second + character.height / 2 > desktop->height() / 2) dy = -dy;
        auto& x = desktop->x();
        x.pressButton(1);
        x.sync();
        constexpr int steps = 20;
        for (int step = 1; step <= steps; ++step) {
            x.movePointer(grip->first + dx * step / steps, grip->second + dy * step / steps);
            const auto next = std::chrono::steady_clock::now() + 25ms;
            waitUntil([&] { return std::chrono::steady_clock::now() >= next; }, 1s);
        }
        x.releaseButton(1);
        x.sync();
        return std::pair{dx, dy};
    }
};

TEST_P(ViewModeJourney, TheFigureTakesTheMouseAsInTheOverlay) {
    const Mode mode = std::get<0>(GetParam());
    start();
    const auto onboarded = throughOnboarding(*desktop, *run, *person);
    ASSERT_TRUE(onboarded.character) << onboarded.failure;
    const auto id = onboarded.character->id;

    // Away from where the window manager put it: the person's own place.
    const auto first = place(id);
    ASSERT_TRUE(first);
    const auto way = drag(*onboarded.character, 120, 0);
    ASSERT_TRUE(way) << why();
    std::pair<int, int> stood;
    ASSERT_TRUE(waitUntil([&] {
        const auto at = settled(id);
        if (!at || std::abs(at->first - first->first - way->first) > 16 || std::abs(at->second - first->second - way->second) > 16)
            return false;
        stood = *at;
        return true;
    }, 10s)) << "the overlay did not follow the drag\n" << why();

    ASSERT_TRUE(pick(*onboarded.character, mode.title));
    const auto shown = inMode(id, mode.width, mode.height);
    ASSERT_TRUE(shown) << "no " << mode.title << " window\n" << why();
    desktop->screenshot(std::string(mode.title) + "-mode");

    // A right click on the figure: the side menu; Escape closes it.
    std::string refused;
    ASSERT_TRUE(sideMenuOf(*shown, refused)) << "a right click in the " << mode.title << " mode opens no side menu ("
                                              << refused << ")\n" << why();
    desktop->screenshot("side-menu");
    person->tap(Person::Key::escape);
    ASSERT_TRUE(waitUntil([&] { return !named("Quit", 0ms); }, 10s)) << "Escape left the side menu open\n" << why();
    // The card around the figure, where it shows, takes the right click too.
    if (mode.card) {
        const auto point = cardPoint(*shown);
        ASSERT_TRUE(point) << "no card beside the figure\n" << desktop->screenshot("no-card").string();
        EXPECT_TRUE(person->clickAt(shown->id, point->first, point->second, "the card", 3)) << why();
        EXPECT_TRUE(person->waitFor("push button", "Quit", 10s)) << "a right click on the card opens no side menu\n" << why();
        desktop->screenshot("side-menu-from-the-card");
        person->tap(Person::Key::escape);
        ASSERT_TRUE(waitUntil([&] { return !named("Quit", 0ms); }, 10s)) << "Escape left the side menu open\n" << why();
    }

    // A drag: the window follows it where the mode is movable, else stays.
    const auto before = place(id);
    ASSERT_TRUE(before);
    const auto moved = drag(*shown, 60, 30);
    ASSERT_TRUE(moved) << "the figure takes no pointer\n" << why();
    if (mode.movable) {
        EXPECT_TRUE(waitUntil([&] {
            const auto at = place(id);
            return at && std::abs(at->first - before->first - moved->first) <= 16 &&
                   std::abs(at->second - before->second - moved->second) <= 16;
        }, 10s)) << "the " << mode.title << " window did not follow the drag\n" << desktop->screenshot("no-drag").string() << why();
    } else {
        // Given time to move, had it followed.
        const auto settled = std::chrono::steady_clock::now() + 2s;
        waitUntil([&] { return std::chrono::steady_clock::now() >= settled; }, 5s);
        EXPECT_EQ(place(id), before) << "the " << mode.title << " window moved";
        EXPECT_EQ(now(id)->width, desktop->width());
    }
    desktop->screenshot("after-drag");

    // Back to the overlay from a mode that fills the screen: the character
    // where it stood before.
    if (mode.width) return;
    const auto inTheMode = now(id);
    ASSERT_TRUE(inTheMode);
    ASSERT_TRUE(pick(*inTheMode, "Overlay"));
    ASSERT_TRUE(inMode(id, 592, 700)) << "the overlay does not come back\n" << why();
    // Kept inside the work area (above the panel), as every windowed mode is.
    auto& x = desktop->x();
    const auto panelAt = desktop->panel() ? x.rootPosition(x.topLevelOf(desktop->panel())) : std::nullopt;
    const int bottom = panelAt ? panelAt->second : desktop->height();
    const std::pair<int, int> expected{stood.first, std::min(stood.second, bottom - 700)};
    EXPECT_TRUE(waitUntil([&] { return place(id) == expected; }, 10s))
        << "the character stands at " << place(id).value_or(std::pair{-1, -1}).first << ","
        << place(id).value_or(std::pair{-1, -1}).second << ", not at " << expected.first << "," << expected.second << "\n"
        << why();
    desktop->screenshot("overlay-again");
}

// Settings and the diary, opened from the side menu, come up where the
// character (always above the app's windows) does not cover them: no pixel
// of the figure over them, and in a mode with its card beside the card, as
// far as the screen has room for them there.
class AppWindowPlaceJourney : public Journey, public ::testing::WithParamInterface<Mode> {};

TEST_P(AppWindowPlaceJourney, SettingsAndTheDiaryOpenBesideTheCharacter) {
    const Mode mode = GetParam();
    start();
    const auto onboarded = throughOnboarding(*desktop, *run, *person);
    ASSERT_TRUE(onboarded.character) << onboarded.failure;
    auto character = *onboarded.character;
    const auto menu = [&](const std::string& row) -> ::testing::AssertionResult {
        std::string refused;
        if (!sideMenuOf(character, refused)) return ::testing::AssertionFailure() << "no side menu: " << refused << "\n" << why();
        if (auto clicked = person->click("push button", row); !clicked) return clicked;
        return ::testing::AssertionSuccess();
    };
    if (mode.width) {
        ASSERT_TRUE(menu("View mode"));
        ASSERT_TRUE(person->click("push button", mode.title)) << why();
        const auto shown = windowWhere([&](const Window& w) {
            return w.id == character.id && w.width == mode.width && w.height == mode.height && figurePixels(w) >= 500;
        }, 20s);
        ASSERT_TRUE(shown) << "no " << mode.title << " window\n" << why();
        character = *shown;
    }
    auto& x = desktop->x();
    for (const char* title : {"Settings", "Diary"}) {
        SCOPED_TRACE(title);
        ASSERT_TRUE(menu(title == std::string("Settings") ? "Settings" : "Open diary"));
        const auto opened = windowTitled(title, 20s);
        ASSERT_TRUE(opened) << why();
        // Once the window manager has placed it and its content is drawn.
        ASSERT_TRUE(waitUntil([&] { return x.rootPosition(opened->id).has_value() && !shownIn(*desktop, *opened).empty(); }, 10s));
        std::size_t covered = 0;
        waitUntil([&] { return (covered = figurePixels(*opened)) == 0; }, 3s);
        EXPECT_EQ(covered, 0u) << "the figure stands over " << title << "\n" << desktop->screenshot("covered").string() << why();
        if (mode.card) {
            const auto at = x.rootPosition(opened->id);
            const auto card = x.rootPosition(character.id);
            ASSERT_TRUE(at && card);
            // Side by side, as far as the screen has room beside the card
            // (give or take the window manager's border).
            const int overlap = std::max(0, std::min(at->first + opened->width, card->first + character.width) -
                                                std::max(at->first, card->first));
            const int room = std::max(card->first, desktop->width() - card->first - character.width);
            EXPECT_LE(overlap, std::max(0, opened->width - room) + 8)
                << "the card covers " << title << "\n" << desktop->screenshot("card-over").string() << why();
        }
        desktop->screenshot(std::string(title) + "-beside-the-character");
        x.requestClose(opened->id);
        ASSERT_TRUE(waitUntil([&] { return !shows(opened->id); }, 10s)) << why();
    }
}

INSTANTIATE_TEST_SUITE_P(Modes, AppWindowPlaceJourney,
                         ::testing::Values(Mode{"Overlay", 0, 0, true, false}, Mode{"Scene", 350, 700, true, true}),
                         [](const auto& info) { return std::string(info.param.title); });

INSTANTIATE_TEST_SUITE_P(Modes, ViewModeJourney,
                         ::testing::Combine(::testing::Values(Mode{"Scene", 350, 700, true, true},
                                                              Mode{"Portrait", 200, 300, true, true},
                                                              Mode{"Screensaver", 0, 0, false, false}),
                                            ::testing::Bool()),
                         [](const auto& info) {
                             return std::string(std::get<0>(info.param).title) + (std::get<1>(info.param) ? "Composited" : "Plain");
                         });

}  // namespace
}  // namespace lumora::journeys
