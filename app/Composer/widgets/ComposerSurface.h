#pragma once

// The window-layer feature behind the floating composer: the small panel
// near the bottom of the screen in which the user types to the character,
// holds to talk or attaches images. It owns the push-to-talk press cycle and
// carries out its effects, the panel, the composer and attachments view
// models, and the session's attachments coordinator and router; while a
// conversation is bound it keeps the few things of it the composer needs.
// It answers the side menu's ask and talk rows and its show-area and
// send-file rows, and moves its panel out of a screen-area selection's way.
// The typed text is the bound character's draft: it opens with it, every
// edit goes to it, and it is written when the panel closes, the application
// turns inactive or the conversation goes. Main thread only; every callback and task it hands out holds it weakly.

#include <functional>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "Composer/ComposerPressCycle.h"
#include "Composer/ComposerViewModel.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "UIComponents/PanelPositionController.h"
#include "WindowManagement/AppSurface.h"

namespace lumora::audioengine {
class AudioEngine;
}
namespace lumora::concurrencykit {
class Clock;
}
namespace lumora::platform {
class FileChooser;
}
namespace lumora::core {
class ConversationAnalyticsProtocol;
}
namespace lumora::windowmanagement {
class KeyablePanel;
class PanelDismissMonitor;
class WindowCloseObserver;
class WindowEventMonitors;
}

