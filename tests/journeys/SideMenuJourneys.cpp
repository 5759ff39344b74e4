// A signed-in person's use of the app through the tray's side menu, on a
// person's desktop: the settings window's sidebar, its messenger row and
// footer links, the diary's week strip, the send-file dialog, a talk turn,
// and the side menu kept clear of the panel; the side menu and the view
// modes on each screen a desktop may have.

#include <gtest/gtest.h>

#include <QImage>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <ctime>
#include <deque>
#include <fstream>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "tests/journeys/Journey.h"
#include "tests/peers/figure/FigureColours.h"
#include "tests/peers/pipewire/PipeWirePeer.h"

namespace lumora::journeys {
namespace {

using namespace std::chrono_literals;
using peers::waitUntil;

class SideMenuJourney : public Journey {
protected:
    // The first run as a person makes it: Apple's sign-in, the hotkey test, Return; the character.
    std::optional<Window> signedIn() {
        start();
        const auto welcome = windowTitled(shown::onboardingTitle);
        if (!welcome) return std::nullopt;
        signInWith(shown::apple);
        if (!reads(shown::hotkeyTest, 60s)) return std::nullopt;
        if (!passTheHotkeyTest("Hello! Can you hear me?", desktop->scratch() / "reply-heard.wav")) return std::nullopt;
        // The figure beside the hotkey test is the onboarding's own window,
        // which goes as the session's character window shows. Both stand at
        // one place and show the same pixels for a while, so the character
        // is the one figure window left once the onboarding has gone, and
        // still the one two seconds later.
        person->tap(Person::Key::returnKey);
        std::optional<Window> found, candidate;
        auto since = std::chrono::steady_clock::now();
        waitUntil([&] {
            std::vector<Window> figures;
            for (const auto& window : windows()) {
                if (figurePixels(window) >= 500) figures.push_back(window);
            }
            std::optional<Window> now;
            if (!shows(welcome->id) && figures.size() == 1) now = figures.front();
            if (!now || !candidate || now->id != candidate->id) candidate = now, since = std::chrono::steady_clock::now();
            if (candidate && std::chrono::steady_clock::now() - since >= 2s) found = candidate;
            return found.has_value() || !run->running();
        }, 60s);
        return found;
    }

    // The app's icon in the panel's tray: a window of the app's inside the panel.
    std::optional<std::uint32_t> trayIcon() {
        auto& x = desktop->x();
        std::optional<std::uint32_t> found;
        waitUntil([&] {
            std::deque<std::uint32_t> pending{desktop->panel()};
            while (!pending.empty() && !found) {
                const auto window = pending.front();
                pending.pop_front();
                const auto described = x.describe(window);
                if (described && described->viewable && described->declaredPid == static_cast<std::uint32_t>(run->pid())) {
                    found = window;
                }
                for (const auto child : x.childrenOf(window)) pending.push_back(child);
            }
            return found.has_value();
        }, 20s);
        return found;
    }

    // A left click on the tray icon, only where the panel takes the pointer.
    ::testing::AssertionResult clickTrayIcon() {
        auto icon = trayIcon();
        if (!icon) return ::testing::AssertionFailure() << "no tray icon of the app in the panel";
        auto& x = desktop->x();
        desktop->screenshot("click-tray-icon");
        // A window passing over the panel (a fade, a compositing manager
        // taking the screen on) may take the pointer there for a moment, and
        // the panel may lay its tray out again (its icons move, or come back
        // in windows of their own): a person points at the icon where it
        // shows now and clicks once it is under the pointer.
        std::uint32_t over = 0;
        const bool pointed = waitUntil([&] {
            if (!x.describe(*icon)) icon = trayIcon();
            if (!icon) return false;
            const auto at = x.rootPosition(*icon);
            const auto size = x.describe(*icon);
            if (!at || !size) return false;
            x.movePointer(at->first + size->width / 2, at->second + size->height / 2);
            over = x.windowUnderPointer();
            // The icon's window, or one of its own inside it.
            std::deque<std::uint32_t> inside{*icon};
            while (!inside.empty()) {
                const auto window = inside.front();
                inside.pop_front();
                if (window == over) return true;
                for (const auto child : x.childrenOf(window)) inside.push_back(child);
            }
            return false;
        }, 5s);
        if (!pointed) {
            return ::testing::AssertionFailure() << "the tray icon is not under the pointer (window " << over << " is)\n"
                                                 << why();
        }
        x.pressButton();
        x.releaseButton();
        x.sync();
        return ::testing::AssertionSuccess();
    }

    // A window of the app's over the whole screen (the show-area overlay), once there.
    bool screenCovered() {
        return waitUntil([&] {
            const auto all = windows();
            return std::any_of(all.begin(), all.end(), [&](const Window& window) {
                return window.width == desktop->width() && window.height == desktop->height();
            });
        }, 10s);
    }

    // The showing element named `name`, of any role.
    std::optional<Element> named(const std::string& name, std::chrono::milliseconds bound = 20s) {
        return person->waitFor([&](const Element& element) { return element.name == name; }, bound);
    }

    // Into the holographic mode from the side menu and out with Escape.
    void escapeFromHolographic(const Window& figure);
    // A screen area selected by a drag and attached to the composer.
    void showAreaDimsTheDragAndAttachesTheArea();

    // The side menu open, its row `row` clicked.
    ::testing::AssertionResult chooseInSideMenu(const std::string& row) {
        if (auto result = clickTrayIcon(); !result) return result;
        const auto element = named(row);
        if (!element) return ::testing::AssertionFailure() << "the side menu shows no " << row << "\n" << why();
        desktop->screenshot("side-menu");
        return person->click(*element);
    }

    // The settings window, opened from the side menu (bounded).
    std::optional<Window> openSettings() {
        if (!chooseInSideMenu("Settings")) return std::nullopt;
        return windowTitled("Settings", 20s);
    }

