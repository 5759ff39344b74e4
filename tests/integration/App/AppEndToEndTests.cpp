// The built lumora as a person first meets it, as its own process: a
// person's desktop (tests/peers/desktop: a private X server with openbox and
// a tray panel, a session bus with a PipeWire daemon, a keyring and an
// accessibility bus, the browser peer), and the backend, voice-agent and
// model-store peers, reached through the developer overrides in the private
// defaults. The web sign-in runs through
// the desktop's browser (a stand-in that follows the backend's redirect)
// and back into the running copy through the callback scheme's handler.

#include <gtest/gtest.h>

#include <signal.h>

#include <QCoreApplication>
#include <QColor>
#include <QDir>
#include <QHash>
#include <QString>
#include <QImage>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "Core/Config/AppConfig.h"
#include "Core/Config/AppConfigOverrideStore.h"
#include "UserDefaults/UserDefaults.h"
#include "tests/peers/app/LumoraProcess.h"
#include "tests/peers/backend/BackendPeer.h"
#include "tests/peers/dbus/AccessibilityReader.h"
#include "tests/peers/desktop/Desktop.h"
#include "tests/peers/figure/FigureColours.h"
#include "tests/peers/modelstore/ModelStorePeer.h"
#include "tests/peers/pipewire/PipeWirePeer.h"
#include "tests/peers/voiceagent/VoiceAgentPeer.h"
#include "tests/peers/xserver/TestDesktop.h"
#include "tests/support/TemporaryFolder.h"

namespace lumora::app {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using peers::LumoraProcess;
using peers::waitUntil;

std::string environmentOf(pid_t pid) { return peers::readTextFile("/proc/" + std::to_string(pid) + "/environ"); }

// The sign-in step's age check and its web sign-in button, as a screen reader names them.
constexpr auto kAgeCheck = "I confirm that I am 18 years or older";
constexpr auto kWebSignIn = "Sign in with Apple";
// The talk key (right Ctrl) and Return.
constexpr std::uint8_t kRightControl = 105;
constexpr std::uint8_t kReturn = 36;

std::size_t occurrences(const std::string& text, const std::string& part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string::npos; at = text.find(part, at + part.size())) ++count;
    return count;
}

// The colour of a character's jumper where the light falls full on it.
std::uint32_t figureTint(const std::string& characterId) { return peers::figureJumper(characterId); }

