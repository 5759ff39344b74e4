/*
 * Drives a running lumora as a person would, by pointer, keys and microphone on a test desktop,
 * and waits for what its windows, log or sound then show. `SetUp()` makes the desktop and points
 * lumora at the peers; `start()` or `startTheRunScript()` then sets `run`, `app` and `person`
 * together, and steps such as `reads()` and `talk()` need these in place. Windows are looked up by
 * the process id they declare, and the character is found by counting pixels of its exact tint.
 * Waits are bounded, and failures come back as empty results, as text or as test failures, with
 * `why()` gathering the state to print.
 */
#include "tests/journeys/Journey.h"

#include <signal.h>

#include <QColor>
#include <QDBusArgument>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusMetaType>
#include <QDBusObjectPath>
#include <QHash>
#include <QString>

#include <algorithm>
#include <cstdio>
#include <cstdlib>

#include <nlohmann/json.hpp>

#include "Core/Config/AppConfigOverrideStore.h"
#include "UserDefaults/UserDefaults.h"
#include "tests/peers/figure/FigureColours.h"
#include "tests/peers/pipewire/PipeWirePeer.h"

namespace lumora::journeys {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using peers::waitUntil;

namespace journey {

// The hotkey step's log line for each hold of the talk key it heard.
constexpr auto heardHold = "hotkey hold of";

}  // namespace journey

// Grabbed pixels are compared with this value for exact equality, so a shaded or blended pixel of
// the figure is not counted as the figure's.
std::uint32_t figureTint(const std::string& characterId) { return peers::figureJumper(characterId); }

// Counts without overlap, as the search resumes after the whole of each match: "aa" is found twice
// in "aaaa". `part` must hold at least one character, since the search moves on by its length.
std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

// The backend's answer carries the agent's address, so it can only be set once both peers exist.
// The token is the one `agentOptions()` gives the agent; change the two together.
JourneyPeers::JourneyPeers() {
    backend.setVoiceSessionAnswer(
        nlohmann::json{{"wsUrl", agent.url()}, {"token", "voice-token"}, {"sessionId", "voice-session-1"}}.dump());
}

// The conversation is set before its speech, because the speech is reached through it.
peers::VoiceAgentPeer::Options JourneyPeers::agentOptions() {
    peers::VoiceAgentPeer::Options options;
    options.token = "voice-token";
    options.conversation = peers::VoiceAgentPeer::Conversation{};
    options.conversation->speech = peers::VoiceAgentPeer::speechFromFile(LUMORA_VOICEAGENT_REPLY_SPEECH);
    return options;
}

// `SetUp()` calls this before a test can start lumora, so the overrides are already saved under
// the desktop's own home when the program comes up.
void JourneyPeers::pointLumoraAt(peers::Desktop& desktop) {
    auto defaults = platform::makeFileUserDefaults("lumora", desktop.home() / "config" / "lumora");
    core::saveOverrides({{"API_URL", backend.baseURL()},
                         {"LMInferenceModelsBaseURL", models.baseURL()},
                         {"GOOGLE_AUTHORIZATION_URL", identity.authorizationURL()},
                         {"GOOGLE_TOKEN_URL", identity.tokenURL()}},
                        *defaults);
}

// Waits for a viewable window that declares `app` as its process and satisfies `matches`. A window
// that declares no process is never taken. The scan does not stop at the first match, so with
// several the last one listed is returned; make `matches` narrow enough where that matters.
std::optional<Window> windowOf(peers::Desktop& desktop, pid_t app, peers::LumoraProcess& run,
                               const std::function<bool(const Window&)>& matches, std::chrono::milliseconds bound) {
    std::optional<Window> found;
    waitUntil([&] {
        for (const auto& window : desktop.x().clientWindows()) {
            if (window.viewable && window.declaredPid == static_cast<std::uint32_t>(app) && matches(window)) found = window;
        }
        // A process that has ended opens no more windows, so the wait stops early instead of
        // running out its bound.
        return found.has_value() || !run.running();
    }, bound);
    return found;
}

// The pixels come row by row, so index i lies at column i % width and row i / width; the figure
// searches rely on this.
std::vector<std::uint32_t> shownIn(peers::Desktop& desktop, const Window& window) {
    return desktop.x().grabWindow(window.id, window.width, window.height);
}

// Looks for the first character's tint only. Callers take 500 such pixels or more as a figure that
// is really drawn.
std::size_t figurePixels(peers::Desktop& desktop, const Window& window) {
    const auto pixels = shownIn(desktop, window);
    return static_cast<std::size_t>(std::count(pixels.begin(), pixels.end(), figureTint(firstCharacter)));
}

// The phrase starts playing before the key goes down, so the hold has sound in it from its start.
// If the player does not start, the key is never pressed and nothing needs releasing.
bool holdTalkKey(peers::Desktop& desktop, Person& person) {
    const pid_t player = desktop.sound().playIntoMicrophone(LUMORA_PHRASE);
    if (player <= 0) return false;
    person.press(Person::Key::rightControl);
    // `waitUntil` serves as a pause here: the condition turns true after one second, well inside
    // the two-second bound, so the key is held for about a second.
    const auto up = std::chrono::steady_clock::now() + 1s;
    waitUntil([&] { return std::chrono::steady_clock::now() >= up; }, 2s);
    person.release(Person::Key::rightControl);
    desktop.sound().stop(player);
    return true;
}

// The mean of the tinted pixels may fall in a gap, between an arm and the body for instance, so
// the result is the tinted pixel nearest to that mean, in screen coordinates. In a window 592
// wide, index 1200 is column 16 of row 2; with the window at (100, 50) that is the point (116,
// 52).
std::optional<std::pair<int, int>> figureCentre(peers::Desktop& desktop, const Window& window, const std::string& characterId) {
    const auto pixels = shownIn(desktop, window);
    const auto tint = figureTint(characterId);
    const auto width = static_cast<std::size_t>(window.width);
    long long x = 0, y = 0, count = 0;
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        if (pixels[i] != tint) continue;
        x += static_cast<long long>(i % width);
        y += static_cast<long long>(i / width);
        ++count;
    }
    const auto at = desktop.x().rootPosition(window.id);
    // Fewer than 100 tinted pixels are not taken for a figure. The test also keeps the division
    // below from dividing by zero.
    if (count < 100 || !at) return std::nullopt;
    const long long mx = x / count, my = y / count;
    std::optional<std::pair<int, int>> best;
    long long bestDistance = 0;
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        if (pixels[i] != tint) continue;
        const long long dx = static_cast<long long>(i % width) - mx, dy = static_cast<long long>(i / width) - my;
        // On equal distances the earlier pixel stays, so the same picture gives the same point.
        if (best && dx * dx + dy * dy >= bestDistance) continue;
        bestDistance = dx * dx + dy * dy;
        best = std::pair<int, int>{at->first + static_cast<int>(i % width), at->second + static_cast<int>(i / width)};
    }
    return best;
}

