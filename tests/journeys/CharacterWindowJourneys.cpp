// The character window as a person sees and touches it, on the desktop
// fixture with and without a compositing manager, the renderer drawing with
// motion: the onboarding's Continue under the clear part of the character
// window, the figure over the wallpaper and clean after a spoken reply, the
// side menu from a right click on the figure, and a drag that moves the window.

#include <gtest/gtest.h>

#include <QCoreApplication>
#include <QColor>
#include <QHash>
#include <QString>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Core/Config/AppConfigOverrideStore.h"
#include "UserDefaults/UserDefaults.h"
#include "tests/peers/app/LumoraProcess.h"
#include "tests/peers/backend/BackendPeer.h"
#include "tests/peers/desktop/Desktop.h"
#include "tests/peers/desktop/Person.h"
#include "tests/peers/modelstore/ModelStorePeer.h"
#include "tests/peers/pipewire/PipeWirePeer.h"
#include "tests/peers/voiceagent/VoiceAgentPeer.h"
#include "tests/peers/xserver/TestDesktop.h"

namespace lumora::journeys {
namespace {

using namespace std::chrono_literals;
using peers::Desktop;
using peers::LumoraProcess;
using peers::Person;
using peers::waitUntil;

constexpr auto kAgeCheck = "I confirm that I am 18 years or older";
constexpr auto kWebSignIn = "Sign in with Apple";
constexpr auto kCharacter = "asset-ivy";

// The stand-in renderer's figure colour for a character.
std::uint32_t figureTint(const std::string& characterId) {
    const auto hue = static_cast<int>(qHash(QString::fromStdString(characterId)) % 360);
    return QColor::fromHsv(hue, 120, 210).rgb() & 0xffffff;
}

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

class CharacterWindowJourney : public ::testing::TestWithParam<bool> {
protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "CharacterWindowJourneys";
        static char* argv[] = {name, nullptr};
        application_ = new QCoreApplication(argc, argv);
    }
    static void TearDownTestSuite() {
        delete application_;
        application_ = nullptr;
    }

    virtual Desktop::Tray tray() const { return Desktop::Tray::panel; }

    void SetUp() override {
        Desktop::Options options;
        options.compositing = GetParam();
        options.tray = tray();
        desktop = std::make_unique<Desktop>(options);
        auto defaults = platform::makeFileUserDefaults("lumora", desktop->home() / "config" / "lumora");
        core::saveOverrides({{"API_URL", backend.baseURL()}, {"LMInferenceModelsBaseURL", models.baseURL()}}, *defaults);
        backend.setVoiceSessionAnswer(
            nlohmann::json{{"wsUrl", agent.url()}, {"token", "voice-token"}, {"sessionId", "voice-session-1"}}.dump());
    }

    static peers::VoiceAgentPeer::Options agentOptions() {
        peers::VoiceAgentPeer::Options options;
        options.token = "voice-token";
        options.conversation = peers::VoiceAgentPeer::Conversation{};
        options.conversation->speech = peers::VoiceAgentPeer::speechFromFile(LUMORA_VOICEAGENT_REPLY_SPEECH);
        return options;
    }

    // The talk key held for a second while the phrase plays into the microphone.
    void holdTalkKey(Person& person) {
        const pid_t player = desktop->sound().playIntoMicrophone(LUMORA_PHRASE);
        ASSERT_GT(player, 0) << "the recording does not play";
        person.press(Person::Key::rightControl);
        const auto up = std::chrono::steady_clock::now() + 1s;
        waitUntil([&] { return std::chrono::steady_clock::now() >= up; }, 2s);
        person.release(Person::Key::rightControl);
        desktop->sound().stop(player);
    }