class AppEndToEnd : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        static int argc = 1;
        static char name[] = "AppEndToEndTests";
        static char* argv[] = {name, nullptr};
        application_ = new QCoreApplication(argc, argv);
    }
    static void TearDownTestSuite() {
        delete application_;
        application_ = nullptr;
    }

    void SetUp() override {
        // A person's desktop: its session bus carries the sound daemons, the
        // keyring, the accessibility bus and lumora; its XDG folders name
        // the built lumora for the callback scheme and the browser peer for web pages.
        try {
            person_ = std::make_unique<peers::Desktop>();
        } catch (const std::exception& error) {
            FAIL() << "no desktop: " << error.what();
        }
        desktop_ = &person_->x();
        pipewire_ = &person_->sound();
        accessibility_ = &person_->accessibility();
        home = person_->home();
    }

    // The peers of this test, through the development build's overrides.
    void pointAtThePeers() {
        auto defaults = platform::makeFileUserDefaults("lumora", home / "config" / "lumora");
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

    // The client messages the agent got ("ptt.start", ...), in order.
    std::vector<std::string> sentToTheAgent() {
        std::vector<std::string> types;
        for (const auto& text : agent.socket().texts()) {
            const auto json = nlohmann::json::parse(text, nullptr, false);
            if (json.is_object() && json.value("type", "") != "ping") types.push_back(json.value("type", ""));
        }
        return types;
    }

    // Milliseconds of microphone audio the agent received.
    long long heardMs() const {
        long long ms = 0;
        for (const auto& frame : agent.audio()) {
            if (frame.sampleRate > 0 && frame.channels > 0) {
                ms += static_cast<long long>(frame.bytes.size() / 2 / frame.channels) * 1000 / frame.sampleRate;
            }
        }
        return ms;
    }

    std::size_t mouthPixels(const peers::TestDesktop::TopLevel& window) {
        const auto pixels = desktop_->grabWindow(window.id, window.width, window.height);
        return static_cast<std::size_t>(std::count_if(pixels.begin(), pixels.end(), [](std::uint32_t pixel) {
            return peers::showsMouthInside(pixel & 0xffffffu);
        }));
    }

    LumoraProcess::Environment session() const { return person_->environment(); }

    // The viewable top-level of `run` titled `title`, once it shows.
    std::optional<peers::TestDesktop::TopLevel> windowTitled(LumoraProcess& run, const std::string& title) {
        std::optional<peers::TestDesktop::TopLevel> shown;
        waitUntil([&] {
            for (const auto& window : desktop_->clientWindows()) {
                if (window.viewable && window.declaredPid == static_cast<std::uint32_t>(run.pid()) &&
                    desktop_->title(window.id) == title) {
                    shown = window;
                }
            }
            return shown.has_value() || !run.running();
        }, 40s);
        if (!shown) {
            for (const auto& window : desktop_->clientWindows()) {
                std::fprintf(stderr, "top-level %x pid %d viewable %d %dx%d '%s'\n", window.id,
                             window.declaredPid ? static_cast<int>(*window.declaredPid) : -1, window.viewable, window.width,
                             window.height, desktop_->title(window.id).value_or("").c_str());
            }
        }
        return shown;
    }

    std::vector<std::uint32_t> grab(const peers::TestDesktop::TopLevel& window, const std::string& shotName) {
        auto pixels = desktop_->grabWindow(window.id, window.width, window.height);
        if (const char* folder = std::getenv("APP_SHOT_OUTPUT"); folder && !pixels.empty()) {
            QImage shot(reinterpret_cast<const uchar*>(pixels.data()), window.width, window.height, QImage::Format_RGB32);
            QDir().mkpath(folder);
            shot.save(QString::fromLocal8Bit(folder) + "/" + QString::fromStdString(shotName) + ".png");
        }
        return pixels;
    }

    // Whether the sign-in step's white web sign-in button (`button`, on the
    // screen) is gone, and stays gone (not only dimmed while a sign-in runs)
    // for 25 grabs in a row.
    bool signInStepGoes(const peers::TestDesktop::TopLevel& window, const peers::AccessibilityReader::Element& button) {
        const auto origin = desktop_->rootPosition(window.id);
        if (!origin) return false;
        // A point of the button's white face, left of its label.
        const int x = button.x - origin->first + 24;
        const int y = button.y - origin->second + button.height / 2;
        const auto buttonShows = [&] {
            const auto now = desktop_->grabWindow(window.id, window.width, window.height);
            return !now.empty() && now[static_cast<std::size_t>(y * window.width + x)] == 0xffffff;
        };
        int without = 0;
        return waitUntil([&] { return (without = buttonShows() ? 0 : without + 1) >= 25; }, 30s);
    }

    // The showing element of `run` of that role and name, once it shows.
    std::optional<peers::AccessibilityReader::Element> element(LumoraProcess& run, const std::string& role,
                                                               const std::string& name) {
        std::optional<peers::AccessibilityReader::Element> found;
        waitUntil([&] { return (found = accessibility_->find(run.pid(), role, name)).has_value() || !run.running(); }, 20s);
        return found;
    }

    // A click in the middle of an element, as a person aims.
    void click(const peers::AccessibilityReader::Element& target) {
        desktop_->movePointer(target.x + target.width / 2, target.y + target.height / 2);
        desktop_->pressButton(1);
        desktop_->releaseButton(1);
        desktop_->sync();
    }

    // The windows of `run` that show now, but for `except`.
    std::vector<peers::TestDesktop::TopLevel> otherWindows(LumoraProcess& run, std::uint32_t except) {
        std::vector<peers::TestDesktop::TopLevel> found;
        for (const auto& window : desktop_->clientWindows()) {
            if (window.viewable && window.id != except && window.declaredPid == static_cast<std::uint32_t>(run.pid())) {
                found.push_back(window);
            }
        }
        return found;
    }

    // The middle of the figure drawn in `colour` in the window's grab.
    std::pair<int, int> figureCentre(const peers::TestDesktop::TopLevel& window, std::uint32_t colour) {
        const auto pixels = desktop_->grabWindow(window.id, window.width, window.height);
        long long x = 0, y = 0, count = 0;
        for (std::size_t i = 0; i < pixels.size(); ++i) {
            if (pixels[i] != colour) continue;
            x += static_cast<long long>(i % static_cast<std::size_t>(window.width));
            y += static_cast<long long>(i / static_cast<std::size_t>(window.width));
            ++count;
        }
        if (count == 0) return {window.width / 2, window.height / 2};
        return {static_cast<int>(x / count), static_cast<int>(y / count)};
    }

    // Every client window, for a failure's message.
    std::string windowList() {
        std::string list;
        for (const auto& window : desktop_->clientWindows()) {
            const auto at = desktop_->rootPosition(window.id);
            list += "window " + std::to_string(window.id) + " viewable " + std::to_string(window.viewable) + " " +
                    std::to_string(window.width) + "x" + std::to_string(window.height) + " at " +
                    (at ? std::to_string(at->first) + "," + std::to_string(at->second) : "-") + " '" +
                    desktop_->title(window.id).value_or("") + "'\n";
        }
        return list;
    }

    // A shot of each viewable window, for a failure; says where they went.
    std::string shotsOfAll(const std::string& name) {
        int index = 0;
        for (const auto& window : desktop_->clientWindows()) {
            if (window.viewable) grab(window, name + "-" + std::to_string(index++));
        }
        return "shots " + name + "-* in APP_SHOT_OUTPUT\n";
    }

    bool shows(std::uint32_t id) {
        for (const auto& window : desktop_->clientWindows()) {
            if (window.id == id) return window.viewable;
        }
        return false;
    }

    // The talk key held as a person holds it: down for a second, then up;
    // with a recording playing into the microphone meanwhile when one is named.
    // `whileHeld` runs with the key down (the hold lasts at least a second).
    void holdTalkKey(const std::optional<std::string>& spoken = std::nullopt,
                     const std::function<void()>& whileHeld = {}) {
        const pid_t player = spoken ? pipewire_->playIntoMicrophone(*spoken) : -1;
        if (spoken) ASSERT_GT(player, 0) << "the recording does not play";
        desktop_->pressKey(kRightControl);
        desktop_->sync();
        const auto up = std::chrono::steady_clock::now() + 1s;
        if (whileHeld) whileHeld();
        waitUntil([&] { return std::chrono::steady_clock::now() >= up; }, 2s);
        desktop_->releaseKey(kRightControl);
        desktop_->sync();
        pipewire_->stop(player);
    }

    // Holds the talk key until the hotkey step takes a hold (it logs one):
    // a hold before the step took its key counts for nothing. Whether the
    // taken hold was confirmed.
    bool takenHoldConfirms(LumoraProcess& run, const std::optional<std::string>& spoken) {
        const auto before = occurrences(run.standardError(), "hotkey hold of");
        for (int attempt = 1; attempt <= 5; ++attempt) {
            holdTalkKey(spoken);
            if (waitUntil([&] { return occurrences(run.standardError(), "hotkey hold of") > before; }, 5s)) break;
        }
        const auto& log = run.standardError();
        return log.find(": confirmed", log.rfind("hotkey hold of")) != std::string::npos;
    }

    // The store's version of the packs, once installed under the user's data folder.
    std::optional<fs::path> installedBundle() const {
        std::error_code error;
        for (auto entry = fs::recursive_directory_iterator(home / "data", error); !error && entry != fs::end(entry);
             entry.increment(error)) {
            const std::string name = entry->path().filename().string();
            if (entry->is_directory() && name.ends_with(LUMORA_MODELS_VERSION) && fs::exists(entry->path() / "apr.bundle")) {
                return entry->path();
            }
        }
        return std::nullopt;
    }

    std::size_t requestsTo(const std::string& path) const {
        const auto requests = backend.requests();
        return static_cast<std::size_t>(
            std::count_if(requests.begin(), requests.end(), [&](const auto& request) { return request.path == path; }));
    }

    // Signed-in requests of the backend peer that carry a bearer token.
    std::size_t authenticatedRequests() const {
        std::size_t count = 0;
        for (const auto& request : backend.requests()) {
            if (const auto authorization = request.header("Authorization"); authorization && authorization->starts_with("Bearer ")) {
                ++count;
            }
        }
        return count;
    }

    static inline QCoreApplication* application_ = nullptr;
    std::unique_ptr<peers::Desktop> person_;
    // Its parts.
    peers::TestDesktop* desktop_ = nullptr;
    testing::PipeWirePeer* pipewire_ = nullptr;
    peers::AccessibilityReader* accessibility_ = nullptr;
    fs::path home;
    const testsupport::TemporaryFolder temporary{"lumora-app-e2e"};
    peers::BackendPeer backend;
    peers::ModelStorePeer models{{LUMORA_MODEL_STORE_ROOT, {}}};
    peers::VoiceAgentPeer agent{agentOptions()};
};