    // The character (always above the app's windows) moved off `area` of the
    // screen as a person moves it out of the way: dragged by its chest
    // towards the nearest side of the area that leaves it room inside the
    // work area, the pointer going on step by step until the window is clear
    // (a drag starts only once the press has travelled a little, later on a
    // busy machine); grabbed again when a drag did not take.
    ::testing::AssertionResult moveCharacterOff(std::uint32_t character, const Person::Area& area) {
        auto& x = desktop->x();
        const auto now = [&]() -> std::optional<Window> {
            for (const auto& window : windows()) {
                if (window.id == character) return window;
            }
            return std::nullopt;
        };
        const auto frame = [&](const Window& window) -> std::optional<Person::Area> {
            const auto at = x.rootPosition(window.id);
            if (!at) return std::nullopt;
            return Person::Area{at->first, at->second, window.width, window.height};
        };
        const auto clear = [&](const Person::Area& c) {
            return c.x + c.width <= area.x || c.x >= area.x + area.width || c.y + c.height <= area.y ||
                   c.y >= area.y + area.height;
        };
        const int right = desktop->width();
        const auto panelAt = desktop->panel() ? x.rootPosition(x.topLevelOf(desktop->panel())) : std::nullopt;
        const int bottom = panelAt ? panelAt->second : desktop->height();
        constexpr int margin = 16;
        std::string last = "no character window";
        for (int grab = 0; grab < 3; ++grab) {
            const auto window = now();
            const auto from = window ? frame(*window) : std::nullopt;
            if (!from) return ::testing::AssertionFailure() << last;
            if (clear(*from)) return ::testing::AssertionSuccess();
            // The ways out, as the move each needs.
            std::vector<std::pair<int, int>> ways;
            if (area.x - margin - from->width >= 0) ways.emplace_back(area.x - margin - from->width - from->x, 0);
            if (area.x + area.width + margin + from->width <= right) ways.emplace_back(area.x + area.width + margin - from->x, 0);
            if (area.y + area.height + margin + from->height <= bottom) ways.emplace_back(0, area.y + area.height + margin - from->y);
            if (area.y - margin - from->height >= 0) ways.emplace_back(0, area.y - margin - from->height - from->y);
            if (ways.empty()) return ::testing::AssertionFailure() << "no room beside the area for the character";
            const auto way = *std::min_element(ways.begin(), ways.end(), [](const auto& a, const auto& b) {
                return std::abs(a.first) + std::abs(a.second) < std::abs(b.first) + std::abs(b.second);
            });
            const auto chest = figureChest(*window);
            if (!chest) {
                last = "the character takes no pointer on its figure";
                continue;
            }
            const int stepX = way.first == 0 ? 0 : (way.first > 0 ? 8 : -8);
            const int stepY = way.second == 0 ? 0 : (way.second > 0 ? 8 : -8);
            x.pressButton();
            x.sync();
            int pointerX = chest->first, pointerY = chest->second;
            // A step each try (at a hand's pace), while the pointer stays in the work area.
            waitUntil([&] {
                const auto moved = frame(*window);
                if (moved && clear(*moved)) return true;
                if (pointerX + stepX < 0 || pointerX + stepX >= right || pointerY + stepY < 0 || pointerY + stepY >= bottom) return true;
                pointerX += stepX, pointerY += stepY;
                x.movePointer(pointerX, pointerY);
                return false;
            }, 20s);
            x.releaseButton();
            x.sync();
            // Where it comes to rest.
            if (waitUntil([&] {
                    const auto moved = frame(*window);
                    return moved && clear(*moved);
                }, 5s)) {
                return ::testing::AssertionSuccess();
            }
            last = "the drag did not take the character off the area";
        }
        return ::testing::AssertionFailure() << last;
    }

