// The typed turn as a person makes it in the composed application: signed
// in, the character on the screen, the audio engine on the private PipeWire
// daemon. A right-click on the character opens the side menu and its ask row
// the composer; real keys type to the character, whose answer the renderer
// speaks with its mouth while the sink plays it; a screen area chosen with
// Alt-Q and a drag goes out with the next typed turn; the talk key held opens
// the microphone, which hears the daemon's tone source, for that turn only.

#include <QAbstractButton>
#include <QApplication>
#include <QColor>
#include <QDir>
#include <QImage>
#include <QKeyEvent>
#include <QWidget>
#include <QWindow>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iostream>
#include <memory>
#include <optional>
#include <set>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include <nlohmann/json.hpp>

#include "AudioEngine/AudioEngine.h"
#include "Composer/AttachmentsCoordinator.h"
#include "Composer/widgets/ComposerSurface.h"
#include "Composer/widgets/ComposerView.h"
#include "Composer/widgets/ScreenCaptureSurface.h"
#include "Core/Main/MainViewModel.h"
#include "FernhollowLogger/testing/CapturingLog.h"
#include "Hotkeys/tests/HotkeysTestSupport.h"
#include "Lumora/NativeHostRenderer.h"
#include "RenderingHost/RenderProcessSupervisor.h"
#include "RenderingHost/widgets/CharacterWindow.h"
#include "ScreenshotKit/widgets/CaptureOverlayWindow.h"
#include "SideMenu/SideMenuStrings.h"
#include "SideMenu/SideMenuSurface.h"
#include "UI/widgets/ComposerChip.h"
#include "WindowManagement/WindowCoordinator.h"
#include "WindowManagement/widgets/Panels.h"
#include "UIComponents/widgets/QtManagedWindow.h"
#include "Composer/tests/TypingSupport.h"
#include "tests/integration/Session/ComposedSession.h"
#include "tests/peers/pipewire/PipeWirePeer.h"
#include "tests/peers/xserver/TestDesktop.h"
#include "tests/peers/xserver/XvfbServer.h"
#include "tests/support/TemporaryFolder.h"

namespace lumora::testing {
namespace {

using namespace std::chrono_literals;
using composer::ComposerSurface;
namespace xkey = hotkeys::testing::xkey;

void save(const QImage& image, const char* name) {
    const char* folder = std::getenv("COMPOSER_E2E_OUTPUT");
    if (folder == nullptr || *folder == '\0' || image.isNull()) return;
    QDir().mkpath(folder);
    image.save(QDir(folder).filePath(name));
}

// The client messages of the voice connection (its pings left out).
std::vector<nlohmann::json> clientMessages(peers::VoiceAgentPeer& agent) {
    std::vector<nlohmann::json> messages;
    for (const auto& text : agent.socket().texts()) {
        auto json = nlohmann::json::parse(text, nullptr, false);
        if (json.is_object() && json.value("type", "") != "ping") messages.push_back(std::move(json));
    }
    return messages;
}
std::size_t sentCount(peers::VoiceAgentPeer& agent, const std::string& type) {
    const auto messages = clientMessages(agent);
    return static_cast<std::size_t>(std::count_if(messages.begin(), messages.end(),
                                                  [&](const auto& message) { return message.value("type", "") == type; }));
}
// The index among the peer's recorded RTVI messages of the first typed text `content`.
std::optional<std::size_t> typedTextAt(peers::VoiceAgentPeer& agent, const std::string& content) {
    const auto messages = agent.messages();
    for (std::size_t i = 0; i < messages.size(); ++i) {
        const auto& message = messages[i];
        if (message.value("type", "") == "send-text" && message.contains("data") &&
            message.at("data").value("content", "") == content) {
            return i;
        }
    }
    return std::nullopt;
}

// The microphone's samples the agent received from frame `first` on, scaled to [-1, 1].
std::vector<double> samplesFrom(const std::vector<peers::VoiceAgentPeer::Audio>& frames, std::size_t first) {
    std::vector<double> samples;
    for (std::size_t f = first; f < frames.size(); ++f) {
        const auto& bytes = frames[f].bytes;
        for (std::size_t i = 0; i + 1 < bytes.size(); i += 2) {
            std::int16_t sample = 0;
            std::memcpy(&sample, bytes.data() + i, 2);
            samples.push_back(sample / 32768.0);
        }
    }
    return samples;
}
double rms(const std::vector<double>& samples) {
    double sum = 0;
    for (const double s : samples) sum += s * s;
    return samples.empty() ? 0 : std::sqrt(sum / static_cast<double>(samples.size()));
}

// A shown, enabled button of the side menu whose accessible name is `title`.
QAbstractButton* visibleButtonNamed(const QString& title) {
    for (QWidget* widget : QApplication::allWidgets()) {
        auto* button = qobject_cast<QAbstractButton*>(widget);
        if (button && button->isVisible() && button->isEnabled() && button->accessibleName() == title &&
            button->window()->windowHandle() && button->window()->windowHandle()->isExposed()) {
            return button;
        }
    }
    return nullptr;
}

screenshotkit::CaptureOverlayWindow* shownOverlay() {
    for (QWidget* widget : QApplication::topLevelWidgets()) {
        if (auto* overlay = dynamic_cast<screenshotkit::CaptureOverlayWindow*>(widget); overlay && overlay->holdsKeyboard()) {
            return overlay;
        }
    }
    return nullptr;
}

class TypedTurnEndToEndTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::string whyNot;
        pipewire = PipeWirePeer::start(whyNot);
        ASSERT_NE(pipewire, nullptr) << "no private PipeWire daemon: " << whyNot;
        ComposedSession::Options options;
        options.withWidgets = true;
        // The engine on the daemon's default devices: the null sink and the tone source.
        options.makeAudioEngine = [] {
            return audioengine::AudioEngineFactory::makeEngine(audioengine::AudioEngineFactory::BackendChoice::pipeWire);
        };
        session.emplace(std::move(options));
        ASSERT_TRUE(session->launch());
        ASSERT_TRUE(session->signIn());
        // The conversation the window layer binds; the session awaits its call at the end.
        ASSERT_TRUE(session->composition().has_value());
    }
    void TearDown() override {
        if (recorder > 0 && pipewire) pipewire->stop(recorder);
        session.reset();
    }

    bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds bound = 30s) {
        return ComposedSession::runUntil(done, bound);
    }
    peers::TestDesktop& desktop() { return session->desktop(); }
    peers::VoiceAgentPeer& agent() { return session->voiceAgent(); }
    std::shared_ptr<ComposerSurface> composerSurface() { return session->coordinator()->surface<ComposerSurface>(); }

    // Ready for typing: shown, key and the text field focused, and the
    // server's keyboard focus in the panel. Keys go where the server's focus
    // is, and Qt may call the panel key while that is still elsewhere: as the
    // side menu or the selection overlay goes, the window manager holds the
    // focus on a window of its own for a moment before it gives the panel it.
    bool composerReady() {
        const auto composer = composerSurface();
        return composer && composer->isPanelShown() && composer->panel()->isActiveWindow() &&
               composer->view()->chip()->field()->hasFocus() && keyboardIn(*composer->panel());
    }
    bool keyboardIn(const QWidget& window) {
        const auto focus = desktop().focusedWindow();
        // 0 and 1: no window, or wherever the pointer is.
        return focus > 1 && desktop().topLevelOf(focus) == desktop().topLevelOf(static_cast<std::uint32_t>(window.winId()));
    }
    QString composerText() { return composerSurface()->view()->chip()->field()->toPlainText(); }
    // What the composer shows and which part of being ready for typing is
    // missing, where the server has the keyboard's focus, and what the
    // application said: for a failure's message.
    std::string composerState() {
        std::ostringstream said;
        const auto composer = composerSurface();
        const bool shown = composer && composer->isPanelShown();
        said << "shown " << shown;
        if (shown) {
            said << ", text '" << composerText().toStdString() << "', key " << composer->panel()->isActiveWindow()
                 << ", field focused " << composer->view()->chip()->field()->hasFocus() << ", panel's top level "
                 << desktop().topLevelOf(static_cast<std::uint32_t>(composer->panel()->winId()));
        }
        const auto focus = desktop().focusedWindow();
        said << ", keyboard focus " << focus << " (top level " << (focus > 1 ? desktop().topLevelOf(focus) : focus) << ")";
        if (const auto sideMenu = session->coordinator()->surface<sidemenu::SideMenuSurface>())
            said << ", side menu " << sideMenu->isQuickMenuPresented();
        said << ", overlay " << (shownOverlay() != nullptr);
        for (const auto& line : log->lines()) said << "\n" << line;
        return said.str();
    }

    void click(const QPoint& global, std::uint8_t button) {
        desktop().movePointer(global.x(), global.y());
        desktop().pressButton(button);
        desktop().releaseButton(button);
        desktop().sync();
    }
    // A click on `target` once its window is the one under the pointer at its
    // centre: a panel just mapped may still be placed or resized by the window
    // manager, and a click where it is not yet would land on what lies beneath.
    ::testing::AssertionResult clickWhereShown(const QWidget& target, std::uint8_t button) {
        const auto own = desktop().topLevelOf(static_cast<std::uint32_t>(target.window()->winId()));
        std::uint32_t over = 0;
        const bool pointed = runUntil([&] {
            const QPoint centre = target.mapToGlobal(target.rect().center());
            desktop().movePointer(centre.x(), centre.y());
            over = desktop().topLevelUnderPointer();
            return over == own;
        }, 5s);
        if (!pointed) return ::testing::AssertionFailure() << "window " << over << " is under the pointer, not " << own;
        desktop().pressButton(button);
        desktop().releaseButton(button);
        desktop().sync();
        return ::testing::AssertionSuccess();
    }
    // A window as a failure names it: its title, or its children's (a
    // window manager's frame), and the pid it declares.
    std::string named(std::uint32_t window) {
        std::vector<std::uint32_t> pending{window};
        for (std::size_t i = 0; i < pending.size() && i < 16; ++i) {
            if (const auto title = desktop().title(pending[i])) {
                const auto described = desktop().describe(pending[i]);
                return "'" + *title + "' of pid " + std::to_string(described ? described->declaredPid.value_or(0) : 0);
            }
            for (const auto child : desktop().childrenOf(pending[i])) pending.push_back(child);
        }
        return "untitled";
    }
    // `text` typed on the keyboard into the composer, shown there once the
    // keys have come in; what went where for a failure's message.
    ::testing::AssertionResult typeIntoComposer(const std::string& text) {
        struct Seen : QObject {
            std::ostringstream said;
            bool eventFilter(QObject* receiver, QEvent* event) override {
                const auto type = event->type();
                if (type == QEvent::KeyPress || type == QEvent::FocusIn || type == QEvent::FocusOut ||
                    type == QEvent::WindowActivate || type == QEvent::WindowDeactivate) {
                    said << " " << int(type) << ":" << receiver->metaObject()->className() << "/"
                         << receiver->objectName().toStdString();
                    if (type == QEvent::KeyPress) said << "'" << static_cast<QKeyEvent*>(event)->text().toStdString() << "'";
                }
                return false;
            }
        } seen;
        qApp->installEventFilter(&seen);
        const auto focus = desktop().focusedWindow();
        composer::testsupport::typeText(desktop(), text);
        const bool shown = runUntil([&] { return composerText() == QString::fromStdString(text); });
        qApp->removeEventFilter(&seen);
        if (shown) return ::testing::AssertionSuccess();
        return ::testing::AssertionFailure() << "'" << text << "' not shown; keyboard focus before typing " << focus
                                             << " (top level " << desktop().topLevelOf(focus) << ", " << named(focus)
                                             << "); events" << seen.said.str()
                                             << "\n" << composerState();
    }
    QImage grabWidget(const QWidget& widget) {
        return session->grabRoot(QRect(widget.mapToGlobal(QPoint(0, 0)), widget.size()));
    }

    // What a missing figure leaves to look at: the screen, the log, the top levels.
    void reportMissingFigure() {
        const auto& screen = peers::XvfbServer::shared();
        save(session->grabRoot(QRect(0, 0, screen.width(), screen.height())), "no-figure.png");
        for (const auto& line : log->lines()) std::cerr << line << "\n";
        std::cerr << "renderer pid " << session->host()->supervisor().phase().pid().value_or(-1) << "\n";
        for (const auto& top : session->desktop().topLevels()) {
            std::cerr << "top level " << top.id << " pid " << top.declaredPid.value_or(0) << " " << top.width << "x"
                      << top.height << " viewable " << top.viewable << "\n";
        }
    }

    // What the application logs, for a failure's message; outlives everything it could log.
    fernhollowlogger::testing::ScopedCapturingLog log{fernhollowlogger::LogLevel::info};
    // Declared before the session: the daemon outlives the application on it.
    std::unique_ptr<PipeWirePeer> pipewire;
    std::optional<ComposedSession> session;
    testsupport::TemporaryFolder folder{"lumora-typed-turn"};
    pid_t recorder = -1;
};