// Goes through the age check, the sign-in, the hotkey step and Continue in that order, then looks
// for the character. A step that cannot be done returns at once with an empty `character` and the
// reason in `failure`, so callers test `character` first.
Onboarded throughOnboarding(peers::Desktop& desktop, peers::LumoraProcess& run, Person& person) {
    Onboarded result;
    const auto ofRun = [&](const std::function<bool(const Window&)>& matches) { return windowOf(desktop, run.pid(), run, matches); };
    const auto onboarding = ofRun([&](const Window& w) { return desktop.x().title(w.id) == shown::onboardingTitle; });
    if (!onboarding) return {std::nullopt, false, "no onboarding window\n" + run.standardError()};
    // As a person does: once nothing covers it (a panel of the window may still be fading away).
    const auto clickWhenShown = [&](const char* role, const char* name) {
        // One click at once, then up to twenty more, each after a pause of 250 ms. The last
        // click's result is returned, so a failure message tells of the last refusal.
        auto clicked = person.click(role, name);
        for (int attempt = 0; attempt < 20 && !clicked; ++attempt) {
            const auto next = std::chrono::steady_clock::now() + 250ms;
            waitUntil([&] { return std::chrono::steady_clock::now() >= next; }, 1s);
            clicked = person.click(role, name);
        }
        return clicked;
    };
    if (auto clicked = clickWhenShown("check box", shown::ageCheck); !clicked) return {std::nullopt, false, clicked.message()};
    if (auto clicked = clickWhenShown("push button", shown::apple); !clicked) return {std::nullopt, false, clicked.message()};
    // The hotkey step takes a hold once it has its key: hold until it says it heard one.
    for (int attempt = 0; attempt < 5; ++attempt) {
        // Counted before the hold, so that lines from earlier holds are not taken for this one.
        // Five holds without a confirmed one do not end the run here: the steps below decide
        // whether the onboarding went through.
        const auto before = occurrences(run.standardError(), journey::heardHold);
        if (!holdTalkKey(desktop, person)) return {std::nullopt, false, "the phrase does not play"};
        const auto& log = run.standardError();
        if (waitUntil([&] { return occurrences(run.standardError(), journey::heardHold) > before; }, 5s) &&
            log.find(": confirmed", log.rfind(journey::heardHold)) != std::string::npos) {
            break;
        }
    }
    // The character window's size, in the screen's pixels.
    const int characterWidth = 592 * desktop.scale(), characterHeight = 700 * desktop.scale();
    // The onboarding window is left out by its id and the character's is known by its size alone,
    // 1184 x 1400 at scale 2. It may be missing here without failing the step: it is only used to
    // tell whether Continue lies under it.
    const auto character =
        ofRun([&](const Window& w) { return w.id != onboarding->id && w.width == characterWidth && w.height == characterHeight; });
    desktop.screenshot("hotkey-step");
    // A window counts as closed when it has left the client list and also when it is still listed
    // but no longer viewable.
    const auto stillOpen = [&] {
        for (const auto& window : desktop.x().clientWindows()) {
            if (window.id == onboarding->id) return window.viewable;
        }
        return false;
    };
    // Continue takes the click once the character has replied; until then it does nothing.
    bool closed = false;
    // Each turn looks the button up again, clicks it and gives the window three seconds to close,
    // for ten clicks at most.
    for (int attempt = 0; attempt < 10 && !closed; ++attempt) {
        const auto button = person.waitFor("push button", shown::continueLabel);
        if (!button) return {std::nullopt, false, "no Continue\n" + person.describe()};
        // Recorded on the first turn only, and only across the screen: with the character at x 100
        // and 592 wide, a button whose middle lies from 100 to 691 counts as under it.
        if (const auto at = character ? desktop.x().rootPosition(character->id) : std::nullopt; attempt == 0 && at) {
            const int middle = button->x + button->width / 2;
            result.continueUnderCharacter = middle >= at->first && middle < at->first + character->width;
        }
        // The talking figure may sweep over the button for a moment: click once it has moved on.
        auto clicked = clickWhenShown("push button", shown::continueLabel);
        if (!clicked) return {std::nullopt, result.continueUnderCharacter, clicked.message()};
        closed = waitUntil([&] { return !stillOpen(); }, 3s);
    }
    if (!closed) return {std::nullopt, result.continueUnderCharacter, "Continue did not finish the onboarding\n" + run.standardError()};
    // Looked up afresh, now with the figure drawn in it. The size is compared first, so only
    // windows of the right size have their pixels grabbed.
    result.character = ofRun([&](const Window& w) {
        return w.width == characterWidth && w.height == characterHeight && figurePixels(desktop, w) >= 500;
    });
    if (!result.character) result.failure = "no figure in the character window\n" + run.standardError();
    return result;
}

