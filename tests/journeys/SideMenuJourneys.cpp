// A signed-in person's use of the app through the tray's side menu, on a
// person's desktop: the settings window's sidebar, its messenger row and
// footer links, the diary's week strip, the send-file dialog, a talk turn,
// and the side menu kept clear of the panel.

#include <gtest/gtest.h>

#include <QImage>

#include <algorithm>
#include <chrono>
#include <ctime>
#include <deque>
#include <fstream>
#include <set>
#include <string>

#include <nlohmann/json.hpp>

#include "tests/journeys/Journey.h"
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

// The messenger row of the companion pane: Connect asks the backend for a
// link and hands it to the browser; once the backend says the bot is active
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

// The legal links under the settings sidebar open their pages in the browser.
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
}

// A talk turn after the onboarding: the talk key held while the person
// speaks into the microphone; the character answers aloud, its mouth opening
// with the words.
TEST_F(SideMenuJourney, ATalkTurnIsAnswered) {
    const auto figure = signedIn();
    ASSERT_TRUE(figure) << why();
    // The stand-in renderer's mouth and face colours: how far the mouth is
    // open, as its share of the face (about 0.01 closed, up to 0.075).
    double widest = 0;
    std::string last;
    const auto mouthOpen = [&] {
        // The character window as it is now (a change of level may give it a new X window).
        const auto shown = character(0ms);
        if (!shown) return false;
        const auto pixels = desktop->x().grabWindow(shown->id, shown->width, shown->height);
        const auto face = std::count(pixels.begin(), pixels.end(), 0xfadcbeu);
        const auto mouth = std::count(pixels.begin(), pixels.end(), 0xa0283cu);
        const double share = face > 0 ? double(mouth) / double(face) : 0;
        last = std::to_string(pixels.size()) + " pixels, face " + std::to_string(face) + ", mouth " + std::to_string(mouth);
        widest = std::max(widest, share);
        if (share > 0.03) desktop->screenshot("mouth-open");
        return share > 0.03;
    };
    const auto heard = desktop->scratch() / "turn-heard.wav";
    const auto framesBefore = agent.audio().size();
    EXPECT_TRUE(talk("Hello, how are you today?", mouthOpen, heard))
        << "the character does not answer: its mouth opened to " << widest << " of its face (last: " << last << ")\n" << why();
    EXPECT_GT(testing::PipeWirePeer::levelsOf(heard.string()).loudSamples, 48000u) << "the answer was not heard";
    EXPECT_GT(agent.audio().size(), framesBefore) << "the agent heard nothing";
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
    const auto covers = [&] {
        for (const auto& window : windows()) {
            if (window.id == figure.id && window.width == desktop->width() && window.height == desktop->height()) return true;
        }
        return false;
    };
    ASSERT_TRUE(waitUntil(covers, 10s)) << "the character does not fill the screen\n" << why();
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


// Where the person left the character: it is dragged by its chest first.
TEST_F(SideMenuJourney, EscapeLeavesTheHolographicMode) {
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
    // portrait mode) so that it leaves the diary's week strip in view.
    ASSERT_TRUE(chooseInSideMenu("View mode"));
    ASSERT_TRUE(person->click(*named("Portrait")));
    ASSERT_TRUE(waitUntil([&] {
        const auto all = windows();
        return std::any_of(all.begin(), all.end(), [&](const Window& window) { return window.id == figure->id && window.width < 300; });
    }, 10s)) << why();
    ASSERT_TRUE(chooseInSideMenu("Open diary"));
    const auto diary = windowTitled("Diary", 20s);
    ASSERT_TRUE(diary) << why();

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
TEST_F(SideMenuJourney, ThePillsAndRowsDoWhatTheySay) {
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