    // The viewable top-level client window of `run` that `matches`, once there.
    std::optional<peers::TestDesktop::TopLevel> windowOf(LumoraProcess& run,
                                                        const std::function<bool(const peers::TestDesktop::TopLevel&)>& matches,
                                                        std::chrono::milliseconds bound = 30s) {
        std::optional<peers::TestDesktop::TopLevel> found;
        waitUntil([&] {
            for (const auto& window : desktop->x().clientWindows()) {
                if (window.viewable && window.declaredPid == static_cast<std::uint32_t>(run.pid()) && matches(window)) found = window;
            }
            return found.has_value() || !run.running();
        }, bound);
        return found;
    }

    std::vector<std::uint32_t> shown(const peers::TestDesktop::TopLevel& window) {
        return desktop->x().grabWindow(window.id, window.width, window.height);
    }

    // Pixels of the window's place on the screen that are not the wallpaper.
    std::size_t drawnArea(const peers::TestDesktop::TopLevel& window) {
        const auto pixels = shown(window);
        return static_cast<std::size_t>(
            std::count_if(pixels.begin(), pixels.end(), [](std::uint32_t p) { return p != Desktop::wallpaper; }));
    }

    // A point of the figure near its middle, in root coordinates: the body's
    // pixel closest to the middle of all its pixels (which may fall between
    // the limbs).
    std::optional<std::pair<int, int>> figureCentre(const peers::TestDesktop::TopLevel& window) {
        const auto pixels = shown(window);
        const auto width = static_cast<std::size_t>(window.width);
        long long x = 0, y = 0, count = 0;
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            if (pixels[i] != figureTint(kCharacter)) continue;
            x += static_cast<long long>(i % width);
            y += static_cast<long long>(i / width);
            ++count;
        }
        const auto at = desktop->x().rootPosition(window.id);
        if (count < 100 || !at) return std::nullopt;
        const long long mx = x / count, my = y / count;
        std::optional<std::pair<int, int>> best;
        long long bestDistance = 0;
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            if (pixels[i] != figureTint(kCharacter)) continue;
            const long long dx = static_cast<long long>(i % width) - mx, dy = static_cast<long long>(i / width) - my;
            if (best && dx * dx + dy * dy >= bestDistance) continue;
            bestDistance = dx * dx + dy * dy;
            best = std::pair<int, int>{at->first + static_cast<int>(i % width), at->second + static_cast<int>(i / width)};
        }
        return best;
    }

    // Signs in, confirms the talk key and presses the hotkey step's Continue,
    // which lies under the clear part of the character window; the character
    // window once the onboarding has closed.
    std::optional<peers::TestDesktop::TopLevel> throughOnboarding(LumoraProcess& run, Person& person) {
        const auto onboarding = windowOf(run, [&](const auto& w) { return desktop->x().title(w.id) == "Welcome to Lumora"; });
        EXPECT_TRUE(onboarding) << run.standardError();
        if (!onboarding) return std::nullopt;
        EXPECT_TRUE(person.click("check box", kAgeCheck)) << person.describe();
        EXPECT_TRUE(person.click("push button", kWebSignIn)) << person.describe();
        // The hotkey step takes a hold once it has its key: hold until it says it heard one.
        for (int attempt = 0; attempt < 5; ++attempt) {
            const auto before = occurrences(run.standardError(), "hotkey hold of");
            holdTalkKey(person);
            if (waitUntil([&] { return occurrences(run.standardError(), "hotkey hold of") > before; }, 5s) &&
                run.standardError().find(": confirmed", run.standardError().rfind("hotkey hold of")) != std::string::npos) {
                break;
            }
        }
        const auto character = windowOf(run, [&](const auto& w) { return w.id != onboarding->id && w.width == 592 && w.height == 700; });
        EXPECT_TRUE(character) << run.standardError();
        desktop->screenshot("hotkey-step");
        // Continue takes the click once the character has replied; until then it does nothing.
        const auto stillOpen = [&] {
            for (const auto& window : desktop->x().clientWindows()) {
                if (window.id == onboarding->id) return window.viewable;
            }
            return false;
        };
        bool closed = false;
        for (int attempt = 0; attempt < 10 && !closed; ++attempt) {
            const auto button = person.waitFor("push button", "Continue");
            EXPECT_TRUE(button) << person.describe();
            if (!button) return std::nullopt;
            if (character) {
                const auto at = desktop->x().rootPosition(character->id);
                if (attempt == 0 && at && button->x + button->width / 2 >= at->first &&
                    button->x + button->width / 2 < at->first + character->width) {
                    underCharacterWindow = true;
                }
            }
            const auto clicked = person.click(*button);
            EXPECT_TRUE(clicked) << "Continue is covered";
            if (!clicked) return std::nullopt;
            closed = waitUntil([&] { return !stillOpen(); }, 3s);
        }
        EXPECT_TRUE(closed) << "Continue did not finish the onboarding\n" << run.standardError();
        return windowOf(run, [&](const auto& w) {
            const auto pixels = shown(w);
            return w.width == 592 && w.height == 700 &&
                   std::count(pixels.begin(), pixels.end(), figureTint(kCharacter)) >= 500;
        });
    }

    static inline QCoreApplication* application_ = nullptr;
    std::unique_ptr<Desktop> desktop;
    peers::BackendPeer backend;
    peers::ModelStorePeer models{{LUMORA_MODEL_STORE_ROOT, {}}};
    peers::VoiceAgentPeer agent{agentOptions()};
    bool underCharacterWindow = false;
};