// Qt keeps referring to `argc` and `argv` after the constructor returns, so they are static and
// outlive the application. One application serves the whole suite.
void Journey::SetUpTestSuite() {
    static int argc = 1;
    static char name[] = "journeys";
    static char* argv[] = {name, nullptr};
    application_ = new QCoreApplication(argc, argv);
}

// Cleared after the delete, so no dangling pointer stays in the static member.
void Journey::TearDownTestSuite() {
    delete application_;
    application_ = nullptr;
}

// A desktop that cannot be made becomes a fatal failure: the test body is skipped, while
// `TearDown()` still runs.
void Journey::SetUp() {
    try {
        // `desktopOptions()` can be overridden, which is how a derived fixture picks another
        // desktop, such as one with an installed prefix.
        desktop = std::make_unique<peers::Desktop>(desktopOptions());
    } catch (const std::exception& error) {
        FAIL() << "no desktop: " << error.what();
    }
    // The development build's overrides point it at this journey's peers.
    if (withOwnPeers()) pointLumoraAt(*desktop);
}

// `run` is tested before the desktop is touched, because after a failed `SetUp()` both are empty.
// The screenshot comes before `stop()`, while the windows are still there.
void Journey::TearDown() {
    if (run && run->running()) {
        desktop->screenshot("at-the-end");
        // The run script stops its peers only when its lumora ends.
        stop();
    }
    // `person` was made for the process in `run`, so it goes first.
    person.reset();
    run.reset();
}

