/*
 * Points lumora at peers run by the test, then drives its onboarding by pointer and key, judging
 * progress by windows, screen pixels and the process's error output. The constructor writes the
 * addresses into the desktop's config folder. throughOnboarding then takes the steps in order and
 * returns at the first one it cannot complete, with a text saying which. Its waits poll through
 * waitUntil under a bound, so a stuck step ends as a failure rather than a hang.
 */
#include "tests/journeys/FirstRun.h"

#include <QColor>
#include <QHash>
#include <QString>

#include <algorithm>

#include <nlohmann/json.hpp>

#include "Core/Config/AppConfigOverrideStore.h"
#include "UserDefaults/UserDefaults.h"
#include "tests/peers/desktop/Desktop.h"
#include "tests/peers/desktop/Person.h"
#include "tests/peers/pipewire/PipeWirePeer.h"

namespace lumora::journeys {

using namespace std::chrono_literals;
using peers::waitUntil;

namespace firstrun {
namespace {

constexpr auto kAgeCheck = "I confirm that I am 18 years or older";
constexpr auto kWebSignIn = "Sign in with Apple";

// Counts without overlap, so "aa" occurs twice in "aaaa". The search moves on by the length of
// part, which must therefore not be empty.
std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

}  // namespace
}  // namespace firstrun

// The hue is the id's hash reduced to 0..359, so different ids can share a colour. The mask drops
// the alpha byte that rgb() sets, leaving 0xRRGGBB to compare with grabbed pixels.
std::uint32_t figureTint(const std::string& characterId) {
    const auto hue = static_cast<int>(qHash(QString::fromStdString(characterId)) % 360);
    return QColor::fromHsv(hue, 120, 210).rgb() & 0xffffff;
}

// The peers are members, so they are already constructed when the body asks for their URLs.
FirstRun::FirstRun(peers::Desktop& desktop) : desktop_(desktop) {
    auto defaults = platform::makeFileUserDefaults("lumora", desktop_.home() / "config" / "lumora");
    core::saveOverrides({{"API_URL", backend_.baseURL()}, {"LMInferenceModelsBaseURL", models_.baseURL()}}, *defaults);
    backend_.setVoiceSessionAnswer(
        nlohmann::json{{"wsUrl", agent_.url()}, {"token", "voice-token"}, {"sessionId", "voice-session-1"}}.dump());
}

// Static because it runs in the initializer of agent_, before the constructor's body.
peers::VoiceAgentPeer::Options FirstRun::agentOptions() {
    peers::VoiceAgentPeer::Options options;
    // Must equal the token in the voice session answer that the constructor gives the backend.
    options.token = "voice-token";
    options.conversation = peers::VoiceAgentPeer::Conversation{};
    options.conversation->speech = peers::VoiceAgentPeer::speechFromFile(LUMORA_VOICEAGENT_REPLY_SPEECH);
    return options;
}

std::optional<peers::TestDesktop::TopLevel> FirstRun::windowOf(
    peers::LumoraProcess& run, const std::function<bool(const peers::TestDesktop::TopLevel&)>& matches,
    std::chrono::milliseconds bound) {
    std::optional<peers::TestDesktop::TopLevel> found;
    waitUntil([&] {
        for (const auto& window : desktop_.x().clientWindows()) {
            // The pid test keeps out windows of other programs on the desktop. When several match
            // in one pass, the last one listed wins.
            if (window.viewable && window.declaredPid == static_cast<std::uint32_t>(run.pid()) && matches(window)) found = window;
        }
        // Also stops when the process has ended, so a crash gives none at once instead of using up
        // the bound.
        return found.has_value() || !run.running();
    }, bound);
    return found;
}

std::optional<peers::TestDesktop::TopLevel> FirstRun::onboardingWindow(peers::LumoraProcess& run) {
    return windowOf(run, [&](const auto& w) { return desktop_.x().title(w.id) == "Welcome to Lumora"; });
}

std::vector<std::uint32_t> FirstRun::shown(const peers::TestDesktop::TopLevel& window) {
    return desktop_.x().grabWindow(window.id, window.width, window.height);
}

// Playback starts before the key goes down, and a failed start returns while no key is held.
bool FirstRun::holdTalkKey(peers::Person& person) {
    const pid_t player = desktop_.sound().playIntoMicrophone(LUMORA_PHRASE);
    if (player <= 0) return false;
    person.press(peers::Person::Key::rightControl);
    const auto up = std::chrono::steady_clock::now() + 1s;
    // A plain one-second pause: the clock is the condition, and the 2s bound lies beyond it.
    waitUntil([&] { return std::chrono::steady_clock::now() >= up; }, 2s);
    person.release(peers::Person::Key::rightControl);
    desktop_.sound().stop(player);
    return true;
}

FirstRun::Onboarded FirstRun::throughOnboarding(peers::LumoraProcess& run, peers::Person& person) {
    Onboarded result;
    const auto onboarding = onboardingWindow(run);
    if (!onboarding) return {std::nullopt, false, "no onboarding window\n" + run.standardError()};
    // As a person does: once nothing covers it (a panel of the window may still be fading away).
    const auto clickWhenShown = [&](const char* role, const char* name) {
        auto clicked = person.click(role, name);
        // Up to 20 more tries, 250 ms apart, so about five seconds of pauses before the last error
        // is handed back.
        for (int attempt = 0; attempt < 20 && !clicked; ++attempt) {
            const auto next = std::chrono::steady_clock::now() + 250ms;
            waitUntil([&] { return std::chrono::steady_clock::now() >= next; }, 1s);
            clicked = person.click(role, name);
        }
        return clicked;
    };
    if (auto clicked = clickWhenShown("check box", firstrun::kAgeCheck); !clicked) return {std::nullopt, false, clicked.message()};
    if (auto clicked = clickWhenShown("push button", firstrun::kWebSignIn); !clicked) return {std::nullopt, false, clicked.message()};
    // The hotkey step takes a hold once it has its key: hold until it says it heard one.
    for (int attempt = 0; attempt < 5; ++attempt) {
        // The log keeps earlier holds, so only a count above this one shows that the new hold was
        // heard.
        const auto before = firstrun::occurrences(run.standardError(), "hotkey hold of");
        if (!holdTalkKey(person)) return {std::nullopt, false, "the phrase does not play"};
        const auto& log = run.standardError();
        if (waitUntil([&] { return firstrun::occurrences(run.standardError(), "hotkey hold of") > before; }, 5s) &&
            log.find(": confirmed", log.rfind("hotkey hold of")) != std::string::npos) {
            break;
        }
    }
    // May be none without ending the run; it serves only to work out continueUnderCharacter.
    const auto character = windowOf(run, [&](const auto& w) { return w.id != onboarding->id && w.width == 592 && w.height == 700; });
    desktop_.screenshot("hotkey-step");
    // A window gone from the list counts as closed, just like one that is no longer viewable.
    const auto stillOpen = [&] {
        for (const auto& window : desktop_.x().clientWindows()) {
            if (window.id == onboarding->id) return window.viewable;
        }
        return false;
    };
    // Continue takes the click once the character has replied; until then it does nothing.
    bool closed = false;
    for (int attempt = 0; attempt < 10 && !closed; ++attempt) {
        const auto button = person.waitFor("push button", "Continue");
        if (!button) return {std::nullopt, false, "no Continue\n" + person.describe()};
        // Measured at the first attempt only. A button at x 1100, 200 wide, has its middle at
        // 1200; a character window at 1000 spans 1000 to 1591, so the result is true.
        if (const auto at = character ? desktop_.x().rootPosition(character->id) : std::nullopt; attempt == 0 && at) {
            const int middle = button->x + button->width / 2;
            result.continueUnderCharacter = middle >= at->first && middle < at->first + character->width;
        }
        if (auto clicked = person.click(*button); !clicked) return {std::nullopt, result.continueUnderCharacter, clicked.message()};
        closed = waitUntil([&] { return !stillOpen(); }, 3s);
    }
    if (!closed) return {std::nullopt, result.continueUnderCharacter, "Continue did not finish the onboarding\n" + run.standardError()};
    // Searched afresh, since size alone would accept a window whose figure is not drawn yet. At
    // least 500 pixels must have exactly the tint of the first character.
    result.character = windowOf(run, [&](const auto& w) {
        const auto pixels = shown(w);
        return w.width == 592 && w.height == 700 && std::count(pixels.begin(), pixels.end(), figureTint(firstCharacter)) >= 500;
    });
    if (!result.character) result.failure = "no figure in the character window\n" + run.standardError();
    return result;
}

}  // namespace lumora::journeys