TEST_F(AppEndToEnd, AFirstStartSignsInThroughTheBrowserAndARestartKeepsTheSession) {
    pointAtThePeers();
    // The microphone a person speaks into, the default source before lumora starts.
    ASSERT_TRUE(pipewire_->addMicrophone());
    std::optional<pid_t> firstRenderer;
    std::size_t signedInRequests = 0;
    {
        LumoraProcess run(temporary.path(), {}, session());
        const auto onboarding = windowTitled(run, "Welcome to Lumora");
        ASSERT_TRUE(onboarding) << run.standardError();
        firstRenderer = run.renderer();
        ASSERT_TRUE(firstRenderer) << run.standardError();
        std::vector<std::uint32_t> pixels;
        ASSERT_TRUE(waitUntil([&] {
            pixels = grab(*onboarding, "e2e-onboarding-sign-in");
            std::vector<std::uint32_t> colours(pixels.begin(), pixels.end());
            std::sort(colours.begin(), colours.end());
            return std::unique(colours.begin(), colours.end()) - colours.begin() > 100;
        }, 10s));
        // The sign-in step: the age check, then the web sign-in. The browser
        // stand-in follows the start page's redirect to the callback link,
        // whose handler (a second lumora) hands it to this copy.
        const auto ageCheck = element(run, "check box", kAgeCheck);
        const auto webSignIn = element(run, "push button", kWebSignIn);
        ASSERT_TRUE(ageCheck && webSignIn) << peers::AccessibilityReader::describe(accessibility_->elements(run.pid()));
        click(*ageCheck);
        click(*webSignIn);
        ASSERT_TRUE(waitUntil([&] { return requestsTo("api/auth/one-time-token/verify") == 1; }, 30s))
            << run.standardError();
        // The peer records a request before it answers it: the token is taken a moment later.
        EXPECT_TRUE(waitUntil([&] { return backend.unusedOneTimeTokens() == 0; })) << "the one-time token is not taken";
        EXPECT_TRUE(waitUntil([&] { return authenticatedRequests() > 0; })) << "the session is used";
        // Signed in, the window moves on from the sign-in step: its white
        // web sign-in button goes.
        EXPECT_TRUE(signInStepGoes(*onboarding, *webSignIn)) << "still the sign-in step";
        grab(*onboarding, "e2e-onboarding-after-sign-in");

        // The hotkey step: the talk key held while the microphone (the
        // daemon's default source) hears someone speak confirms it. A hold
        // over the silent microphone does not: what confirms is the phrase,
        // heard through the default source.
        ASSERT_FALSE(takenHoldConfirms(run, std::nullopt)) << run.standardError();
        ASSERT_NE(run.standardError().find(": not counted"), std::string::npos) << run.standardError();
        ASSERT_TRUE(takenHoldConfirms(run, LUMORA_PHRASE)) << run.standardError();
        // The reply shown, Return presses Continue, the screen's default
        // action ("Press Enter to continue"): the onboarding ends and its
        // window closes. Until the reply is there, Return does nothing.
        bool closed = false;
        for (int attempt = 0; attempt < 10 && !closed; ++attempt) {
            grab(*onboarding, "e2e-onboarding-replied");
            desktop_->pressKey(kReturn);
            desktop_->releaseKey(kReturn);
            desktop_->sync();
            closed = waitUntil([&] { return !shows(onboarding->id); }, 3s);
        }
        ASSERT_TRUE(closed) << "Continue did not finish the onboarding\n" << run.standardError();
        // The roster's first character in the character window, with the
        // onboarding window gone from over it.
        std::optional<peers::TestDesktop::TopLevel> character;
        ASSERT_TRUE(waitUntil([&] {
            for (const auto& window : otherWindows(run, onboarding->id)) {
                const auto pixels = desktop_->grabWindow(window.id, window.width, window.height);
                if (std::count(pixels.begin(), pixels.end(), figureTint("asset-ivy")) >= 500) character = window;
            }
            return character.has_value();
        }, 30s)) << run.standardError();
        grab(*character, "e2e-character-alone");

        // A turn as a person talks: the talk key held while the phrase plays
        // into the microphone. The agent hears it at 16 kHz and its interim
        // transcript shows; on release the turn ends, and the reply is heard
        // at the sink's monitor while the figure's mouth moves.
        ASSERT_TRUE(waitUntil([&] { return !agent.messages("client-ready").empty(); }, 60s))
            << "no call with the agent\n" << run.standardError();
        const auto heardAtTheSink = (temporary.path() / "reply-heard.wav").string();
        const pid_t recorder = pipewire_->recordSink("test-sink", heardAtTheSink);
        ASSERT_GT(recorder, 0);
        const auto closedMouth = mouthPixels(*character);
        holdTalkKey(LUMORA_PHRASE, [&] {
            // Half a second of the phrase heard: the agent's first interim transcript is out.
            EXPECT_TRUE(waitUntil([&] { return heardMs() >= 500; }, 5s)) << "the agent heard " << heardMs() << " ms";
            // The interim transcript, as a screen reader reads the composer chip.
            const auto transcriptShows = [&] {
                for (const auto& element : accessibility_->elements(run.pid())) {
                    if (element.showing && element.text && element.text->starts_with("Hello,")) return true;
                }
                return false;
            };
            EXPECT_TRUE(waitUntil(transcriptShows, 5s))
                << peers::AccessibilityReader::describe(accessibility_->elements(run.pid()));
            shotsOfAll("e2e-held");
        });
        grab(*character, "e2e-talking");
        const auto turn = sentToTheAgent();
        const auto started = std::find(turn.begin(), turn.end(), "ptt.start");
        ASSERT_NE(started, turn.end()) << ::testing::PrintToString(turn) << run.standardError();
        EXPECT_TRUE(waitUntil([&] {
            const auto now = sentToTheAgent();
            return std::find(std::find(now.begin(), now.end(), "ptt.start"), now.end(), "ptt.stop") != now.end();
        })) << ::testing::PrintToString(sentToTheAgent());
        const auto frames = agent.audio();
        ASSERT_FALSE(frames.empty()) << "the agent heard nothing";
        for (const auto& frame : frames) {
            EXPECT_EQ(frame.sampleRate, 16000u);
            EXPECT_EQ(frame.channels, 1u);
        }
        std::size_t widest = closedMouth;
        ASSERT_TRUE(waitUntil([&] {
            widest = std::max(widest, mouthPixels(*character));
            return agent.repliesStarted() == 1 && widest > closedMouth + 50;
        }, 20s)) << "the mouth stays at " << closedMouth << " pixels\n" << run.standardError();
        grab(*character, "e2e-replying");
        // The reply streams at the pace of speech: with three seconds of it
        // sent, most of that has played.
        EXPECT_TRUE(waitUntil([&] { return agent.speechMsSent() >= 3000; }, 20s));
        pipewire_->stop(recorder);
        EXPECT_GT(testing::PipeWirePeer::levelsOf(heardAtTheSink).loudSamples, 4800u) << "the reply is not heard";

        // In the foreground the development build fetches the store's version
        // of the packs into the user's data folder.
        ASSERT_TRUE(waitUntil([&] { return installedBundle().has_value(); }, 120s)) << run.standardError();

        // Quit as a person does: a right-click on the figure opens the side
        // menu, whose quit pill quits.
        const auto [figureX, figureY] = figureCentre(*character, figureTint("asset-ivy"));
        const auto characterAt = desktop_->rootPosition(character->id);
        ASSERT_TRUE(characterAt);
        desktop_->movePointer(characterAt->first + figureX, characterAt->second + figureY);
        // Until the renderer has seen the pointer on the figure, the window
        // lets clicks through; click again.
        std::optional<peers::TestDesktop::TopLevel> menu;
        for (int attempt = 0; attempt < 5 && !menu; ++attempt) {
            desktop_->pressButton(3);
            desktop_->releaseButton(3);
            desktop_->sync();
            waitUntil([&] {
                for (const auto& window : otherWindows(run, character->id)) {
                    if (window.width >= 200 && window.height >= 300 && window.width < 592) menu = window;
                }
                return menu.has_value();
            }, 2s);
        }
        ASSERT_TRUE(menu) << "no side menu\n" << run.standardError();
        ASSERT_TRUE(waitUntil([&] { return grab(*menu, "e2e-side-menu").size() > 0; }, 5s));
        const auto quit = element(run, "push button", "Quit");
        ASSERT_TRUE(quit) << peers::AccessibilityReader::describe(accessibility_->elements(run.pid()));
        click(*quit);
        EXPECT_EQ(run.exitStatus(), 0) << run.standardError();
        EXPECT_TRUE(peers::processIsGone(*firstRenderer)) << "lumora ended only after its renderer";
        signedInRequests = authenticatedRequests();
    }
    {
        LumoraProcess run(temporary.path(), {}, session());
        const auto renderer = run.renderer();
        ASSERT_TRUE(renderer) << run.standardError();
        // The keyring kept the session and the onboarding was finished: the
        // restart signs in with no browser and shows the character, with no
        // onboarding window.
        EXPECT_TRUE(waitUntil([&] { return authenticatedRequests() > signedInRequests; })) << run.standardError();
        // The character window shows, the figure drawn in it.
        std::optional<peers::TestDesktop::TopLevel> character;
        ASSERT_TRUE(waitUntil([&] {
            for (const auto& window : otherWindows(run, 0)) {
                if (window.width == 592 && window.height == 700) character = window;
            }
            return character.has_value();
        }, 30s)) << run.standardError() << windowList();
        const bool drawn = waitUntil([&] {
            const auto pixels = desktop_->grabWindow(character->id, character->width, character->height);
            return std::count(pixels.begin(), pixels.end(), figureTint("asset-ivy")) >= 500;
        }, 10s);
        EXPECT_TRUE(drawn) << "the restart's character window shows no figure\n"
                           << shotsOfAll("e2e-restart-without-figure") << run.standardError();
        grab(*character, "e2e-restart");
        for (const auto& window : otherWindows(run, 0)) {
            EXPECT_NE(desktop_->title(window.id), std::optional<std::string>("Welcome to Lumora")) << "the onboarding again";
        }
        EXPECT_EQ(requestsTo("api/auth/one-time-token/verify"), 1u) << "no second sign-in";
        const std::string variable = "FERNHOLLOW_COREML_MODELS_DIR=" + installedBundle()->string() + '\0';
        EXPECT_NE(environmentOf(*renderer).find(variable), std::string::npos) << "the renderer is given the installed packs";
        ::kill(run.pid(), SIGTERM);
        EXPECT_EQ(run.exitStatus(), 0) << run.standardError();
        EXPECT_TRUE(peers::processIsGone(*renderer)) << "lumora ended only after its renderer";
    }
}