// The new process is created before the assignment lets go of the old one, so a test that restarts
// lumora calls `stop()` first if the two must not run side by side.
void Journey::start() {
    person.reset();
    run = std::make_unique<peers::LumoraProcess>(desktop->scratch(), std::vector<std::string>{}, desktop->environment(),
                                                 std::nullopt, desktop->lumoraProgram());
    // Here the process started is lumora itself; under the run script `app` is a child of `run`.
    app = run->pid();
    person = std::make_unique<Person>(*desktop, app);
}

// Returns true once the script has a child process named lumora. On false `run` is kept, so
// `why()` can still print what the script said, but `person` is empty and the steps that need it
// must not be used.
bool Journey::startTheRunScript() {
    // A script left running would leave its peers on the ports: it ends with its lumora.
    stop();
    person.reset();
    auto environment = desktop->environment();
    environment["CMAKE_BUILD_PARALLEL_LEVEL"] = "2";
    run = std::make_unique<peers::LumoraProcess>(desktop->scratch(), std::vector<std::string>{}, environment, std::nullopt,
                                                 fs::path(LUMORA_SOURCE_TREE) / "scripts/run");
    // Until the child is found there is no lumora to signal, and `stop()` then falls back to the
    // script itself.
    app = -1;
    // Up to three minutes, since the script may have to build first; it ends early if the script
    // does.
    waitUntil([&] {
        const auto found = peers::childrenNamed(run->pid(), "lumora");
        if (!found.empty()) app = found.front();
        return app > 0 || !run->running();
    }, 180s);
    if (app <= 0) return false;
    person = std::make_unique<Person>(*desktop, app);
    return true;
}

// Asks lumora to end and waits up to 30 seconds for the process in `run`, which may be the script
// around it. Nothing is returned if nothing was started. `run` stays set, so its log can be read
// afterwards. The test of `app` matters: `kill` with -1 would signal every process the user may
// signal.
std::optional<int> Journey::stop() {
    if (!run) return std::nullopt;
    // The script ends with its lumora.
    if (run->running()) ::kill(app > 0 ? app : run->pid(), SIGTERM);
    return run->exitStatus(30s);
}

// A look at this moment, without waiting: viewable windows of `app` only, and none before a start.
std::vector<Window> Journey::windows() {
    std::vector<Window> found;
    if (!run) return found;
    for (const auto& window : desktop->x().clientWindows()) {
        if (window.viewable && window.declaredPid == static_cast<std::uint32_t>(app)) found.push_back(window);
    }
    return found;
}

bool Journey::shows(std::uint32_t id) {
    const auto all = windows();
    return std::any_of(all.begin(), all.end(), [&](const Window& window) { return window.id == id; });
}

// Empty at once if nothing was started, since the wait needs a process to watch.
std::optional<Window> Journey::windowWhere(const std::function<bool(const Window&)>& matches, std::chrono::milliseconds bound) {
    if (!run) return std::nullopt;
    return windowOf(*desktop, app, *run, matches, bound);
}

// The whole title must match; a window without a title matches none.
std::optional<Window> Journey::windowTitled(const std::string& title, std::chrono::milliseconds bound) {
    return windowWhere([&](const Window& window) { return desktop->x().title(window.id) == title; }, bound);
}

