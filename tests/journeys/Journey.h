#pragma once

// What every journey starts from: a person's desktop (tests/peers/desktop)
// and the local backend, voice agent, model store and identity provider,
// which the built lumora reaches through the development build's overrides
// in the desktop's config folder. A journey starts lumora as a person does
// and drives it only through Person (clicks where the target shows, keys);
// it reads back through the accessibility reader, the screen's pixels and
// what the peers were asked, never the app's internals. The peers and the
// first run through the onboarding serve the benchmarks that meet the app
// on the same desktop too, without a test around them.

#include <gtest/gtest.h>

#include <QCoreApplication>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/peers/agents/DevelopmentAgents.h"
#include "tests/peers/app/LumoraProcess.h"
#include "tests/peers/backend/BackendPeer.h"
#include "tests/peers/desktop/Desktop.h"
#include "tests/peers/desktop/Person.h"
#include "tests/peers/identity/IdentityPeer.h"
#include "tests/peers/modelstore/ModelStorePeer.h"
#include "tests/peers/voiceagent/VoiceAgentPeer.h"
#include "tests/peers/xserver/TestDesktop.h"

namespace lumora::journeys {

using peers::Person;
using Element = peers::AccessibilityReader::Element;
using Window = peers::TestDesktop::TopLevel;

// What the app shows, as a person reads it.
namespace shown {
inline constexpr auto onboardingTitle = "Welcome to Lumora";
inline constexpr auto ageCheck = "I confirm that I am 18 years or older";
inline constexpr auto apple = "Sign in with Apple";
inline constexpr auto google = "Sign in with Google";
inline constexpr auto hotkeyTest = "Let me hear you";
inline constexpr auto scriptedReply =
    "Hi, I heard you! That's all it takes: hold Right Ctrl, say what's on your mind, then let go, and I'll answer.";
inline constexpr auto continueLabel = "Continue";
inline constexpr auto back = "Back";
}  // namespace shown

// The colour of a character's jumper where the light falls full on it
// (0xRRGGBB), and the roster's first character, whom a new user meets.
std::uint32_t figureTint(const std::string& characterId);
inline constexpr const char* firstCharacter = "asset-ivy";

// How often `part` occurs in `text` (a log's lines of one kind).
std::size_t occurrences(const std::string& text, const std::string& part);

// The local peers lumora is pointed at.
class JourneyPeers {
public:
    JourneyPeers();
    // The development build's overrides in the desktop's config folder point
    // lumora at these peers.
    void pointLumoraAt(peers::Desktop& desktop);

    peers::BackendPeer backend;
    // The account and character-controller agents on the backend's port, as
    // `scripts/run`'s backend serves them, so that the app's agent channels stay up.
    peers::DevelopmentAgents agents{backend};
    peers::VoiceAgentPeer agent{agentOptions()};
    peers::ModelStorePeer models{{LUMORA_MODEL_STORE_ROOT, {}}};
    peers::IdentityPeer identity{{0, LUMORA_GOOGLE_CLIENT_ID, LUMORA_GOOGLE_CLIENT_SECRET}};

private:
    static peers::VoiceAgentPeer::Options agentOptions();
};

// The viewable top-level client window of lumora (pid `app`, of `run`) that
// `matches`, once there (none when the bound passes or `run` ends).
std::optional<Window> windowOf(peers::Desktop& desktop, pid_t app, peers::LumoraProcess& run,
                               const std::function<bool(const Window&)>& matches,
                               std::chrono::milliseconds bound = std::chrono::seconds(30));
// What the screen shows where the window lies.
std::vector<std::uint32_t> shownIn(peers::Desktop& desktop, const Window& window);
// How many of the window's pixels are the first character's figure's.
std::size_t figurePixels(peers::Desktop& desktop, const Window& window);
// A point of the character's figure near its middle, in root coordinates:
// the body's pixel closest to the middle of all its pixels (which may fall
// between the limbs); none while fewer than a hundred pixels show.
std::optional<std::pair<int, int>> figureCentre(peers::Desktop& desktop, const Window& window,
                                                const std::string& characterId = firstCharacter);
// The talk key held for a second while a recorded phrase plays into the microphone.
bool holdTalkKey(peers::Desktop& desktop, Person& person);

// The first run of lumora (`run`, started on the desktop with its own
// peers) as a person goes through it: the age check, the web sign-in through
// the browser, the talk key held while the microphone says a phrase, and
// Continue once the character has replied; clicks wait until nothing covers
// their target (a panel of the window may still be fading away).
struct Onboarded {
    std::optional<Window> character;  // the character window, its figure drawn
    bool continueUnderCharacter = false;  // Continue lay under the character window when clicked
    std::string failure;  // what went wrong, when `character` is none
};
Onboarded throughOnboarding(peers::Desktop& desktop, peers::LumoraProcess& run, Person& person);

class Journey : public ::testing::Test, protected JourneyPeers {
protected:
    static void SetUpTestSuite();
    static void TearDownTestSuite();
    void SetUp() override;
    void TearDown() override;
    // The desktop this journey runs on (the compositing manager off, the tray panel).
    virtual peers::Desktop::Options desktopOptions() const { return {}; }
    // Whether lumora is pointed at this fixture's peers; a journey through
    // the run script meets the script's own on the development ports.
    virtual bool withOwnPeers() const { return true; }