    // The showing push button named `name` in the top-level `window` (or, with
    // `elsewhere`, in any other of the app's), once there.
    std::optional<Element> buttonIn(std::uint32_t window, const std::string& name, bool elsewhere = false,
                                    std::chrono::milliseconds bound = 20s) {
        return person->waitFor([&](const Element& element) {
            return element.role == "push button" && element.name == name &&
                   (person->topLevelOf(element) == window) != elsewhere;
        }, bound);
    }
};

// Every pane of the settings window is reached from its sidebar.
TEST_F(SideMenuJourney, TheSettingsSidebarShowsEachPane) {
    ASSERT_TRUE(signedIn()) << why();
    ASSERT_TRUE(openSettings()) << why();
    const auto companion = person->waitFor("push button", "Companion");
    ASSERT_TRUE(companion) << why();
    ASSERT_TRUE(person->click(*companion));
    // The companion pane's title over its rows.
    EXPECT_TRUE(person->waitFor([](const Element& element) { return element.role == "label" && element.name == "Companion"; }, 10s))
        << why();
    desktop->screenshot("settings-companion");
    const auto developer = person->waitFor("push button", "Developer");
    ASSERT_TRUE(developer) << why();
    ASSERT_TRUE(person->click(*developer));
    EXPECT_TRUE(person->waitFor([](const Element& element) { return element.role == "label" && element.name == "Developer"; }, 10s))
        << why();
    desktop->screenshot("settings-developer");
}

// Another companion chosen in the settings' companion row stands in the
// character window in its own colours, the first one's gone from it.
TEST_F(SideMenuJourney, AnotherCompanionChosenInTheSettingsStandsInTheCharacterWindow) {
    const auto character = signedIn();
    ASSERT_TRUE(character) << why();
    // How much of a companion's jumper the app's windows show.
    const auto wears = [&](const std::string& assetId) {
        std::size_t count = 0;
        for (const auto& window : windows()) {
            const auto pixels = desktop->x().grabWindow(window.id, window.width, window.height);
            count += static_cast<std::size_t>(std::count(pixels.begin(), pixels.end(), figureTint(assetId)));
        }
        return count;
    };
    ASSERT_GE(wears("asset-ivy"), 500u) << why();
    ASSERT_TRUE(openSettings()) << why();
    ASSERT_TRUE(person->click("push button", "Companion")) << why();
    // The row's value is the companion's name; its menu lists the roster
    // (Ivy, Rook, Mabel), where the keys move as in any menu. A pop-up menu
    // is not among the application's windows a screen reader walks, so the
    // person goes by the menu shown.
    ASSERT_TRUE(person->click("push button", "Ivy")) << why();
    ASSERT_TRUE(waitUntil([&] {
        const auto shown = windows();
        return std::any_of(shown.begin(), shown.end(), [](const Window& w) { return w.width < 300 && w.height >= 3 * 18 && w.height < 200; });
    }, 20s)) << "no companion menu\n" << why();
    desktop->screenshot("companion-menu");
    person->tap(Person::Key::down);
    person->tap(Person::Key::down);
    person->tap(Person::Key::returnKey);
    EXPECT_TRUE(waitUntil([&] { return wears("asset-rook") >= 500 && wears("asset-ivy") == 0; }, 60s))
        << "the character window does not show Rook alone\n" << why();
    EXPECT_TRUE(person->waitFor("push button", "Rook", 20s)) << "the companion row does not name Rook\n" << why();
    desktop->screenshot("companion-switched");
}

// The messenger row of the companion pane: Connect asks the backend for a
// link and hands it to the browser; while it waits, Cancel gives it up and
// Connect starts a new one; once the backend says the bot is active
// the row offers Disconnect, which asks first and unlinks the bot.
TEST_F(SideMenuJourney, TheMessengerRowLinksAndUnlinksTheCompanion) {
    backend.setFixture("telegram-status", R"({"bots": []})");
    ASSERT_TRUE(signedIn()) << why();
    const auto settings = openSettings();
    ASSERT_TRUE(settings) << why();
    ASSERT_TRUE(person->click("push button", "Companion"));
    const auto frame = desktop->x().topLevelOf(settings->id);
    const auto connect = buttonIn(frame, "Connect");
    ASSERT_TRUE(connect) << why();
    desktop->screenshot("messenger-not-linked");
    const auto pagesBefore = desktop->pagesOpened().size();
    ASSERT_TRUE(person->click(*connect));

    // The messenger's link, from the backend's answer, reaches the browser
    // (no messenger application is installed for its own links).
    const std::string link = "https://t.me/newbot/ivy_helper_bot?start=link-abc";
    EXPECT_TRUE(waitUntil([&] {
        const auto pages = desktop->pagesOpened();
        return std::find(pages.begin() + std::ptrdiff_t(std::min(pagesBefore, pages.size())), pages.end(), link) != pages.end();
    }, 20s)) << "the browser was not handed " << link << "\n" << why();
    EXPECT_EQ(requestsTo("api/agentic-chats/telegram/managed-bots/init"), 1u);

    // While the row waits for the bot, the person can give the link up and start again.
    const auto cancel = buttonIn(frame, "Cancel");
    ASSERT_TRUE(cancel) << "no way out of a link that waits\n" << why();
    desktop->screenshot("messenger-waiting");
    ASSERT_TRUE(person->click(*cancel));
    const auto again = buttonIn(frame, "Connect", false, 20s);
    ASSERT_TRUE(again) << "the row does not offer Connect after Cancel\n" << why();
    ASSERT_TRUE(person->click(*again));
    EXPECT_TRUE(waitUntil([&] { return requestsTo("api/agentic-chats/telegram/managed-bots/init") == 2; }, 20s))
        << "Connect after Cancel asked the backend for no new link\n" << why();
    ASSERT_TRUE(buttonIn(frame, "Cancel")) << why();

    // The person finishes in the messenger: the backend's next status says active.
    backend.activateTelegramBot("char-ivy");
    const auto disconnect = buttonIn(frame, "Disconnect", false, 40s);
    ASSERT_TRUE(disconnect) << "the row never shows the link\n" << why();
    desktop->screenshot("messenger-linked");

    // Disconnect asks first; its own Disconnect unlinks.
    ASSERT_TRUE(person->click(*disconnect));
    const auto confirm = buttonIn(frame, "Disconnect", true);
    ASSERT_TRUE(confirm) << "no confirmation\n" << why();
    desktop->screenshot("messenger-confirm-unlink");
    ASSERT_TRUE(person->click(*confirm));
    EXPECT_TRUE(buttonIn(frame, "Connect", false, 20s)) << "the row does not offer Connect again\n" << why();
    const auto requests = backend.requests();
    EXPECT_EQ(std::count_if(requests.begin(), requests.end(), [](const auto& request) {
        return request.method == "DELETE" && request.path == "api/agentic-chats/telegram/managed-bots/bot-char-ivy";
    }), 1) << why();
    desktop->screenshot("messenger-unlinked");
}

// The legal links under the settings sidebar open their pages in the browser;
// share copies the store page's link and says so where it was clicked.
TEST_F(SideMenuJourney, TheSettingsFooterLinksOpenInTheBrowser) {
    ASSERT_TRUE(signedIn()) << why();
    ASSERT_TRUE(openSettings()) << why();
    // The sign-in went through the browser too: only what comes after counts.
    const auto before = desktop->pagesOpened().size();
    std::vector<std::string> expected;
    for (const auto& [link, page] : {std::pair{"Terms", "https://lumora.app/terms"}, {"Privacy", "https://lumora.app/privacy"}}) {
        ASSERT_TRUE(person->click("push button", link)) << why();
        expected.push_back(page);
        EXPECT_TRUE(waitUntil([&] { return desktop->pagesOpened().size() >= before + expected.size(); }, 20s))
            << link << " opened nothing\n" << why();
    }
    desktop->screenshot("settings-footer");
    const auto pages = desktop->pagesOpened();
    EXPECT_EQ(std::vector<std::string>(pages.begin() + std::ptrdiff_t(std::min(before, pages.size())), pages.end()), expected);

    // Share: the link is copied, and the word says so over the button clicked.
    const auto share = reads("Share");
    ASSERT_TRUE(share) << why();
    ASSERT_TRUE(person->click("push button", "Share")) << why();
    const auto copied = reads("Copied", 5s);
    desktop->screenshot("settings-share-copied");
    ASSERT_TRUE(copied) << why();
    EXPECT_LE(copied->y + copied->height, share->y) << "above the button";
    EXPECT_LE(std::abs((copied->x + copied->width / 2) - (share->x + share->width / 2)), 2) << "over the button";
}

// A talk turn after the onboarding: the talk key held while the person
// speaks into the microphone; the character answers aloud, its mouth opening
// with the words.
TEST_F(SideMenuJourney, ATalkTurnIsAnswered) {
    const auto figure = signedIn();
    ASSERT_TRUE(figure) << why();
    // How far the mouth is open: how much of its inside shows, against the
    // jumper's size on the screen (none closed; about 0.005 wide open at the
    // default window size).
    double widest = 0;
    std::string last;
    const auto mouthOpen = [&] {
        // The character window as it is now (a change of level may give it a new X window).
        const auto shown = character(0ms);
        if (!shown) return false;
        const auto pixels = desktop->x().grabWindow(shown->id, shown->width, shown->height);
        const auto jumper = std::count(pixels.begin(), pixels.end(), figureTint(firstCharacter));
        const auto mouth =
            std::count_if(pixels.begin(), pixels.end(), [](std::uint32_t pixel) { return peers::showsMouthInside(pixel & 0xffffffu); });
        const double share = jumper > 0 ? double(mouth) / double(jumper) : 0;
        last = std::to_string(pixels.size()) + " pixels, jumper " + std::to_string(jumper) + ", mouth " + std::to_string(mouth);
        widest = std::max(widest, share);
        if (share > 0.001) desktop->screenshot("mouth-open");
        return share > 0.001;
    };
    const auto heard = desktop->scratch() / "turn-heard.wav";
    const auto framesBefore = agent.audio().size();
    EXPECT_TRUE(talk("Hello, how are you today?", mouthOpen, heard))
        << "the character does not answer: its mouth opened to " << widest << " of its jumper (last: " << last << ")\n" << why();
    EXPECT_GT(testing::PipeWirePeer::levelsOf(heard.string()).loudSamples, 48000u) << "the answer was not heard";
    EXPECT_GT(agent.audio().size(), framesBefore) << "the agent heard nothing";
}

// The sound server restarted under a running session (as an update of the
// desktop's audio does): the next talk turn is still heard and answered aloud,
// without restarting the app.
TEST_F(SideMenuJourney, AfterTheSoundServerRestartsTheNextTalkTurnIsAnsweredAloud) {
    ASSERT_TRUE(signedIn()) << why();
    const auto answered = [&](std::size_t before) { return [this, before] { return agent.repliesStarted() > before; }; };
    const auto first = desktop->scratch() / "before-restart-heard.wav";
    ASSERT_TRUE(talk("Hello, how are you today?", answered(agent.repliesStarted()), first)) << why();

    std::string whyNot;
    ASSERT_TRUE(desktop->sound().restartDaemon(whyNot)) << whyNot;
    desktop->screenshot("sound-server-restarted");
    const auto heard = desktop->scratch() / "after-restart-heard.wav";
    EXPECT_TRUE(talk("Hello, how are you today?", answered(agent.repliesStarted()), heard))
        << "the character does not hear the person after the restart\n" << why();
    EXPECT_GT(testing::PipeWirePeer::levelsOf(heard.string()).loudSamples, 48000u) << "the answer was not heard";
}

// A talk key the person records in the settings stays theirs: after
// logging out and signing in again the app still names it, and holding it
// still opens the microphone.
TEST_F(SideMenuJourney, ARecordedTalkKeyStaysThroughLoggingOutAndIn) {
    ASSERT_TRUE(signedIn()) << why();
    const auto settings = openSettings();
    ASSERT_TRUE(settings) << why();
    auto& x = desktop->x();
    const auto frame = x.topLevelOf(settings->id);
    const auto talkKey = buttonIn(frame, "Right Ctrl");
    ASSERT_TRUE(talkKey) << why();
    ASSERT_TRUE(person->click(*talkKey)) << why();
    ASSERT_TRUE(buttonIn(frame, "Press keys\u2026")) << "the row does not record\n" << why();
    person->tap(Person::Key::rightAlt);
    ASSERT_TRUE(buttonIn(frame, "Right Alt")) << "Right Alt was not recorded\n" << why();
    desktop->screenshot("talk-key-recorded");

    // The character may stand over the settings' end: the person drags the
    // settings window by its title bar to the other side of the screen.
    const auto figure = character();
    const auto figureAt = figure ? figureCentre(*desktop, *figure) : std::nullopt;
    const auto clientAt = x.rootPosition(settings->id);
    const auto frameAt = x.rootPosition(frame);
    ASSERT_TRUE(figureAt && clientAt && frameAt && frameAt->second < clientAt->second) << why();
    const bool figureOnTheRight = figureAt->first > desktop->width() / 2;
    const int dx = (figureOnTheRight ? 0 : desktop->width() - settings->width) - clientAt->first;
    const int gripX = clientAt->first + settings->width / 2, gripY = (frameAt->second + clientAt->second) / 2;
    x.movePointer(gripX, gripY);
    x.pressButton(1);
    for (int step = 1; step <= 20; ++step) {
        x.movePointer(gripX + dx * step / 20, gripY);
        const auto next = std::chrono::steady_clock::now() + 25ms;
        waitUntil([&] { return std::chrono::steady_clock::now() >= next; }, 1s);
    }
    x.releaseButton(1);
    x.sync();
    EXPECT_TRUE(waitUntil([&] {
        const auto now = x.rootPosition(settings->id);
        return now && std::abs(now->first - clientAt->first - dx) <= 40;
    }, 10s)) << "the settings window did not move\n" << why();

    // Log out sits at the end of the preferences: the person scrolls down to it.
    std::optional<Element> logOut;
    ASSERT_TRUE(waitUntil([&] {
        const auto at = x.rootPosition(settings->id);
        logOut = buttonIn(frame, "Log out", false, 1s);
        if (!at) return false;
        if (logOut && logOut->y >= at->second && logOut->y + logOut->height <= at->second + settings->height &&
            person->whollyVisible(*logOut)) {
            return true;
        }
        x.movePointer(at->first + settings->width * 2 / 3, at->second + settings->height / 2);
        x.pressButton(5);
        x.releaseButton(5);
        x.sync();
        return false;
    }, 30s)) << "no Log out in sight\n" << why();
    ASSERT_TRUE(person->click(*logOut)) << why();
    ASSERT_TRUE(windowTitled(shown::onboardingTitle)) << "no sign-in after logging out\n" << why();
    ASSERT_TRUE(person->waitFor("push button", shown::apple)) << why();
    signInWith(shown::apple);
    ASSERT_TRUE(character()) << "no character after signing in again\n" << why();

    // The pill over the head names the key.
    EXPECT_TRUE(person->waitFor([](const Element& element) {
        const std::string said = "Hold Right Alt to talk";
        return element.name.find(said) != std::string::npos || element.description.find(said) != std::string::npos ||
               (element.text && element.text->find(said) != std::string::npos);
    }, 30s)) << "the app no longer names Right Alt\n" << why();
    desktop->screenshot("signed-in-again");
    const auto framesBefore = agent.audio().size();
    EXPECT_TRUE(talk("Hello again, can you hear me?", [&] { return agent.audio().size() > framesBefore; },
                     desktop->scratch() / "again-heard.wav", Person::Key::rightAlt))
        << "holding Right Alt sends the agent nothing\n" << why();
}

// The side menu opened from the tray in the bottom panel stays above the
// panel: inside the work area the window manager gives the desktop.
TEST_F(SideMenuJourney, TheSideMenuFromTheTrayKeepsOutOfThePanel) {
    ASSERT_TRUE(signedIn()) << why();
    const auto before = windows();
    ASSERT_TRUE(clickTrayIcon());
    ASSERT_TRUE(named("Show area")) << why();
    desktop->screenshot("side-menu");
    auto& x = desktop->x();
    const auto panelTop = x.rootPosition(x.topLevelOf(desktop->panel()));
    ASSERT_TRUE(panelTop);
    // The menu: the app's window that showed with it.
    std::optional<Window> menu;
    for (const auto& window : windows()) {
        const bool old = std::any_of(before.begin(), before.end(), [&](const Window& was) { return was.id == window.id; });
        if (!old) menu = window;
    }
    ASSERT_TRUE(menu) << why();
    const auto at = x.rootPosition(menu->id);
    ASSERT_TRUE(at);
    EXPECT_LE(at->second + menu->height, panelTop->second) << "the menu reaches into the panel\n" << why();
    EXPECT_GE(at->second, 0);
}

// Show area on a desktop of one plain colour without a compositing manager
// (the root's background only, no wallpaper pixmap, as xsetroot -solid
// leaves it): the screen looks as it was, not black, until the drag.
TEST_F(SideMenuJourney, ShowAreaLeavesAPlainDesktopAsItWasUntilTheDrag) {
    constexpr std::uint32_t plain = 0x5a4a7a;
    auto& x = desktop->x();
    x.setProperty(x.root(), "_XROOTPMAP_ID", "PIXMAP", 32, {0, 0, 0, 0});
    x.fillWindow(x.root(), plain);
    ASSERT_TRUE(signedIn()) << why();
    ASSERT_TRUE(chooseInSideMenu("Show area"));
    // The overlay is up once the hint follows the pointer; the wallpaper still shows.
    ASSERT_TRUE(screenCovered()) << why();
    desktop->screenshot("show-area");
    EXPECT_TRUE(waitUntil([&] { return desktop->pixel(20, 20) == plain; }, 5s))
        << "the desktop under the overlay is not as it was: " << std::hex << desktop->pixel(20, 20).value_or(0);
    person->tap(Person::Key::escape);
}

// The holographic mode from the side menu's view modes fills the screen,
// with the window manager's word for it, and Escape brings back the mode
// before it, the character where it stood.
void SideMenuJourney::escapeFromHolographic(const Window& figure) {
    ASSERT_TRUE(chooseInSideMenu("View mode"));
    const auto holographic = named("Holographic");
    ASSERT_TRUE(holographic) << why();
    // Where the character stands as the mode is chosen; Escape brings it back there.
    const auto place = desktop->x().rootPosition(figure.id);
    ASSERT_TRUE(place);
    ASSERT_TRUE(person->click(*holographic));
    // It fills the monitor it stood on.
    const auto monitor = desktop->monitorAt(place->first + figure.width / 2, place->second + figure.height / 2);
    const auto covers = [&] {
        for (const auto& window : windows()) {
            if (window.id == figure.id && window.width == monitor.width && window.height == monitor.height) return true;
        }
        return false;
    };
    ASSERT_TRUE(waitUntil(covers, 10s)) << "the character does not fill its monitor\n" << why();
    desktop->screenshot("holographic");
    EXPECT_EQ(run->standardError().find("did not confirm"), std::string::npos) << run->standardError();
    const auto back = [&] {
        for (const auto& window : windows()) {
            if (window.id == figure.id && window.width == figure.width && window.height == figure.height) return true;
        }
        return false;
    };
    // The screen may fill a moment before the window manager's word reaches
    // the app and the mode takes Escape; a person whose first Escape did
    // nothing presses it again.
    person->tap(Person::Key::escape);
    if (!waitUntil(back, 3s)) person->tap(Person::Key::escape);
    EXPECT_TRUE(waitUntil(back, 10s)) << "Escape did not bring the earlier mode back\n" << why();
    EXPECT_TRUE(waitUntil([&] { return desktop->x().rootPosition(figure.id) == place; }, 10s))
        << "the character is not back where it stood (" << place->first << "," << place->second << ")\n" << why();
    desktop->screenshot("after-escape");
}


// The journeys a person takes on each screen the desktop may have: at 1×,
// at 2×, and over two monitors side by side.
class SideMenuOnScreensJourney : public SideMenuJourney, public ::testing::WithParamInterface<peers::Desktop::Screens> {
protected:
    peers::Desktop::Options desktopOptions() const override { return peers::Desktop::on(GetParam()); }
};

INSTANTIATE_TEST_SUITE_P(Screens, SideMenuOnScreensJourney,
                         ::testing::Values(peers::Desktop::Screens::single, peers::Desktop::Screens::hiDpi,
                                           peers::Desktop::Screens::twoMonitors),
                         [](const auto& info) { return std::string(peers::Desktop::nameOf(info.param)); });

// Where the person left the character: it is dragged by its chest first.
TEST_P(SideMenuOnScreensJourney, EscapeLeavesTheHolographicMode) {
    const auto figure = signedIn();
    ASSERT_TRUE(figure) << why();
    const auto chest = figureChest(*figure);
    ASSERT_TRUE(chest) << why();
    auto& x = desktop->x();
    const auto before = x.rootPosition(figure->id);
    x.pressButton();
    x.sync();
    // Left and a little up (inside the work area, where the overlay mode
    // keeps it), step by step as a person drags, watching it follow.
    int step = 0;
    const bool follows = waitUntil([&] {
        ++step;
        x.movePointer(chest->first - step * 10, chest->second - step);
        x.sync();
        return step >= 30 && x.rootPosition(figure->id) != before;
    }, 20s);
    x.releaseButton();
    x.sync();
    ASSERT_TRUE(follows) << "the drag did not move it\n" << why();
    desktop->screenshot("dragged");
    escapeFromHolographic(*figure);
}

// The same where a compositing manager runs (started after the sign-in):
// the window is not withdrawn by the fades then.
TEST_F(SideMenuJourney, EscapeLeavesTheHolographicModeUnderACompositingManager) {
    const auto figure = signedIn();
    ASSERT_TRUE(figure) << why();
    desktop->setCompositing(true);
    escapeFromHolographic(*figure);
}

// The diary's week strip: a day with the dot of an unread entry, clicked,
// shows that day's page with its entry.
TEST_F(SideMenuJourney, ADiaryDayWithADotShowsItsPage) {
    // This week's entries: one still unread (the dot) on the day before
    // today (today itself when the week starts today), one read the day before that.
    const int weekday = [] {
        const std::time_t now = std::time(nullptr);
        return std::gmtime(&now)->tm_wday;  // 0: Sunday, the first day of this desktop's weeks
    }();
    const int back = weekday >= 1 ? 1 : 0;
    const auto day = [](int back) {
        const auto when = std::chrono::system_clock::now() - std::chrono::hours(24 * back);
        const std::time_t time = std::chrono::system_clock::to_time_t(when);
        char text[32];
        std::strftime(text, sizeof text, "%Y-%m-%dT12:00:00Z", std::gmtime(&time));
        return std::string(text);
    };
    backend.setFixture("diary", nlohmann::json{{"pages", {{{"entries",
        {{{"id", "w-2"}, {"title", "Seedlings"}, {"body", "Counted twelve."}, {"emoji", "proud"}, {"read", false}, {"created_at", day(back)}},
         {{"id", "w-1"}, {"title", "First page"}, {"body", "A new notebook."}, {"emoji", "curious"}, {"read", true}, {"created_at", day(back + 1)}}}},
        {"has_more", false}}}}}.dump());
    const auto figure = signedIn();
    ASSERT_TRUE(figure) << why();
    // The character, always above the app's windows, made small first (the
    // portrait mode), so that it fits beside what the person reads.
    ASSERT_TRUE(chooseInSideMenu("View mode"));
    ASSERT_TRUE(person->click(*named("Portrait")));
    ASSERT_TRUE(waitUntil([&] {
        const auto all = windows();
        return std::any_of(all.begin(), all.end(), [&](const Window& window) { return window.id == figure->id && window.width < 300; });
    }, 10s)) << why();
    ASSERT_TRUE(chooseInSideMenu("Open diary"));
    const auto diary = windowTitled("Diary", 20s);
    ASSERT_TRUE(diary) << why();
    // Wherever the two stand, the person moves the character off the entry
    // column (the strip and the day's page beneath it) before reading it.
    const auto diaryAt = desktop->x().rootPosition(diary->id);
    ASSERT_TRUE(diaryAt) << why();
    const int column = diary->width / 2 - 80;
    ASSERT_TRUE(moveCharacterOff(figure->id, {diaryAt->first + column, diaryAt->second, diary->width - column, diary->height}))
        << why();
    desktop->screenshot("character-moved");

    // The dot: the strip's chartreuse under a day's number, in the strip's
    // band at the top of the entry column (the right half of the window).
    std::optional<std::pair<int, int>> dot;
    ASSERT_TRUE(waitUntil([&] {
        const auto at = desktop->x().rootPosition(diary->id);
        if (!at) return false;
        const auto pixels = desktop->x().grabWindow(diary->id, diary->width, diary->height);
        const auto width = std::size_t(diary->width);
        for (std::size_t y = 32; y < 140 && !dot && y < std::size_t(diary->height); ++y) {
            for (std::size_t x = width / 2 - 80; x < width && !dot; ++x) {
                const auto pixel = pixels[y * width + x];
                // Chartreuse, give or take the antialiased edge.
                if (((pixel >> 16) & 0xff) > 0xc0 && ((pixel >> 8) & 0xff) > 0xe8 && (pixel & 0xff) < 0x70) {
                    dot = std::pair{at->first + int(x), at->second + int(y)};
                }
            }
        }
        return dot.has_value();
    }, 20s)) << "no dot in the week strip\n" << why();
    desktop->screenshot("diary");
    // The day's number, just above its dot.
    auto& x = desktop->x();
    x.movePointer(dot->first + 2, dot->second - 18);
    ASSERT_EQ(x.topLevelUnderPointer(), x.topLevelOf(diary->id)) << "the strip is covered there\n" << why();
    x.pressButton();
    x.releaseButton();
    // On the page in view: in the entry column, the window's right half (its neighbours lie beside it).
    const int middle = x.rootPosition(diary->id)->first + diary->width / 2;
    EXPECT_TRUE(person->waitFor([&](const Element& element) {
        return (element.name == "Seedlings" || element.text == "Seedlings") && element.x + element.width / 2 > middle &&
               element.x + element.width / 2 < middle + diary->width / 2;
    }, 10s)) << "the day's page does not show its entry\n" << why();
    desktop->screenshot("diary-day");
}

// The side menu's pills and rows as a person goes through them in one run:
// mute and unmute, the camera (this desktop has none: it turns on without a
// picture, no error), screen sharing on and off, Ask opening the composer,
// a view mode and back, and Quit ending the app.
TEST_P(SideMenuOnScreensJourney, ThePillsAndRowsDoWhatTheySay) {
    const auto figure = signedIn();
    ASSERT_TRUE(figure) << why();
    // The side menu is open while its Quit row shows.
    const auto menuShows = [&] { return named("Quit", 0ms).has_value(); };
    const auto pill = [&](const std::string& name, const std::string& then) -> ::testing::AssertionResult {
        if (!menuShows()) {
            if (auto opened = clickTrayIcon(); !opened) return opened;
        }
        const auto element = named(name);
        if (!element) return ::testing::AssertionFailure() << "no " << name << "\n" << why();
        if (auto clicked = person->click(*element); !clicked) return clicked;
        if (then.empty()) return ::testing::AssertionSuccess();
        // The pill says what it does now, or the menu closed with the click.
        bool turned = false;
        waitUntil([&] {
            bool open = false;
            for (const auto& element : desktop->accessibility().elements(app)) {
                if (!element.showing) continue;
                turned = turned || element.name == then;
                open = open || element.name == "Quit";
            }
            return turned || !open;
        }, 15s);
        if (!turned) {
            // Opened again, the pill says what it does now.
            if (auto opened = clickTrayIcon(); !opened) return opened;
            if (!named(then, 10s)) return ::testing::AssertionFailure() << name << " did not turn into " << then << "\n" << why();
        }
        return ::testing::AssertionSuccess();
    };
    EXPECT_TRUE(pill("Mute", "Unmute"));
    EXPECT_TRUE(pill("Unmute", "Mute"));
    EXPECT_TRUE(pill("Turn camera on", "Turn camera off"));
    EXPECT_EQ(run->standardError().find("camera start failed"), std::string::npos) << run->standardError();
    EXPECT_TRUE(pill("Turn camera off", "Turn camera on"));
    EXPECT_TRUE(pill("Share screen", "Stop sharing"));
    desktop->screenshot("sharing");
    EXPECT_TRUE(pill("Stop sharing", "Share screen"));
    // Ask: the composer's field shows, to type into.
    EXPECT_TRUE(pill("Ask", ""));
    EXPECT_TRUE(person->waitFor([](const Element& element) { return element.role == "text"; }, 10s)) << why();
    desktop->screenshot("ask");
    person->tap(Person::Key::escape);
    // The scene mode, then the overlay again: the window takes each mode's size.
    EXPECT_TRUE(pill("View mode", "Scene"));
    ASSERT_TRUE(person->click(*named("Scene")));
    EXPECT_TRUE(waitUntil([&] {
        for (const auto& window : windows()) {
            if (window.id == figure->id && window.width != figure->width) return true;
        }
        return false;
    }, 10s)) << "the scene mode did not change the window\n" << why();
    desktop->screenshot("scene");
    EXPECT_TRUE(pill("View mode", "Overlay"));
    ASSERT_TRUE(person->click(*named("Overlay")));
    EXPECT_TRUE(waitUntil([&] {
        for (const auto& window : windows()) {
            if (window.id == figure->id && window.width == figure->width && window.height == figure->height) return true;
        }
        return false;
    }, 10s)) << "the overlay mode did not come back\n" << why();
    // Quit: the app ends by itself.
    EXPECT_TRUE(pill("Quit", ""));
    EXPECT_EQ(run->exitStatus(30s), std::optional<int>(0)) << why();
}

// Sharing the screen and muting the character's voice, turned on in the
// side menu, still show once the menu has closed: the pill over the
// character's head says so, and the tray's icon carries a red dot while the
// screen is shared; each sign goes when it is turned off again.
TEST_F(SideMenuJourney, SharingAndMuteShowOutsideTheMenuUntilTheyAreTurnedOff) {
    const auto figure = signedIn();
    ASSERT_TRUE(figure) << why();
    const auto menuShows = [&] { return named("Quit", 0ms).has_value(); };
    // The pill `name` clicked in the side menu; once it says `then` the person closes the menu with Escape.
    const auto turn = [&](const std::string& name, const std::string& then) -> ::testing::AssertionResult {
        // A person whose click on the icon opened nothing clicks it again.
        for (int click = 0; click < 2 && !named("Quit", click ? 10s : 0ms); ++click) {
            if (auto opened = clickTrayIcon(); !opened) return opened;
        }
        const auto element = named(name);
        if (!element) return ::testing::AssertionFailure() << "no " << name << "\n" << why();
        if (auto clicked = person->click(*element); !clicked) return clicked;
        if (!named(then)) return ::testing::AssertionFailure() << name << " did not turn into " << then << "\n" << why();
        person->tap(Person::Key::escape);
        if (!waitUntil([&] { return !menuShows(); }, 10s)) return ::testing::AssertionFailure() << "the menu stays open\n" << why();
        return ::testing::AssertionSuccess();
    };
    // The sign's red where the tray's icon shows on the screen (0xff3b30, give or take its edge).
    const auto redOnTheTrayIcon = [&] {
        auto& x = desktop->x();
        const auto icon = trayIcon();
        if (!icon) return false;
        const auto at = x.rootPosition(*icon);
        const auto size = x.describe(*icon);
        if (!at || !size) return false;
        for (int y = at->second; y < at->second + int(size->height); ++y) {
            for (int column = at->first; column < at->first + int(size->width); ++column) {
                const auto pixel = desktop->pixel(column, y).value_or(0);
                if (((pixel >> 16) & 0xff) > 0xf0 && std::abs(int((pixel >> 8) & 0xff) - 0x3b) < 16 && std::abs(int(pixel & 0xff) - 0x30) < 16)
                    return true;
            }
        }
        return false;
    };
    // The pill over the head says `words` (its name, as a screen reader reads it).
    const auto overTheHead = [&](const std::string& words) { return named(words, 0ms).has_value(); };
    ASSERT_FALSE(redOnTheTrayIcon()) << "a red dot before anything is shared";

    ASSERT_TRUE(turn("Share screen", "Stop sharing"));
    EXPECT_TRUE(waitUntil([&] { return overTheHead("Sharing your screen"); }, 20s)) << "no sign over the head\n" << why();
    EXPECT_TRUE(headPill(*figure)) << "no pill over the character's head\n" << why();
    EXPECT_TRUE(waitUntil(redOnTheTrayIcon, 20s)) << "no red dot on the tray's icon\n" << why();
    desktop->screenshot("sharing-sign");

    ASSERT_TRUE(turn("Mute", "Unmute"));
    EXPECT_TRUE(waitUntil([&] { return overTheHead("Sharing your screen \u00b7 Muted"); }, 20s)) << why();
    desktop->screenshot("sharing-and-muted-sign");

    ASSERT_TRUE(turn("Stop sharing", "Share screen"));
    EXPECT_TRUE(waitUntil([&] { return overTheHead("Muted"); }, 20s)) << "no mute sign over the head\n" << why();
    EXPECT_TRUE(waitUntil([&] { return !redOnTheTrayIcon(); }, 20s)) << "the red dot stays after sharing stopped\n" << why();
    desktop->screenshot("muted-sign");

    ASSERT_TRUE(turn("Unmute", "Mute"));
    EXPECT_TRUE(waitUntil([&] { return !overTheHead("Muted") && !overTheHead("Sharing your screen"); }, 20s))
        << "a sign stays after both were turned off\n" << why();
    desktop->screenshot("no-sign");
}

// The scene mode's card with the pointer away from it: its bottom-right
// corner, where the full-screen toggle rests unseen, shows the card and no
// black disc, without a compositing manager and then with one.
TEST_F(SideMenuJourney, TheSceneCardsCornerShowsTheCardWithAndWithoutACompositingManager) {
    const auto figure = signedIn();
    ASSERT_TRUE(figure) << why();
    ASSERT_TRUE(chooseInSideMenu("View mode"));
    const auto scene = named("Scene");
    ASSERT_TRUE(scene) << why();
    ASSERT_TRUE(person->click(*scene));
    std::optional<Window> card;
    ASSERT_TRUE(waitUntil([&] {
        for (const auto& window : windows()) {
            if (window.id == figure->id && window.width != figure->width) card = window;
        }
        return card.has_value();
    }, 10s)) << "the scene mode did not change the window\n" << why();
    auto& x = desktop->x();
    const auto cornerShowsTheCard = [&](const std::string& step) -> ::testing::AssertionResult {
        std::optional<std::pair<int, int>> at;
        std::uint32_t corner = 0, beside = 0;
        const bool shows = waitUntil([&] {
            at = x.rootPosition(card->id);
            if (!at) return false;
            // The pointer off the card, as a person leaves it (the toggle shows only under the pointer).
            x.movePointer(at->first > 40 ? at->first - 30 : at->first + card->width + 30, std::max(5, at->second - 30));
            // The middle of the toggle's 36-point disc, 8 in from the corner, and the card 40 further in.
            const int y = at->second + card->height - 8 - 18;
            corner = desktop->pixel(at->first + card->width - 8 - 18, y).value_or(0);
            beside = desktop->pixel(at->first + card->width - 8 - 18 - 40, y).value_or(0);
            const auto channel = [](std::uint32_t value, int shift) { return int((value >> shift) & 0xff); };
            bool alike = true;
            for (int shift : {0, 8, 16}) alike = alike && std::abs(channel(corner, shift) - channel(beside, shift)) <= 24;
            return corner != 0 && alike;
        }, 10s);
        desktop->screenshot(step);
        if (shows) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << step << ": the corner shows " << std::hex << corner << ", the card beside it " << beside
                                             << "\n" << why();
    };
    EXPECT_TRUE(cornerShowsTheCard("scene-corner-plain"));
    desktop->setCompositing(true);
    EXPECT_TRUE(cornerShowsTheCard("scene-corner-composited"));
}

// The send-file dialog opens in the person's pictures folder.
TEST_F(SideMenuJourney, SendFileOpensThePicturesFolder) {
    const auto pictures = desktop->home() / "Bilder";
    std::filesystem::create_directories(pictures);
    std::filesystem::create_directories(desktop->home() / "config");
    std::ofstream(desktop->home() / "config" / "user-dirs.dirs") << "XDG_PICTURES_DIR=\"$HOME/Bilder\"\n";
    ASSERT_TRUE(signedIn()) << why();
    ASSERT_TRUE(chooseInSideMenu("Send file"));
    // The dialog's folder field names the folder it shows.
    EXPECT_TRUE(person->waitFor([&](const Element& element) { return element.text == pictures.string() || element.name == pictures.string(); }, 20s))
        << why();
    desktop->screenshot("send-file-dialog");
}

// What a person types in the composer and leaves unsent is there again
// after the app is quit and started anew.
TEST_F(SideMenuJourney, AnUnsentDraftIsThereAfterARestart) {
    ASSERT_TRUE(signedIn()) << why();
    ASSERT_TRUE(chooseInSideMenu("Ask"));
    const auto field = person->waitFor([](const Element& element) { return element.role == "text"; }, 10s);
    ASSERT_TRUE(field) << why();
    // "hello", key by key (X key codes of the evdev keymap).
    for (const std::uint8_t key : {43, 26, 46, 46, 32}) {
        desktop->x().pressKey(key);
        desktop->x().releaseKey(key);
    }
    ASSERT_TRUE(person->waitFor([](const Element& element) { return element.role == "text" && element.text == "hello"; }, 10s))
        << why();
    desktop->screenshot("typed");
    person->tap(Person::Key::escape);
    ASSERT_TRUE(waitUntil([&] { return !person->waitFor([](const Element& element) { return element.role == "text"; }, 200ms); }, 10s));
    EXPECT_EQ(stop(), std::optional<int>(0)) << why();

    // The next start: a returning person, straight to the character.
    start();
    ASSERT_TRUE(character()) << why();
    ASSERT_TRUE(chooseInSideMenu("Ask"));
    EXPECT_TRUE(person->waitFor([](const Element& element) { return element.role == "text" && element.text == "hello"; }, 10s))
        << "the draft is gone\n" << why();
    desktop->screenshot("draft-after-restart");
    // What the person typed is theirs alone on this machine.
    const auto folder = desktop->home() / "data" / "lumora" / "MessageDrafts";
    struct stat info{};
    ASSERT_EQ(::stat((folder / "drafts.json").c_str(), &info), 0) << "no drafts file in " << folder;
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    ASSERT_EQ(::stat(folder.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

// Signed in, the app opens the channel of the character's agent on the
// backend, which the agent there takes.
TEST_F(SideMenuJourney, TheSignedInAppOpensTheCharactersAgentChannel) {
    ASSERT_TRUE(signedIn()) << why();
    EXPECT_TRUE(waitUntil([&] {
        const auto requests = backend.requests();
        return std::any_of(requests.begin(), requests.end(),
                           [](const auto& request) { return request.path.starts_with("agents/character-controller/"); });
    }, 60s)) << "no agent channel was opened\n" << why();
    EXPECT_TRUE(waitUntil([&] { return !agents.characterController().keys().empty(); }, 60s))
        << "the character's agent took no channel\n" << why();
}

// A larger screen, which a person then makes smaller.
class ResizedScreenSideMenuJourney : public SideMenuJourney {
protected:
    peers::Desktop::Options desktopOptions() const override {
        peers::Desktop::Options options;
        options.width = 1600;
        options.height = 1000;
        return options;
    }
};

// The screen made smaller (as `xrandr --fb` does) while the show-area
// overlay shows: the overlay goes, the character stands inside the smaller
// screen's work area with its figure in sight, and Show area covers the
// screen as it is now.
TEST_F(ResizedScreenSideMenuJourney, AScreenMadeSmallerDuringShowAreaLeavesTheCharacterInSight) {
    constexpr int width = 1280, height = 800;
    const auto figure = signedIn();
    ASSERT_TRUE(figure) << why();
    auto& x = desktop->x();
    const auto before = x.rootPosition(figure->id);
    ASSERT_TRUE(before);
    ASSERT_GT(before->first + figure->width, width) << "the character would fit the smaller screen as it stands\n" << why();
    ASSERT_TRUE(chooseInSideMenu("Show area"));
    const auto covered = [&](int w, int h) {
        const auto all = windows();
        return std::any_of(all.begin(), all.end(), [&](const Window& window) { return window.width >= w && window.height >= h; });
    };
    ASSERT_TRUE(waitUntil([&] { return covered(desktop->width(), desktop->height()); }, 10s)) << why();
    ASSERT_TRUE(x.resizeScreen(width, height)) << "the X server does not take the smaller screen";
    EXPECT_TRUE(waitUntil([&] { return !covered(width, height); }, 10s)) << "the overlay stays\n" << why();

    // Inside the screen and above the panel, the figure's pixels on the screen.
    std::string last;
    const bool inSight = waitUntil([&] {
        const auto shown = character(0ms);
        if (!shown) return false;
        const auto at = x.rootPosition(shown->id);
        const auto panel = x.rootPosition(x.topLevelOf(desktop->panel()));
        if (!at) return false;
        const int bottom = panel && panel->second < height ? panel->second : height;
        const auto screen = x.grabWindow(x.root(), width, height);
        std::size_t drawn = 0;
        for (int row = std::max(0, at->second); row < std::min(height, at->second + shown->height) && !screen.empty(); ++row) {
            for (int column = std::max(0, at->first); column < std::min(width, at->first + shown->width); ++column) {
                drawn += screen[std::size_t(row) * width + std::size_t(column)] == figureTint(firstCharacter);
            }
        }
        last = "at " + std::to_string(at->first) + "," + std::to_string(at->second) + " " + std::to_string(shown->width) + "x" +
               std::to_string(shown->height) + ", work area to " + std::to_string(bottom) + ", " + std::to_string(drawn) +
               " figure pixels";
        return at->first >= 0 && at->second >= 0 && at->first + shown->width <= width && at->second + shown->height <= bottom &&
               drawn >= 500;
    }, 20s);
    desktop->screenshot("smaller-screen");
    EXPECT_TRUE(inSight) << "the character is not in sight on the smaller screen (" << last << ")\n" << why();

    ASSERT_TRUE(chooseInSideMenu("Show area"));
    EXPECT_TRUE(waitUntil([&] {
        const auto all = windows();
        return std::any_of(all.begin(), all.end(), [&](const Window& window) { return window.width == width && window.height == height; });
    }, 10s)) << "Show area does not cover the smaller screen\n" << why();
    desktop->screenshot("show-area-on-the-smaller-screen");
    person->tap(Person::Key::escape);
}

// The same desktop with a compositing manager running.
class ComposedSideMenuJourney : public SideMenuJourney {
protected:
    peers::Desktop::Options desktopOptions() const override {
        peers::Desktop::Options options;
        options.compositing = true;
        return options;
    }
};

// Show area under a compositing manager: the overlay is clear over the
// live screen, a drag dims outside the selection, and the release sends the
// area to the composer as an attachment, which shows the desktop there.
void SideMenuJourney::showAreaDimsTheDragAndAttachesTheArea() {
    ASSERT_TRUE(chooseInSideMenu("Show area"));
    ASSERT_TRUE(screenCovered()) << why();
    EXPECT_TRUE(waitUntil([&] { return desktop->pixel(20, 20) == peers::Desktop::wallpaper; }, 5s)) << "clear before the drag";
    auto& x = desktop->x();
    x.movePointer(40, 40);
    x.pressButton();
    for (int step = 1; step <= 10; ++step) x.movePointer(40 + step * 30, 40 + step * 20);
    const auto dimmed = [](std::uint32_t pixel, std::uint32_t rgb) {
        const auto channel = [](std::uint32_t value, int shift) { return int((value >> shift) & 0xff); };
        for (int shift : {0, 8, 16}) {
            if (std::abs(channel(pixel, shift) - int(channel(rgb, shift) * 0.84)) > 8) return false;
        }
        return true;
    };
    EXPECT_TRUE(waitUntil([&] { return dimmed(desktop->pixel(20, 400).value_or(0), peers::Desktop::wallpaper); }, 5s))
        << "not dimmed outside the selection: " << std::hex << desktop->pixel(20, 400).value_or(0);
    desktop->screenshot("show-area-drag");
    x.releaseButton();
    x.sync();
    // The composer comes back with the area as its attachment: its picture
    // of the selected wallpaper, above the start of the composer's field.
    const auto field = person->waitFor([](const Element& element) { return element.role == "text"; }, 15s);
    ASSERT_TRUE(field) << why();
    // The wallpaper's colour, give or take the picture's scaling.
    const auto near = [](std::uint32_t pixel, std::uint32_t rgb) {
        for (int shift : {0, 8, 16}) {
            if (std::abs(int((pixel >> shift) & 0xff) - int((rgb >> shift) & 0xff)) > 3) return false;
        }
        return true;
    };
    EXPECT_TRUE(waitUntil([&] {
        const auto screen = x.grabWindow(x.root(), desktop->width(), desktop->height());
        std::size_t wallpaper = 0;
        for (int row = std::max(0, field->y - 55); row < field->y - 10 && !screen.empty(); ++row) {
            for (int column = std::max(0, field->x - 75); column < field->x; ++column) {
                wallpaper += near(screen[std::size_t(row) * std::size_t(desktop->width()) + std::size_t(column)], peers::Desktop::wallpaper);
            }
        }
        return wallpaper >= 200;
    }, 10s)) << "the attachment does not show the selected desktop\n" << why();
    desktop->screenshot("show-area-attached");
}

TEST_F(ComposedSideMenuJourney, ShowAreaDimsTheDragAndAttachesTheArea) {
    ASSERT_TRUE(signedIn()) << why();
    showAreaDimsTheDragAndAttachesTheArea();
}

// A compositing manager the person starts after signing in: the overlay
// follows the manager that came.
TEST_F(SideMenuJourney, ShowAreaUnderACompositingManagerStartedLaterDimsTheDragAndAttachesTheArea) {
    ASSERT_TRUE(signedIn()) << why();
    desktop->setCompositing(true);
    showAreaDimsTheDragAndAttachesTheArea();
}

// What a screen reader finds in each of the app's windows a person opens from
// the side menu: every control that Tab reaches or a click presses carries a
// name (the side menu with its pills, each settings pane, the diary), and the
// diary's day cells say their date and what the day holds.
TEST_F(SideMenuJourney, EveryControlAScreenReaderReachesHasAName) {
    // Today's entry, still unread: the day shows its dot.
    const std::string today = [] {
        const std::time_t now = std::time(nullptr);
        char text[32];
        std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%SZ", std::gmtime(&now));
        return std::string(text);
    }();
    backend.setFixture("diary", nlohmann::json{{"pages", {{{"entries",
        {{{"id", "t-1"}, {"title", "Seedlings"}, {"body", "Counted twelve."}, {"emoji", "proud"}, {"read", false}, {"created_at", today}}}},
        {"has_more", false}}}}}.dump());
    ASSERT_TRUE(signedIn()) << why();

    // The controls of the top-level `frame` a person presses or reaches with
    // Tab that have no name, one line each.
    static const std::set<std::string> pressable{"push button", "toggle button", "check box", "radio button", "combo box",
                                                 "link", "menu item", "page tab", "slider", "spin button", "text"};
    std::string unnamed;
    const auto walk = [&](std::uint32_t frame, const std::string& where) {
        for (const auto& element : desktop->accessibility().elements(app)) {
            // A name of blanks is read out as no name.
            const bool nameless = element.name.find_first_not_of(" \t\n") == std::string::npos;
            if (!element.showing || !nameless || !(element.focusable || pressable.contains(element.role))) continue;
            if (person->topLevelOf(element) != frame) continue;
            unnamed += where + ": " + element.role + " at " + std::to_string(element.x) + "," + std::to_string(element.y) + " " +
                       std::to_string(element.width) + "x" + std::to_string(element.height) + "\n";
        }
    };

    // The side menu and its pills.
    ASSERT_TRUE(clickTrayIcon());
    const auto quit = named("Quit");
    ASSERT_TRUE(quit) << why();
    walk(person->topLevelOf(*quit), "side menu");
    ASSERT_TRUE(person->click(*named("Settings")));
    const auto settings = windowTitled("Settings", 20s);
    ASSERT_TRUE(settings) << why();
    const auto settingsFrame = desktop->x().topLevelOf(settings->id);
    for (const std::string pane : {"Preferences", "Companion", "Developer"}) {
        ASSERT_TRUE(person->click("push button", pane)) << why();
        ASSERT_TRUE(person->waitFor([&](const Element& element) { return element.role == "label" && element.name == pane; }, 10s))
            << why();
        walk(settingsFrame, "settings, " + pane);
    }

    ASSERT_TRUE(chooseInSideMenu("Open diary"));
    const auto diary = windowTitled("Diary", 20s);
    ASSERT_TRUE(diary) << why();
    const auto diaryFrame = desktop->x().topLevelOf(diary->id);
    // Today's cell is named by its date, as the desktop's locale writes it
    // (its year and day of the month among its words), and says that it is
    // today and holds an unread entry.
    const std::time_t now = std::time(nullptr);
    const std::tm local = *std::localtime(&now);
    const std::string year = std::to_string(local.tm_year + 1900);
    const std::string dayOfMonth = std::to_string(local.tm_mday);
    const auto day = person->waitFor([&](const Element& element) {
        return element.role == "push button" && element.description.find("Today") != std::string::npos &&
               person->topLevelOf(element) == diaryFrame;
    }, 20s);
    EXPECT_TRUE(day) << "no day cell says it is today\n" << why();
    if (day) {
        EXPECT_NE(day->name.find(year), std::string::npos) << day->name;
        EXPECT_NE(day->name.find(dayOfMonth), std::string::npos) << day->name;
        EXPECT_NE(day->description.find("Unread entry"), std::string::npos) << day->description;
    }
    walk(diaryFrame, "diary");
    desktop->screenshot("diary-named");
    EXPECT_TRUE(unnamed.empty()) << unnamed << "\n" << person->describe();
}

}  // namespace
}  // namespace lumora::journeys