// For failure messages, so unlike `windows()` it lists every client window, hidden ones and those
// of other processes too. A window that declares no process shows pid -1, and one whose place is
// unknown shows +0+0. A line is cut at 255 characters.
std::string Journey::windowList() {
    std::string list;
    auto& x = desktop->x();
    for (const auto& window : x.clientWindows()) {
        const auto place = x.rootPosition(window.id).value_or(std::pair{0, 0});
        char line[256];
        std::snprintf(line, sizeof line, "window 0x%x pid %d %s %dx%d+%d+%d '%s'\n", window.id,
                      window.declaredPid ? static_cast<int>(*window.declaredPid) : -1,
                      window.viewable ? "shown" : "hidden", window.width, window.height, place.first, place.second,
                      x.title(window.id).value_or("").c_str());
        list += line;
    }
    return list;
}

// Needs only the desktop; `person` and `run` are added when they exist, so it can also explain a
// start that failed.
std::string Journey::why() {
    std::string text = windowList();
    if (person) text += person->describe();
    if (run) text += run->standardError();
    return text;
}

// The name or the text must equal `text` in full; a longer text that contains it does not match.
std::optional<Element> Journey::reads(const std::string& text, std::chrono::milliseconds bound) {
    return person->waitFor([&](const Element& element) { return element.name == text || element.text == text; }, bound);
}

// A failed assertion here ends this function but not its caller, which has to check for a fatal
// failure if it must not go on.
void Journey::signInWith(const std::string& button) {
    ASSERT_TRUE(person->click("check box", shown::ageCheck)) << why();
    ASSERT_TRUE(person->click("push button", button)) << why();
}

// Passes the key on as a hold: true presses it, false releases it.
bool Journey::talk(const std::string& words, const std::function<bool()>& answered, const fs::path& heard, Person::Key key) {
    return talk(words, answered, heard, [&](bool down) { down ? person->press(key) : person->release(key); });
}

// Speaks `words` while the talk control is held, up to three times, until `answered` turns true.
// The result tells only whether that happened; the sound of the reply is left in `heard` for the
// caller to measure.
bool Journey::talk(const std::string& words, const std::function<bool()>& answered, const fs::path& heard,
                   const std::function<void(bool down)>& hold) {
    // Recording starts before the first word is spoken, so the beginning of a quick reply is not
    // lost.
    const pid_t recorder = desktop->recordSink(heard);
    EXPECT_GT(recorder, 0) << "the sink's monitor is not recorded";
    bool replied = false;
    for (int turn = 1; turn <= 3 && !replied; ++turn) {
        const pid_t player = desktop->speak(words);
        EXPECT_GT(player, 0) << "the microphone does not speak";
        // Leaves the loop instead of returning, so the recorder below is still stopped.
        if (player <= 0) break;
        hold(true);
        desktop->screenshot("holding-the-talk-key-" + std::to_string(turn));
        // Held while the words are said: the player ends with them.
        waitUntil([&] { return peers::processHasEnded(player); }, 15s);
        hold(false);
        desktop->sound().stop(player);
        // The 30 seconds count from the release of the key. A turn without an answer is spoken
        // again from the start.
        replied = waitUntil(answered, 30s);
    }
    if (replied) desktop->screenshot("reply");
    // What the reply said, heard at the sink, once it has had time to play.
    waitUntil([&] { return testing::PipeWirePeer::levelsOf(heard.string()).loudSamples > 48000; }, 10s);
    // Stopped last, after a wait for enough loud samples, so the file takes in the reply. Running
    // out of that wait does not change the result.
    if (recorder > 0) desktop->sound().stop(recorder);
    return replied;
}

// `reply` is filled by the condition itself, and the value of its last look is returned: the
// element once it shows, empty after three turns without it. Each look lasts at most 250 ms, which
// leaves the bound to `talk()`.
std::optional<Element> Journey::passTheHotkeyTest(const std::string& words, const fs::path& heard) {
    std::optional<Element> reply;
    // The reply types itself out.
    talk(words, [&] { return (reply = reads(shown::scriptedReply, 250ms)).has_value(); }, heard);
    return reply;
}

// Goes by the figure's pixels alone, not by the window's size, so each look grabs the app's
// viewable windows.
std::optional<Window> Journey::character(std::chrono::milliseconds bound) {
    return windowWhere([&](const Window& window) { return figurePixels(window) >= 500; }, bound);
}