    // lumora started on the desktop as its desktop entry starts it (the built
    // one unless the desktop has an installed one), and the person at it.
    void start();
    // scripts/run started on the desktop as a person starts it from a
    // fresh clone (it starts the local peers on the development ports and
    // then lumora), once its lumora runs (bounded); false when it does not.
    bool startTheRunScript();
    // SIGTERM, as the session's end sends it; its exit status.
    std::optional<int> stop();

    // The run's window titled `title` once it shows (bounded), else none.
    std::optional<Window> windowTitled(const std::string& title, std::chrono::milliseconds bound = std::chrono::seconds(60));
    // The run's window that `matches` once it shows (bounded), else none.
    std::optional<Window> windowWhere(const std::function<bool(const Window&)>& matches,
                                      std::chrono::milliseconds bound = std::chrono::seconds(30));
    // The run's viewable windows now.
    std::vector<Window> windows();
    bool shows(std::uint32_t window);
    // Every window on the screen, for a failure's message.
    std::string windowList();
    // The first showing element whose name or text is `text` (bounded).
    std::optional<Element> reads(const std::string& text, std::chrono::milliseconds bound = std::chrono::seconds(20));

    // The sign-in step: the age check, then `button`; the browser goes
    // through the backend's start page (or the identity provider) and the
    // link comes back to this copy.
    void signInWith(const std::string& button);
    // A talk turn as a person takes it: the talk key (`key`) held while the
    // microphone says `words`, again (up to three holds) until the app
    // `answered` (bounded after each hold); the sink's recording meanwhile in
    // `heard`. Whether it answered.
    bool talk(const std::string& words, const std::function<bool()>& answered, const std::filesystem::path& heard,
              Person::Key key = Person::Key::rightControl);
    // The same with the talk key held as `hold` holds it (true: down,
    // false: up), as the desktop's own shortcuts deliver it.
    bool talk(const std::string& words, const std::function<bool()>& answered, const std::filesystem::path& heard,
              const std::function<void(bool down)>& hold);
    // The onboarding's hotkey test: a talk turn whose scripted reply shows in
    // full; the reply's element.
    std::optional<Element> passTheHotkeyTest(const std::string& words, const std::filesystem::path& heard);
    // The character window (the figure drawn in the first character's
    // colour) once it shows, bounded.
    std::optional<Window> character(std::chrono::milliseconds bound = std::chrono::seconds(60));
    // How many of the window's pixels are the figure's.
    std::size_t figurePixels(const Window& window) { return journeys::figurePixels(*desktop, window); }
    // Where the figure is on the screen: its middle (x) and the top of its head (y).
    std::optional<std::pair<int, int>> figureMiddleAndTop(const Window& character);
    // A point on the figure's chest where its window takes the pointer
    // (the pointer left there), once it does (bounded); none without one.
    std::optional<std::pair<int, int>> figureChest(const Window& character);
    // Quit as a person does: a right click on the figure opens the side
    // menu, whose Quit button is clicked.
    void quitFromTheSideMenu(const Window& character);
    // The side menu as a person opens it, a right click on the figure: its
    // Quit button once the menu shows (bounded); none, and why, else.
    std::optional<Element> sideMenuOf(const Window& character, std::string& why);
    // The pill over the character's head: a small window of the app across
    // the figure's middle, above its head, drawn in more than two colours
    // and not covered (bounded).
    std::optional<Window> headPill(const Window& character, std::chrono::milliseconds bound = std::chrono::seconds(20));

    // The whole screen's pixels now, row by row.
    std::vector<std::uint32_t> screen();
    // How many pixels over the element (and a few around it, where a ring
    // may lie) differ plainly between two grabs of the screen (a channel
    // by more than 48 of 255: a background's slow drift does not count).
    std::size_t changedAround(const Element& element, const std::vector<std::uint32_t>& before,
                              const std::vector<std::uint32_t>& after);

    // The app's windows the taskbar lists as a person switches between them:
    // the window manager's clients not marked to skip the taskbar, and of
    // no type the desktop's panel leaves out (dock, desktop, toolbar, menu,
    // splash: tint2 lists a utility, dialog, popup, tooltip or notification).
    std::vector<std::uint32_t> taskbarEntries();

    std::size_t requestsTo(const std::string& path) const;
    // The backend's requests that carried a session.
    std::size_t authenticatedRequests() const;
    // How many secrets the desktop's keyring holds (the Secret Service's
    // answer to a search for everything); none without an answer.
    std::optional<std::size_t> secretsStored();
    // Log and windows, for a failure's message.
    std::string why();

    static inline QCoreApplication* application_ = nullptr;
    std::unique_ptr<peers::Desktop> desktop;
    // The journey's point of view: lumora's process, or the run script's.
    std::unique_ptr<peers::LumoraProcess> run;
    // lumora's own pid.
    pid_t app = -1;
    std::unique_ptr<Person> person;
};

}  // namespace lumora::journeys