TEST_P(CharacterWindowJourney, ThePersonSeesTheFigureOverTheDesktopAndTouchesIt) {
    LumoraProcess run(desktop->scratch(), {}, desktop->environment());
    Person person(*desktop, run.pid());
    const auto character = throughOnboarding(run, person);
    ASSERT_TRUE(character) << run.standardError();
    EXPECT_TRUE(underCharacterWindow) << "the Continue button lies under the character window";
    desktop->screenshot("character");

    // The overlay mode: away from the figure the screen shows the wallpaper.
    const auto corners = [&] {
        const auto pixels = shown(*character);
        const int w = character->width, h = character->height;
        for (const auto& [x, y] : {std::pair{4, 4}, std::pair{w - 5, 4}, std::pair{4, h - 5}, std::pair{w - 5, h - 5}}) {
            if (pixels.empty() || pixels[static_cast<std::size_t>(y * w + x)] != Desktop::wallpaper) return false;
        }
        return true;
    };
    EXPECT_TRUE(waitUntil(corners, 10s)) << "a box around the figure: " << desktop->screenshot("box").string();
    const std::size_t before = drawnArea(*character);
    EXPECT_GT(before, 500u);
    EXPECT_LT(before, static_cast<std::size_t>(character->width * character->height / 4));

    // A spoken reply: the figure moves while it plays; three seconds after
    // it, it covers about what it covered before.
    ASSERT_TRUE(waitUntil([&] { return !agent.messages("client-ready").empty(); }, 60s)) << run.standardError();
    holdTalkKey(person);
    ASSERT_TRUE(waitUntil([&] { return agent.repliesStarted() >= 1; }, 30s)) << run.standardError();
    long long sent = -1;
    int stable = 0;
    ASSERT_TRUE(waitUntil([&] {
        const long long now = agent.speechMsSent();
        stable = now == sent ? stable + 1 : 0;
        sent = now;
        return sent > 0 && stable >= 50;  // a second without more speech
    }, 60s));
    const auto playedOut = std::chrono::steady_clock::now() + std::chrono::milliseconds(sent) + 3s;
    waitUntil([&] { return std::chrono::steady_clock::now() >= playedOut; }, std::chrono::milliseconds(sent) + 5s);
    desktop->screenshot("after-reply");
    const std::size_t after = drawnArea(*character);
    EXPECT_LE(after, before * 3 / 2) << "the reply left a trail: " << before << " to " << after << " pixels";
    EXPECT_TRUE(corners());

    // A right click on the figure opens the side menu at the pointer; Escape closes it.
    const auto centre = figureCentre(*character);
    ASSERT_TRUE(centre);
    desktop->x().movePointer(centre->first, centre->second);
    desktop->x().pressButton(3);
    desktop->x().releaseButton(3);
    const auto menu = windowOf(run, [&](const auto& w) { return w.id != character->id && w.width >= 200 && w.height >= 300 && w.width < 592; }, 10s);
    ASSERT_TRUE(menu) << "no side menu\n" << desktop->screenshot("no-menu").string() << run.standardError();
    desktop->screenshot("side-menu");
    person.tap(Person::Key::escape);
    EXPECT_TRUE(waitUntil([&] {
        for (const auto& window : desktop->x().clientWindows()) {
            if (window.id == menu->id) return !window.viewable;
        }
        return true;
    }, 10s)) << "Escape left the side menu open";

    // Dragging the figure moves the window with it (less the few pixels a
    // press travels before it counts as a drag).
    const auto start = desktop->x().rootPosition(character->id);
    const auto grip = figureCentre(*character);
    ASSERT_TRUE(start && grip);
    desktop->x().movePointer(grip->first, grip->second);
    desktop->x().pressButton(1);
    // At a hand's pace: half a second for the way.
    for (int step = 1; step <= 20; ++step) {
        desktop->x().movePointer(grip->first - 4 * step, grip->second - 2 * step);
        const auto next = std::chrono::steady_clock::now() + 25ms;
        waitUntil([&] { return std::chrono::steady_clock::now() >= next; }, 1s);
    }
    desktop->x().releaseButton(1);
    EXPECT_TRUE(waitUntil([&] {
        const auto now = desktop->x().rootPosition(character->id);
        if (!now) return false;
        const int dx = start->first - now->first, dy = start->second - now->second;
        return dx >= 64 && dx <= 86 && dy >= 28 && dy <= 46;
    }, 10s)) << "from " << start->first << "," << start->second << " to "
             << desktop->x().rootPosition(character->id).value_or(std::pair{-1, -1}).first << ","
             << desktop->x().rootPosition(character->id).value_or(std::pair{-1, -1}).second << ", the grip at " << grip->first
             << "," << grip->second << "\n"
             << desktop->screenshot("drag").string();
}