// The mean column of the tinted pixels and their topmost row, in screen coordinates. With the
// window at (100, 50), a mean column of 296 and a top row of 120 this gives (396, 170). The point
// need not lie on the figure, so it serves for measuring and not for clicking.
std::optional<std::pair<int, int>> Journey::figureMiddleAndTop(const Window& character) {
    auto& x = desktop->x();
    const auto characterAt = x.rootPosition(character.id);
    if (!characterAt) return std::nullopt;
    const auto pixels = x.grabWindow(character.id, character.width, character.height);
    const auto tint = figureTint(firstCharacter);
    long long sumX = 0, count = 0;
    int top = character.height;
    for (std::size_t i = 0; i < pixels.size(); ++i) {
        if (pixels[i] != tint) continue;
        sumX += static_cast<long long>(i % static_cast<std::size_t>(character.width));
        top = std::min(top, static_cast<int>(i / static_cast<std::size_t>(character.width)));
        ++count;
    }
    if (count == 0) return std::nullopt;
    return std::pair{characterAt->first + static_cast<int>(sumX / count), characterAt->second + top};
}

// Finds a point on the body that can be clicked and leaves the pointer there. It is empty when no
// figure is drawn or when the window does not take the pointer within ten seconds.
std::optional<std::pair<int, int>> Journey::figureChest(const Window& character) {
    // The figure's chest, a little below its head.
    const auto figure = figureMiddleAndTop(character);
    if (!figure) return std::nullopt;
    const int scale = desktop->scale();
    int x = figure->first, y = figure->second + 100 * scale;
    auto& screen = desktop->x();
    // The window takes the pointer only over the figure's own pixels (a gap
    // between its arm and its body lets it through): the figure's pixel
    // nearest that point, as a person aims at the body — well inside it, so
    // the figure's idle sway does not take the point off its edge before the
    // click (any figure pixel where none lies that deep).
    if (const auto at = screen.rootPosition(character.id)) {
        const auto pixels = screen.grabWindow(character.id, character.width, character.height);
        const auto tint = figureTint(firstCharacter);
        const int width = character.width, height = character.height;
        const auto figureAt = [&](int px, int py) {
            return px >= 0 && py >= 0 && px < width && py < height &&
                   pixels[static_cast<std::size_t>(py) * static_cast<std::size_t>(width) + static_cast<std::size_t>(px)] == tint;
        };
        // A pixel is deep when the four pixels this far left, right, above and below it have the
        // tint too. At scale 1, (200, 300) needs (194, 300), (206, 300), (200, 294) and (200,
        // 306). `figureAt` answers false outside the window, so pixels near its edge are never
        // read out of range.
        const int depth = 6 * scale;
        // -1 stands for none found yet; real distances are squares and start at 0.
        long long best = -1, bestDeep = -1;
        int nearX = x, nearY = y, deepX = x, deepY = y;
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            if (pixels[i] != tint) continue;
            const int lx = static_cast<int>(i % static_cast<std::size_t>(width));
            const int ly = static_cast<int>(i / static_cast<std::size_t>(width));
            const int px = at->first + lx, py = at->second + ly;
            const long long distance = 1LL * (px - x) * (px - x) + 1LL * (py - y) * (py - y);
            if (best < 0 || distance < best) best = distance, nearX = px, nearY = py;
            if ((bestDeep < 0 || distance < bestDeep) && figureAt(lx - depth, ly) && figureAt(lx + depth, ly) &&
                figureAt(lx, ly - depth) && figureAt(lx, ly + depth)) {
                bestDeep = distance, deepX = px, deepY = py;
            }
        }
        // A deep pixel wins even when a shallow one lies nearer. With no tinted pixel in this
        // second grab, the first aim stays.
        if (bestDeep >= 0) x = deepX, y = deepY;
        else if (best >= 0) x = nearX, y = nearY;
    }
    screen.movePointer(x, y);
    const bool takes = waitUntil([&] {
        // A pointer that rests sends no motion, so each look moves it one pixel and back.
        // Top-level windows are compared because a window manager may put the client inside a
        // frame.
        screen.movePointer(x, y + 1);
        screen.movePointer(x, y);
        return screen.topLevelUnderPointer() == screen.topLevelOf(character.id);
    }, 10s);
    if (!takes) return std::nullopt;
    return std::pair{x, y};
}

