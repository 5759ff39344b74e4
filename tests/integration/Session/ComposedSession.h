#pragma once

// The application as it is composed, on the shared private X server with its
// window manager: the application delegate over the real renderer host (the
// stand-in renderer under the supervisor) and the composition root's window
// coordinator, whose services are the test's (in-memory stores, the null
// audio engine unless the test brings another). A developer build pointed at
// the backend peer (the "API_URL" override, as a developer sets it), whose
// agent channel plays the character agent; the voice sessions the backend
// hands out name the voice-agent peer. Sign-in goes through the logged-out
// phase's login view model and the browser flow, with a browser that follows
// the start page's redirect. Main thread only; one at a time per process.

#include <QImage>
#include <QRect>

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "MainSession/ConversationComposition.h"
#include "MainSession/MainCoordinator.h"
#include "WindowManagement/AppPhase.h"
#include "tests/peers/agents/AgentChannelPeer.h"
#include "tests/peers/backend/BackendPeer.h"
#include "tests/peers/voiceagent/VoiceAgentPeer.h"
#include "tests/support/TemporaryFolder.h"

namespace lumora::audioengine {
class AudioEngine;
}
namespace lumora::core {
class CallControlling;
class CallViewModel;
}
namespace lumora::platform {
class HTTPSession;
class PowerEvents;
class UserDefaults;
}
namespace lumora::remoteconfig::testsupport {
class TestRemoteSource;
}
namespace lumora::renderinghost {
class CharacterWindow;
}
namespace lumora::ui {
class AppCoordinator;
}
namespace lumora::windowmanagement {
class AppWindows;
class WindowCoordinator;
class WindowEventMonitors;
}
namespace lumora::app {
class NativeHostApplicationDelegate;
class NativeHostRenderer;
}
namespace lumora::peers {
class TestDesktop;
class WindowManagerPeer;
}

namespace lumora::testing {

class ComposedSession {
public:
    struct Options {
        // The process's audio engine, opened by the session and closed after
        // the application has let go of it. None: the null backend, whose
        // microphone plays `microphoneFile` over and over (silence when empty).
        std::function<std::unique_ptr<audioengine::AudioEngine>()> makeAudioEngine;
        std::string microphoneFile;
        // The peer user's first-run flag, preset: a sign-in lands in
        // sessionActive; false: in sessionPending.
        bool onboardingComplete = true;
        // The widgets' panels, tray item and overlays, as the application makes them.
        bool withWidgets = false;
        // The character agent the backend's agent channel plays.
        peers::AgentChannelPeer::Options agentChannel{.slug = "character-controller", .instance = "user-1:char-ivy"};
        // The application's event monitors (the right click on the character
        // among them); none: the application's own when the widgets are on,
        // otherwise nothing is watched, as without a display.
        std::shared_ptr<windowmanagement::WindowEventMonitors> eventMonitors;
        // Sleep, wake and the lock for the power-event surface; none: the
        // session is never suspended for them.
        std::shared_ptr<platform::PowerEvents> powerEvents;
        // What the coordinator's quitApplication() calls; none: the delegate's deferred quit.
        std::function<void()> quit;
    };
    using Phase = windowmanagement::AppPhase::Kind;

    // The user the backend peer signs in.
    static constexpr const char* userId = "user-1";

    // The peers and the services; nothing is launched yet.
    explicit ComposedSession(Options options);
    ComposedSession() : ComposedSession(Options{}) {}
    // Quits as the application does (the renderer exits), then closes the
    // audio engine once every call is gone.
    ~ComposedSession();
    ComposedSession(const ComposedSession&) = delete;
    ComposedSession& operator=(const ComposedSession&) = delete;

    // The delegate's launch sequence; true once the renderer answers and the
    // coordinator is logged out.
    [[nodiscard]] bool launch();
    // The browser sign-in handed to the logged-out phase's login view model;
    // true once the phase is the session's (sessionActive with the flag preset).
    [[nodiscard]] bool signIn();
    // The coordinator's sign-out; true once it is logged out again.
    [[nodiscard]] bool signOut(ui::MainCoordinator::SignOutReason reason = ui::MainCoordinator::SignOutReason::settings);
    // The session's conversation as its coordinator composes it (the one the
    // window layer binds); none outside a session. Its call is awaited at the end.
    std::optional<ui::ConversationComposition> composition();