namespace lumora::composer {

class AttachmentsViewModel;
class ComposerView;

// Where the panel's bottom-left corner goes: centred on the visible frame of
// the first screen whose frame holds the pointer (else the main screen's),
// 138 points above that frame's bottom. None without any screen: the caller
// centres the panel.
std::optional<windowsystem::Point> composerPanelOrigin(windowsystem::Point pointer,
                                                       std::span<const uicomponents::ScreenArea> screens,
                                                       std::optional<std::size_t> mainIndex, windowsystem::Size panelSize);

class ComposerSurface final : public windowmanagement::ConversationBindingSurface,
                              public windowmanagement::CharacterInputIntent,
                              public windowmanagement::AttachmentInputIntent,
                              public std::enable_shared_from_this<ComposerSurface> {
    struct Private {};

public:
    struct Kit {
        // Escape and outside clicks; none: the application's monitors.
        std::shared_ptr<windowmanagement::WindowEventMonitors> eventMonitors;
        // True for a global click (bottom-left screen point) on a window of
        // the input method or emoji picker, which keeps the panel; none: the
        // X server's windows are asked.
        std::function<bool(windowsystem::Point)> isCharacterPaletteClick;
        // The hold timer's clock; none: the spawning task's.
        std::shared_ptr<concurrencykit::Clock> clock;
        // The desktop's file chooser for Send file; none: Qt's dialog only.
        std::shared_ptr<platform::FileChooser> fileChooser;
    };

    // The one press-and-hold time of both inputs.
    static constexpr auto holdDuration = std::chrono::milliseconds(300);
    // The panel's bottom above the bottom of the visible frame.
    static constexpr double bottomInset = 170 - 32;

    static std::shared_ptr<ComposerSurface> make(Kit kit = {});
    ComposerSurface(Private, Kit kit);
    ~ComposerSurface() override;
    ComposerSurface(const ComposerSurface&) = delete;
    ComposerSurface& operator=(const ComposerSurface&) = delete;

    // AppSurface
    void attach(const std::shared_ptr<windowmanagement::WindowCoordinator>& coordinator) override;
    void stop() override;
    void phaseDidChange(const windowmanagement::AppPhase& phase) override;

    // ConversationBindingSurface: the composer stays bound while the session is pending.
    bool bindsWhileSessionPending() const override { return true; }
    void bind(const ui::ConversationComposition& composition, const std::shared_ptr<ui::MainCoordinator>& main) override;
    void unbind() override;

    // CharacterInputIntent: a press and release of the talk key (ask) or of
    // the microphone button (talk), back to back; nothing while unbound.
    void ask() override;
    void talk() override;

    // AttachmentInputIntent: forwarded to the router while a conversation is bound.
    void requestShowArea(analytics::AnalyticsInteractionSource source) override;
    concurrencykit::Task<> requestFileAttachment() override;

    // The panel around a screen-area selection.
    void closePanel();
    // Front and key when shown, else opened for typing.
    void showPanel();
    void presentPanel(ComposerMode mode, std::optional<ListeningKind> listeningKind);

    // What the tests and the capture surface read.
    bool isPanelShown() const noexcept { return panel_ != nullptr; }
    windowmanagement::KeyablePanel* panel() const noexcept { return panel_.get(); }
    ComposerView* view() const noexcept { return view_; }
    const std::shared_ptr<ComposerViewModel>& viewModel() const noexcept { return viewModel_; }
    const std::shared_ptr<AttachmentsViewModel>& attachmentsViewModel() const noexcept { return attachmentsViewModel_; }
    const std::shared_ptr<AttachmentsCoordinator>& attachmentsCoordinator() const noexcept { return attachmentsCoordinator_; }
    const ComposerPressCycle::State& pressState() const noexcept { return pressCycle_.state(); }
    bool isBound() const noexcept { return composition_.has_value(); }
    bool isHotkeyRegistered() const noexcept { return hotkeyRegistered_; }
    bool hasCommitTask() const { return commitTask_.valid() && !commitTask_.isDone(); }

private:
    // What the composer keeps of the bound conversation.
    struct ActiveComposition {
        std::string characterTitle;
        core::CharacterArt characterArt;
        ComposerViewModel::SubmitHandler submit;
        std::function<void(bool)> typingChanged;
        std::shared_ptr<core::ComposerCallViewModelType> callViewModel;
        EventBus<core::TranscriptEvent> transcriptUpdates;
        // Holds the character's unsent draft.
        std::shared_ptr<core::MainViewModelType> main;
    };

    void keepDraft();
    void flushDraft();

    void attachMain(const std::shared_ptr<ui::MainCoordinator>& main);
    void forgetMain();
    void installHotkey();
    void uninstallHotkey();
    void tearDown();

    void feed(const ComposerPressCycle::Event& event);
    void apply(const std::vector<ComposerPressCycle::Effect>& effects);
    void startHoldTimer();
    void cancelHoldTimer();
    void togglePanel();
    void startListening(ListeningKind kind);
    void stopListening(ListeningEnd end);
    void restoreMicrophone();
    static concurrencykit::Task<void> commit(std::weak_ptr<ComposerSurface> weak, std::shared_ptr<ComposerViewModel> viewModel);

    void placePanel();
    void followViewSize();
    void panelClosedOnItsOwn();
    void dismissedByMonitor();
    bool ignoresGlobalClick(windowsystem::Point at) const;

    Kit kit_;
    std::shared_ptr<core::ConversationAnalyticsProtocol> analytics_;
    std::unique_ptr<windowmanagement::KeyablePanel> panel_;
    ComposerView* view_ = nullptr;
    std::shared_ptr<ComposerViewModel> viewModel_;
    std::shared_ptr<AttachmentsViewModel> attachmentsViewModel_;
    std::optional<ActiveComposition> composition_;
    std::unique_ptr<windowmanagement::WindowCloseObserver> windowDelegate_;
    std::shared_ptr<windowmanagement::PanelDismissMonitor> dismissMonitor_;
    std::optional<core::VoiceActivity> voiceActivity_;
    // Kept so that its device manager outlives the view model reading it.
    std::shared_ptr<audioengine::AudioEngine> engine_;
    std::shared_ptr<AttachmentsCoordinator> attachmentsCoordinator_;
    std::shared_ptr<AttachmentsRouter> attachmentsRouter_;
    ComposerPressCycle pressCycle_;
    concurrencykit::TaskHandle<void> holdTask_;
    concurrencykit::TaskHandle<void> commitTask_;
    bool didUnmuteForListening_ = false;
    std::weak_ptr<ui::MainCoordinator> attachedMain_;
    std::optional<std::string> boundCharacterId_;
    bool hotkeyRegistered_ = false;
    std::shared_ptr<void> applicationStateWatch_;
};

}  // namespace lumora::composer