// Clicks the figure and waits for the menu's Quit, three times at most. `refused` is worth reading
// only when the result is empty; it holds the last refusal, and stays as it was if the clicks went
// through but no menu came.
std::optional<Element> Journey::sideMenuOf(const Window& character, std::string& refused) {
    std::optional<Element> quit;
    for (int attempt = 0; attempt < 3 && !quit; ++attempt) {
        // Aimed anew each time: the figure moves, and a click refused where it just left is aimed again.
        const auto chest = figureChest(character);
        if (!chest) {
            refused = "no figure that takes the pointer";
            continue;
        }
        if (const auto clicked = person->clickAt(character.id, chest->first, chest->second, "the figure", 3); !clicked) {
            refused = clicked.message();
            continue;
        }
        // Clicked: the menu comes (slowly on a busy machine); another click would close it again.
        quit = person->waitFor("push button", "Quit", 10s);
    }
    return quit;
}

// Returns once Quit is clicked, when the process may still be running. As its assertions end only
// this function, callers check for a fatal failure.
void Journey::quitFromTheSideMenu(const Window& character) {
    std::string refused;
    const auto quit = sideMenuOf(character, refused);
    ASSERT_TRUE(quit) << "no side menu with Quit (" << refused << ")\n" << why();
    desktop->screenshot("side-menu");
    ASSERT_TRUE(person->click(*quit)) << why();
}

// Finds a small window above the figure's head. With the middle at 396 and the head at 170, a
// window at (300, 120) of 200 x 40 fits: it spans 300 to 500 and ends at 160. The figure is
// measured again at each look, because it moves.
std::optional<Window> Journey::headPill(const Window& character, std::chrono::milliseconds bound) {
    auto& x = desktop->x();
    std::optional<Window> found;
    waitUntil([&] {
        // The figure's middle and the top of its head.
        const auto figure = figureMiddleAndTop(character);
        if (!figure) return false;
        const auto [middle, head] = *figure;
        for (const auto& window : windows()) {
            const auto at = x.rootPosition(window.id);
            const int scale = desktop->scale();
            if (window.id == character.id || !at || window.width > 400 * scale || window.height > 80 * scale) continue;
            if (at->first > middle || at->first + window.width < middle || at->second + window.height > head) continue;
            const auto drawn = x.grabWindow(window.id, window.width, window.height);
            std::vector<std::uint32_t> colours(drawn.begin(), drawn.end());
            std::sort(colours.begin(), colours.end());
            // Sorted first, since `unique` only drops equal neighbours; what remains is the number
            // of distinct colours. One or two are taken for a window with nothing drawn in it yet.
            if (std::unique(colours.begin(), colours.end()) - colours.begin() > 2) found = window;
        }
        return found.has_value();
    }, bound);
    return found;
}

// The whole root window, row by row at the desktop's width, which is the layout `changedAround()`
// expects of both its pictures.
std::vector<std::uint32_t> Journey::screen() {
    return desktop->x().grabWindow(desktop->x().root(), desktop->width(), desktop->height());
}

// Counts pixels in the element's box, widened by 4 and clipped to the screen, in which a colour
// channel changed by more than 48. From 0x202020 to 0x502020 is exactly 48 and not counted;
// 0x512020 is. Small shifts of shade are left out this way.
std::size_t Journey::changedAround(const Element& element, const std::vector<std::uint32_t>& before,
                                   const std::vector<std::uint32_t>& after) {
    std::size_t changed = 0;
    const int margin = 4;
    for (int y = std::max(0, element.y - margin); y < std::min(desktop->height(), element.y + element.height + margin); ++y) {
        for (int x = std::max(0, element.x - margin); x < std::min(desktop->width(), element.x + element.width + margin); ++x) {
            const auto at = static_cast<std::size_t>(y) * static_cast<std::size_t>(desktop->width()) + static_cast<std::size_t>(x);
            // A picture shorter than the screen is compared only as far as it reaches.
            if (at >= before.size() || at >= after.size()) continue;
            int most = 0;
            for (const int shift : {0, 8, 16}) {
                const int a = static_cast<int>((before[at] >> shift) & 0xff), b = static_cast<int>((after[at] >> shift) & 0xff);
                most = std::max(most, std::abs(a - b));
            }
            if (most > 48) ++changed;
        }
    }
    return changed;
}