// The tray icon, when the panel starts after lumora, and again after the panel restarts.
class TrayJourney : public CharacterWindowJourney {
protected:
    Desktop::Tray tray() const override { return Desktop::Tray::none; }
};

TEST_P(TrayJourney, APanelStartedAfterLumoraShowsItsIcon) {
    LumoraProcess run(desktop->scratch(), {}, desktop->environment());
    ASSERT_TRUE(windowOf(run, [&](const auto& w) { return desktop->x().title(w.id) == "Welcome to Lumora"; })) << run.standardError();
    ASSERT_EQ(desktop->panel(), 0u);
    // Lumora's window docked in the panel (its icon window, which declares lumora's pid).
    const auto docked = [&] {
        const std::uint32_t panel = desktop->panel();
        if (panel == 0) return false;
        std::vector<std::uint32_t> pending{panel};
        while (!pending.empty()) {
            const std::uint32_t window = pending.back();
            pending.pop_back();
            const auto described = desktop->x().describe(window);
            if (window != panel && described && described->viewable &&
                described->declaredPid == static_cast<std::uint32_t>(run.pid())) {
                return true;
            }
            for (const auto child : desktop->x().childrenOf(window)) pending.push_back(child);
        }
        return false;
    };
    desktop->startPanel();
    EXPECT_TRUE(waitUntil(docked, 20s)) << desktop->screenshot("no-icon").string() << run.standardError();
    desktop->screenshot("icon-in-panel");
}

INSTANTIATE_TEST_SUITE_P(Tray, TrayJourney, ::testing::Values(false), [](const auto&) { return std::string("plain"); });

INSTANTIATE_TEST_SUITE_P(Compositing, CharacterWindowJourney, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "composited" : "plain"; });

}  // namespace
}  // namespace lumora::journeys