TEST_F(TypedTurnEndToEndTest, ATypedTurnIsSpokenBackAScreenAreaGoesWithTheNextAndTheTalkKeyOpensTheMicrophone) {
    // The character window shows the figure; the side menu's binding has started the call.
    const bool figureShown = runUntil([&] {
        return ComposedSession::countPixels(session->grabCharacterWindow(), ComposedSession::figureColour("asset-ivy")) > 500;
    });
    if (!figureShown) reportMissingFigure();
    ASSERT_TRUE(figureShown) << "the figure on the screen; character window mapped "
                             << session->isCharacterWindowMapped();
    ASSERT_TRUE(runUntil([&] { return !agent().messages("client-ready").empty(); })) << "the call connects";

    // A right-click on the character opens the side menu; its ask row the composer.
    // While the session settles the character window may be shown anew and
    // a click lost with it: as a person would, click again (three times at most).
    const auto& character = session->characterWindow();
    const auto sideMenu = session->coordinator()->surface<sidemenu::SideMenuSurface>();
    ASSERT_NE(sideMenu, nullptr);
    bool menuOpened = false;
    for (int attempt = 0; attempt < 3 && !menuOpened; ++attempt) {
        click(character.mapToGlobal(character.rect().center()), 3);
        menuOpened = runUntil([&] { return sideMenu->isQuickMenuPresented(); }, 3s);
    }
    ASSERT_TRUE(menuOpened) << "the side menu opens";
    const QString ask = QString::fromStdString(sidemenu::sideMenuText("side_menu__ask").resolved());
    QAbstractButton* askRow = nullptr;
    ASSERT_TRUE(runUntil([&] { return (askRow = visibleButtonNamed(ask)) != nullptr; })) << "the side menu's ask row";
    save(grabWidget(*askRow->window()), "side-menu-open.png");
    ASSERT_TRUE(clickWhereShown(*askRow, 1)) << "the ask row is under the pointer";
    const auto composer = composerSurface();
    ASSERT_NE(composer, nullptr);
    ASSERT_TRUE(runUntil([&] { return composerReady(); })) << "the composer opens focused: " << composerState();
    // 138 points above the bottom of the visible frame, centred on it.
    const auto& window = *composer->panel()->managedWindow();
    const auto visible = *window.visibleScreenFrame();
    EXPECT_NEAR(window.frame().y, visible.y + 138, 1);
    EXPECT_NEAR(window.frame().x + window.frame().width / 2, visible.x + visible.width / 2, 1);
    save(grabWidget(*composer->panel()), "composer-open.png");

    // Typed and sent: the panel closes and the agent has the text.
    ASSERT_TRUE(typeIntoComposer("Hello Lumora"));
    composer::testsupport::pressReturn(desktop());
    ASSERT_TRUE(runUntil([&] { return typedTextAt(agent(), "Hello Lumora").has_value(); })) << "the typed turn reaches the agent";
    EXPECT_TRUE(runUntil([&] { return !composer->isPanelShown(); }));

    // The agent answers with two seconds of speech: the renderer plays it
    // through the engine into the null sink, the mouth moves, and the end of
    // the speech is reported.
    const std::string heardFile = (folder.path() / "sink.wav").string();
    recorder = pipewire->recordSink("test-sink", heardFile);
    ASSERT_GT(recorder, 0);
    const int resting = ComposedSession::countMouthPixels(session->grabCharacterWindow());
    agent().sendResponseStart("r-1");
    agent().sendBotOutput("Hello to you");
    agent().streamSpokenReply(100);
    std::set<int> mouths;
    QImage speaking;
    ASSERT_TRUE(runUntil([&] {
        const QImage shot = session->grabCharacterWindow();
        const int mouth = ComposedSession::countMouthPixels(shot);
        if (mouth != resting && mouths.insert(mouth).second && mouths.size() == 1) speaking = shot;
        return sentCount(agent(), "character.speech.done") > 0;
    })) << "the speech ends";
    EXPECT_FALSE(mouths.empty()) << "the mouth opens while it speaks";
    EXPECT_TRUE(runUntil([&] { return ComposedSession::countMouthPixels(session->grabCharacterWindow()) == resting; }))
        << "and closes after";
    save(speaking, "character-speaking.png");
    for (const auto& message : clientMessages(agent())) {
        if (message.value("type", "") == "character.speech.done") EXPECT_EQ(message.value("speechId", ""), "r-1");
    }
    pipewire->stop(std::exchange(recorder, -1));
    const auto heard = PipeWirePeer::levelsOf(heardFile);
    EXPECT_GE(heard.loudSamples, 48'000u * 2) << "at least a second of both channels; peak " << heard.peak;

    // Alt-Q and a drag of 200 by 100 on the overlay: one tile, the composer back.
    // A desktop in a colour of its own, so that the dimming shows wherever the
    // character window leaves the desktop to be seen (black stays black dimmed).
    desktop().fillWindow(desktop().root(), 0x3c7a96);
    const QImage beforeSelection = session->grabRoot(QRect(300, 250, 300, 200));
    desktop().pressKey(xkey::altL);
    desktop().pressKey(xkey::q);
    desktop().releaseKey(xkey::q);
    desktop().releaseKey(xkey::altL);
    desktop().sync();
    ASSERT_TRUE(runUntil([&] { return shownOverlay() != nullptr; })) << "the selection overlay";
    desktop().movePointer(350, 300);
    desktop().pressButton();
    desktop().movePointer(360, 310);
    desktop().movePointer(550, 400);
    desktop().sync();
    ASSERT_TRUE(runUntil([&] { return !composer->isPanelShown(); })) << "the drag moves the composer away";
    // Dimmed outside the selection, clear inside it.
    const QRect area(300, 250, 300, 200);
    ASSERT_TRUE(runUntil([&] {
        const QImage now = session->grabRoot(area);
        return !now.isNull() && now.pixel(100, 20) != beforeSelection.pixel(100, 20) &&
               now.pixel(150, 100) == beforeSelection.pixel(150, 100);
    })) << "the cutout is drawn";
    save(session->grabRoot(area), "selection-overlay.png");
    desktop().releaseButton();
    desktop().sync();
    ASSERT_TRUE(runUntil([&] { return composer->attachmentsCoordinator()->entries().size() == 1 && composerReady(); }))
        << "one tile, the composer back for typing: " << composerState();
    EXPECT_EQ(shownOverlay(), nullptr);

    // The next typed turn sends the screenshot, then the text.
    ASSERT_TRUE(typeIntoComposer("And this"));
    composer::testsupport::pressReturn(desktop());
    ASSERT_TRUE(runUntil([&] { return typedTextAt(agent(), "And this").has_value(); }));
    const auto pictures = agent().pictures();
    ASSERT_EQ(pictures.size(), 1u);
    EXPECT_FALSE(pictures[0].camera);
    EXPECT_LE(pictures[0].messagesBefore, *typedTextAt(agent(), "And this")) << "the image goes before its text";
    const QImage sent = QImage::fromData(pictures[0].bytes.data(), static_cast<int>(pictures[0].bytes.size()));
    EXPECT_EQ(sent.size(), QSize(200, 100));
    EXPECT_TRUE(runUntil([&] { return !composer->isPanelShown() && composer->attachmentsCoordinator()->entries().empty(); }));

    // The talk key held for a second: the microphone hears the tone source for the turn only.
    const auto framesBefore = agent().audio().size();
    const auto startsBefore = sentCount(agent(), "ptt.start");
    const auto stopsBefore = sentCount(agent(), "ptt.stop");
    desktop().pressKey(xkey::controlR);
    desktop().sync();
    const auto released = std::chrono::steady_clock::now() + 1s;
    ASSERT_TRUE(runUntil([&] { return sentCount(agent(), "ptt.start") == startsBefore + 1; })) << "the turn starts";
    runUntil([&] { return std::chrono::steady_clock::now() >= released; }, 2s);
    EXPECT_TRUE(composer->isPanelShown()) << "listening while held";
    desktop().releaseKey(xkey::controlR);
    desktop().sync();
    ASSERT_TRUE(runUntil([&] { return sentCount(agent(), "ptt.stop") == stopsBefore + 1; })) << "the turn ends";
    EXPECT_TRUE(runUntil([&] { return !composer->isPanelShown(); }));
    const auto frames = agent().audio();
    ASSERT_GT(frames.size(), framesBefore);
    for (std::size_t f = framesBefore; f < frames.size(); ++f) {
        EXPECT_EQ(frames[f].sampleRate, 16'000u);
        EXPECT_EQ(frames[f].channels, 1u);
    }
    const auto microphone = samplesFrom(frames, framesBefore);
    EXPECT_GE(microphone.size(), 1'600u) << "a tenth of a second or more of the held second";
    EXPECT_GT(rms(microphone), 0.05) << "the tone, not silence";
}

}  // namespace
}  // namespace lumora::testing