// Works out which of the app's windows a taskbar would list, from the properties they set.
// Viewability is not asked, so a minimised window keeps its entry.
std::vector<std::uint32_t> Journey::taskbarEntries() {
    auto& x = desktop->x();
    const auto skip = x.atomNamed("_NET_WM_STATE_SKIP_TASKBAR");
    std::vector<std::uint32_t> leftOut;
    for (const char* type : {"DOCK", "DESKTOP", "TOOLBAR", "MENU", "SPLASH"}) {
        leftOut.push_back(x.atomNamed(std::string("_NET_WM_WINDOW_TYPE_") + type));
    }
    std::vector<std::uint32_t> entries;
    for (const auto window : x.property32(x.root(), "_NET_CLIENT_LIST")) {
        const auto described = x.describe(window);
        if (!described || described->declaredPid != static_cast<std::uint32_t>(app)) continue;
        const auto states = x.property32(window, "_NET_WM_STATE");
        if (std::find(states.begin(), states.end(), skip) != states.end()) continue;
        const auto types = x.property32(window, "_NET_WM_WINDOW_TYPE");
        // Only the first type is looked at, as a window lists its types in order of preference. A
        // window without a type counts as an ordinary one.
        if (!types.empty() && std::find(leftOut.begin(), leftOut.end(), types.front()) != leftOut.end()) continue;
        entries.push_back(window);
    }
    return entries;
}

// Counts the requests the backend has recorded so far; the path must match in full.
std::size_t Journey::requestsTo(const std::string& path) const {
    const auto requests = backend.requests();
    return static_cast<std::size_t>(
        std::count_if(requests.begin(), requests.end(), [&](const auto& request) { return request.path == path; }));
}

// Only the scheme is checked, not the token: a request counts when its Authorization header begins
// with "Bearer " and the space.
std::size_t Journey::authenticatedRequests() const {
    std::size_t count = 0;
    for (const auto& request : backend.requests()) {
        if (const auto authorization = request.header("Authorization"); authorization && authorization->starts_with("Bearer ")) {
            ++count;
        }
    }
    return count;
}

// Asks the desktop's secret service for its items. An empty result means no usable reply within
// five seconds, which differs from 0, a service that holds nothing.
std::optional<std::size_t> Journey::secretsStored() {
    const auto environment = desktop->environment();
    // The address comes from the desktop's environment, because Qt's own session bus would be that
    // of the test process.
    auto bus = QDBusConnection::connectToBus(QString::fromStdString(*environment.at("DBUS_SESSION_BUS_ADDRESS")),
                                             QStringLiteral("journey-secrets"));
    auto message = QDBusMessage::createMethodCall(QStringLiteral("org.freedesktop.secrets"),
                                                  QStringLiteral("/org/freedesktop/secrets"),
                                                  QStringLiteral("org.freedesktop.Secret.Service"),
                                                  QStringLiteral("SearchItems"));
    // Registered before the call, since QtDBus cannot send a map type it does not know.
    qDBusRegisterMetaType<QMap<QString, QString>>();
    // No attribute asked: every item.
    message << QVariant::fromValue(QMap<QString, QString>{});
    const auto reply = bus.call(message, QDBus::Block, 5000);
    std::optional<std::size_t> count;
    // The reply holds two lists, the unlocked items and the locked ones, and both are counted: two
    // unlocked and one locked give 3.
    if (reply.type() == QDBusMessage::ReplyMessage && reply.arguments().size() == 2) {
        count = 0;
        for (const auto& paths : reply.arguments()) {
            *count += static_cast<std::size_t>(qdbus_cast<QList<QDBusObjectPath>>(paths).size());
        }
    }
    // Frees the connection's name, so the next call connects anew.
    QDBusConnection::disconnectFromBus(QStringLiteral("journey-secrets"));
    return count;
}

}  // namespace lumora::journeys