    // Runs the main loop until `done` holds, deferred deletions among its
    // events as the application's loop runs them; false once `bound` has passed.
    static bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds bound = std::chrono::seconds(30));

    // The composed application.
    const std::shared_ptr<app::NativeHostApplicationDelegate>& delegate() const noexcept { return delegate_; }
    const std::shared_ptr<app::NativeHostRenderer>& host() const noexcept { return host_; }
    // Null before launch().
    const std::shared_ptr<windowmanagement::WindowCoordinator>& coordinator() const;
    Phase phase() const;
    // The session's coordinator; null outside a session.
    std::shared_ptr<ui::MainCoordinator> mainCoordinator() const;
    // The services' stores and the titled windows' registry.
    const std::shared_ptr<platform::UserDefaults>& defaults() const noexcept { return defaults_; }
    const std::shared_ptr<windowmanagement::AppWindows>& windows() const noexcept { return windows_; }
    audioengine::AudioEngine& audioEngine() const noexcept { return *audio_; }

    // The character window, its X window and what the screen shows where it
    // lies (a grab of the root window, other windows over it included; null
    // while it is not on the screen).
    renderinghost::CharacterWindow& characterWindow() const;
    std::uint32_t characterWindowId() const;
    bool isCharacterWindowMapped() const;
    QImage grabCharacterWindow() const;
    // What the screen shows in `area` of the root window.
    QImage grabRoot(const QRect& area) const;
    // The desktop's client: XTest pointer and keys, root properties, top levels.
    peers::TestDesktop& desktop() const noexcept { return *desktop_; }
    // The colour of the figure's jumper of `characterId` where the light falls full on it.
    static QRgb figureColour(const std::string& characterId);
    // How many pixels of `image` are exactly `colour`.
    static int countPixels(const QImage& image, QRgb colour);
    // The pixels that show the inside of the figure's mouth (none while it is closed).
    static int countMouthPixels(const QImage& image);

    // The peers.
    peers::BackendPeer& backend() const noexcept { return *backend_; }
    peers::VoiceAgentPeer& voiceAgent() noexcept { return voiceAgent_; }
    peers::AgentChannelPeer& agentChannel() noexcept { return agentChannel_; }
    const std::shared_ptr<platform::HTTPSession>& http() const noexcept { return http_; }
    // The remote configuration's source the bootstrap installs (local values the test sets).
    remoteconfig::testsupport::TestRemoteSource& remoteConfig() const noexcept { return *remoteConfig_; }

private:
    static std::unique_ptr<peers::BackendPeer> makeBackend();
    void finish();
    // Its call is awaited, and its view model retired, at the end.
    void track(const ui::ConversationComposition& composition);

    Options options_;
    std::unique_ptr<peers::WindowManagerPeer> windowManager_;
    std::unique_ptr<peers::TestDesktop> desktop_;
    std::unique_ptr<peers::BackendPeer> backend_;
    peers::VoiceAgentPeer voiceAgent_;
    peers::AgentChannelPeer agentChannel_;
    testsupport::TemporaryFolder caches_{"lumora-composed-session"};
    std::shared_ptr<platform::HTTPSession> http_;
    std::shared_ptr<platform::UserDefaults> defaults_;
    std::shared_ptr<windowmanagement::AppWindows> windows_;
    std::unique_ptr<audioengine::AudioEngine> audio_;
    std::shared_ptr<app::NativeHostRenderer> host_;
    std::shared_ptr<app::NativeHostApplicationDelegate> delegate_;
    std::shared_ptr<remoteconfig::testsupport::TestRemoteSource> remoteConfig_;
    std::weak_ptr<ui::AppCoordinator> app_;
    std::vector<std::weak_ptr<core::CallControlling>> calls_;
    std::vector<std::shared_ptr<core::CallViewModel>> callViewModels_;
};

}  // namespace lumora::testing