// scripts/run on the development ports, after the build: its build step
// has nothing to do, it starts the local peers and then lumora, and a
// SIGTERM to lumora ends the script with every peer it started stopped.
TEST_F(AppEndToEnd, TheRunScriptStartsThePeersAndStopsThemAllWithLumora) {
    if (fs::path(LUMORA_BUILD_TREE) != fs::path(LUMORA_SOURCE_TREE) / "build") {
        GTEST_SKIP() << "scripts/run builds and runs the default tree only";
    }
    const std::vector<std::pair<std::uint16_t, std::string>> peers = {
        {8787, "lumora-backend-"}, {8788, "lumora-voiceage"}, {8789, "lumora-modelsto"},
        {8790, "lumora-identity"}};  // command names are cut at 15
    for (const auto& [port, name] : peers) {
        if (lumora::peers::listensOnLoopback(port)) GTEST_SKIP() << "something already listens on " << port;
    }
    auto environment = session();
    environment["CMAKE_BUILD_PARALLEL_LEVEL"] = "2";
    LumoraProcess script(temporary.path(), {}, environment, std::nullopt, fs::path(LUMORA_SOURCE_TREE) / "scripts/run");
    std::optional<pid_t> lumora;
    ASSERT_TRUE(waitUntil([&] {
        const auto found = peers::childrenNamed(script.pid(), "lumora");
        if (!found.empty()) lumora = found.front();
        return lumora.has_value() || !script.running();
    }, 120s)) << script.standardOutput() << script.standardError();
    ASSERT_TRUE(lumora) << script.standardOutput() << script.standardError();
    EXPECT_NE(script.standardOutput().find("ninja: no work to do."), std::string::npos)
        << "the build step built something:\n" << script.standardOutput();

    std::vector<pid_t> started;
    for (const auto& [port, name] : peers) {
        EXPECT_TRUE(waitUntil([&, port = port] { return lumora::peers::listensOnLoopback(port); })) << port;
        const auto found = peers::childrenNamed(script.pid(), name);
        EXPECT_EQ(found.size(), 1u) << name;
        started.insert(started.end(), found.begin(), found.end());
    }
    // Signed out on empty folders: lumora shows its onboarding window.
    std::optional<peers::TestDesktop::TopLevel> shown;
    ASSERT_TRUE(waitUntil([&] {
        for (const auto& window : desktop_->clientWindows()) {
            if (window.viewable && window.declaredPid == static_cast<std::uint32_t>(*lumora) &&
                desktop_->title(window.id) == "Welcome to Lumora") {
                shown = window;
            }
        }
        return shown.has_value() || !script.running();
    })) << script.standardError();
    ASSERT_TRUE(shown) << script.standardError();
    grab(*shown, "run-script-onboarding");

    ::kill(*lumora, SIGTERM);
    EXPECT_EQ(script.exitStatus(), 0) << script.standardError();
    for (const pid_t pid : started) EXPECT_TRUE(peers::processIsGone(pid)) << pid << " outlived the script";
    for (const auto& [port, name] : peers) EXPECT_FALSE(lumora::peers::listensOnLoopback(port)) << port;
}

}  // namespace
}  // namespace lumora::app
