/*
 * Feeds the talk hotkey, the side menu's rows and the microphone button into one press cycle, then
 * carries out the effects it returns: hold timer, panel, listening. attach and bind come first,
 * because presentPanel refuses to open until a conversation is bound and attachMain has made the
 * attachments coordinator and router. The composer view model outlives closePanel, so a reopened
 * panel continues with the same text; tearDown and a close by the window itself drop it. Drafts
 * are reached through composition_, so each step that clears or replaces it flushes first.
 */
#include "Composer/widgets/ComposerSurface.h"

#include <QEvent>
#include <QGuiApplication>
#include <QPointer>
#include <QScreen>
#include <QTextCursor>

#include "AudioEngine/AudioEngine.h"
#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/MainThread.h"
#include "Core/Analytics/ConversationAnalytics.h"
#include "Core/Main/MainViewModel.h"
#include "Composer/widgets/AttachmentsFeatureFactory.h"
#include "Composer/widgets/AttachmentsViewModel.h"
#include "Composer/widgets/ComposerView.h"
#include "Composer/widgets/ScreenCaptureSurface.h"
#include "Hotkeys/HotkeyBindings.h"
#include "Hotkeys/HotkeyDisplay.h"
#include "MainSession/ConversationComposition.h"
#include "MainSession/MainCoordinator.h"
#include "UI/widgets/ComposerChip.h"
#include "UI/Composer/ComposerChipRules.h"
#include "UIComponents/widgets/ScreenCoordinates.h"
#include "UIComponents/widgets/Shapes.h"
#include "UIComponents/widgets/WindowFade.h"
#include "WindowManagement/AppWindows.h"
#include "WindowManagement/PanelDismissMonitor.h"
#include "WindowManagement/ShortcutRegistrySurface.h"
#include "WindowManagement/WindowCoordinator.h"
#include "WindowManagement/widgets/Panels.h"
#include "WindowManagement/widgets/QtWindowEventMonitors.h"
#include "WindowManagement/widgets/WindowCloseObserver.h"
#include "WindowSystem/WindowLevels.h"
#include "WindowSystem/X11Display.h"
#include "UIComponents/widgets/QtManagedWindow.h"

namespace lumora::composer {

namespace ck = concurrencykit;
namespace wm = windowmanagement;
namespace ws = windowsystem;
using Cycle = ComposerPressCycle;

namespace {

// The left and bottom edges belong to the frame, the right and top ones do not, so a point on the
// border of two adjoining screens matches one of them. With x 0 and width 1920, 1919 is inside and
// 1920 falls to the neighbour.
bool holds(const ws::Rect& frame, ws::Point point) {
    return point.x >= frame.x && point.x < frame.x + frame.width && point.y >= frame.y && point.y < frame.y + frame.height;
}

// The screen-area hotkey's key chips: the user's binding, or the default one
// when the user switched it off.
std::optional<uicomponents::KeyBinding> showAreaKeyBinding() {
    const auto bindings = hotkeys::HotkeyBindings::shared();
    if (!bindings) return std::nullopt;
    const auto& id = hotkeys::HotkeyID::captureScreenshot();
    const auto binding = bindings->binding(id).value_or(id.defaultBinding);
    uicomponents::KeyBinding keys;
    for (const auto& part : hotkeys::displayParts(binding, bindings->keyboardLayout().get())) keys.parts.push_back(part.text());
    return keys;
}

// Without a compositor the panel's clear parts would show black: the panel
// is cut to the chip's bubble after each layout (the shadow goes then).
class BubbleCut final : public QObject {
public:
    // The panel is the QObject parent, so the cutter is deleted with it and nobody else has to
    // keep it. The view is tracked by a QPointer because it may be gone when a queued cut runs.
    BubbleCut(QWidget* panel, ComposerView* view) : QObject(panel), panel_(panel), view_(view) {
        panel->installEventFilter(this);
        view->installEventFilter(this);
    }
    // Layout often sends several events in a row; the flag folds them into one cut. Nothing is
    // scheduled where window transparency works.
    void schedule() {
        if (scheduled_ || uicomponents::windowAlphaShows()) return;
        scheduled_ = true;
        // Queued, so that the chip is measured after the current events have been handled. The
        // flag is cleared first, which lets a later layout ask for another cut.
        QMetaObject::invokeMethod(this, [this] {
            scheduled_ = false;
            if (!view_) return;
            const auto* chip = view_->chip();
            const QRectF bubble(chip->mapTo(panel_, QPoint()), QSizeF(chip->size()));
            uicomponents::maskToShape(panel_, uicomponents::roundedRectangle(bubble, ui::ComposerChipMetrics::bubbleCornerRadius));
        }, Qt::QueuedConnection);
    }

protected:
    bool eventFilter(QObject*, QEvent* event) override {
        const auto type = event->type();
        if (type == QEvent::Move || type == QEvent::Resize || type == QEvent::Show || type == QEvent::LayoutRequest) schedule();
        // False lets each event continue to its widget: the filter watches and does not consume.
        return false;
    }

private:
    QWidget* panel_;
    QPointer<ComposerView> view_;
    bool scheduled_ = false;
};

}  // namespace

// Works on plain values and asks no window or screen itself, so placement can be checked without a
// display. If frames overlap, the first match in the list wins.
std::optional<ws::Point> composerPanelOrigin(ws::Point pointer, std::span<const uicomponents::ScreenArea> screens,
                                             std::optional<std::size_t> mainIndex, ws::Size panelSize) {
    const uicomponents::ScreenArea* screen = nullptr;
    for (const auto& each : screens) {
        if (holds(each.frame, pointer)) {
            screen = &each;
            break;
        }
    }
    // The index is checked against the list, so a main screen that the list lacks ends in nullopt
    // instead of an out-of-range read.
    if (!screen && mainIndex && *mainIndex < screens.size()) screen = &screens[*mainIndex];
    if (!screen) return std::nullopt;
    const auto& visible = screen->visibleFrame;
    // For a visible frame at x 0, y 40 and width 1920, a panel 400 wide gets x = 0 + 960 - 200 =
    // 760 and y = 40 + 138 = 178.
    return ws::Point{visible.x + visible.width / 2 - panelSize.width / 2, visible.y + ComposerSurface::bottomInset};
}

// The surface has to live in a shared_ptr, since its callbacks are built from weak_from_this. The
// Private argument keeps outside code from constructing it any other way.
std::shared_ptr<ComposerSurface> ComposerSurface::make(Kit kit) { return std::make_shared<ComposerSurface>(Private{}, std::move(kit)); }

// Fills the gaps in the kit with the real monitors and the X server lookup. Callbacks to the
// surface itself are left to attach, as weak_from_this yields nothing during construction.
ComposerSurface::ComposerSurface(Private, Kit kit) : kit_(std::move(kit)) {
    concurrencykit::assertMainThread();
    if (!kit_.eventMonitors) kit_.eventMonitors = std::make_shared<wm::QtWindowEventMonitors>();
    if (!kit_.isCharacterPaletteClick) {
        // The X server is asked what lies under the click, over a connection
        // of the composer's own made at the first outside click.
        kit_.isCharacterPaletteClick = [display = std::shared_ptr<ws::X11Display>()](ws::Point at) mutable {
            // A lost connection is replaced at the next click rather than kept for good. If none
            // can be opened, the answer is false and the click counts as an ordinary outside
            // click.
            if (!display || !display->isConnected()) display = ws::X11Display::open();
            if (!display) return false;
            // The click is measured from the bottom of the desktop, while X counts rows from the
            // top.
            const double y = ws::flippedY(at.y, double(display->desktopHeight()));
            return ws::isInputMethodWindowClass(display->windowClassAt(std::int32_t(at.x), std::int32_t(y)));
        };
    }
}

// Callbacks hold the surface weakly and find nothing from here on, so tasks, observer and monitor
// are just stopped. The panel is handed to deleteLater, which lets a handler of its widgets that
// is still running return first.
ComposerSurface::~ComposerSurface() {
    holdTask_.cancel();
    commitTask_.cancel();
    if (windowDelegate_) windowDelegate_->remove();
    if (dismissMonitor_) dismissMonitor_->stop();
    if (panel_) {
        panel_->hide();
        panel_.release()->deleteLater();
    }
}

// MARK: - AppSurface

void ComposerSurface::attach(const std::shared_ptr<wm::WindowCoordinator>& coordinator) {
    AppSurface::attach(coordinator);
    analytics_ = std::make_shared<core::ConversationAnalyticsProvider>();
    // Attaching a second time keeps the first watch, so one change of application state does not
    // flush the draft twice.
    if (!applicationStateWatch_ && qApp) {
        std::weak_ptr<ComposerSurface> weak = weak_from_this();
        auto connection = std::make_shared<QMetaObject::Connection>(QObject::connect(
            qApp, &QGuiApplication::applicationStateChanged, qApp, [weak](Qt::ApplicationState state) {
                if (const auto self = weak.lock(); self && state != Qt::ApplicationActive) self->flushDraft();
            }));
        // A shared_ptr built with a deleter calls it even for a null pointer. The member thus
        // serves as a guard that disconnects the signal when the surface goes.
        applicationStateWatch_ = std::shared_ptr<void>(nullptr, [connection](void*) { QObject::disconnect(*connection); });
    }
    if (!coordinator) return;
    // The capture surface moves the panel out of a drag's way and brings it back.
    if (const auto capture = coordinator->surface<ScreenCaptureSurface>()) {
        std::weak_ptr<ComposerSurface> weak = weak_from_this();
        // Closing keeps the view model, so the panel that showPanel opens afterwards has the same
        // text again. It comes back in input mode.
        capture->setComposerPanelHooks({
            [weak] {
                if (const auto self = weak.lock(); self && self->isPanelShown()) self->closePanel();
            },
            [weak] {
                if (const auto self = weak.lock()) self->showPanel();
            },
        });
    }
}

// Analytics goes last because tearDown feeds the press cycle, and an effect of that may still
// report the end of listening.
void ComposerSurface::stop() {
    uninstallHotkey();
    tearDown();
    analytics_.reset();
}

// A pending session already gets its main attached, but the hotkey waits for an active one. Both
// steps ignore repeats, so the same phase may arrive more than once. On logout forgetMain follows
// tearDown, which has by then dropped this class's hold on the view model that reads the engine's
// device manager.
void ComposerSurface::phaseDidChange(const wm::AppPhase& phase) {
    switch (phase.kind()) {
    case wm::AppPhase::Kind::sessionPending: attachMain(phase.main()); break;
    case wm::AppPhase::Kind::sessionActive:
        attachMain(phase.main());
        installHotkey();
        break;
    case wm::AppPhase::Kind::loggedOut:
    case wm::AppPhase::Kind::idle:
        uninstallHotkey();
        tearDown();
        forgetMain();
        break;
    }
}

void ComposerSurface::installHotkey() {
    const auto coordinator = this->coordinator();
    // Without a coordinator the flag stays false, so the next active phase tries again.
    if (hotkeyRegistered_ || !coordinator) return;
    std::weak_ptr<ComposerSurface> weak = weak_from_this();
    coordinator->requireSurface<wm::ShortcutRegistrySurface>()->install(
        hotkeys::HotkeyID::toggleComposer(),
        [weak] {
            if (const auto self = weak.lock()) self->feed(Cycle::Press{Cycle::Source::hotkey});
        },
        [weak] {
            if (const auto self = weak.lock()) self->feed(Cycle::Release{Cycle::Source::hotkey});
        });
    hotkeyRegistered_ = true;
}

void ComposerSurface::uninstallHotkey() {
    if (hotkeyRegistered_) {
        if (const auto coordinator = this->coordinator())
            coordinator->requireSurface<wm::ShortcutRegistrySurface>()->uninstall(hotkeys::HotkeyID::toggleComposer());
    }
    // Cleared even when the coordinator is already gone, so that a later install is not skipped.
    hotkeyRegistered_ = false;
}

// Takes what the composer needs from a new main: voice level, audio engine and a fresh attachments
// pair. The main is held weakly, so the composer does not keep a finished session alive. Without a
// capture surface no pair is made and presentPanel opens nothing.
void ComposerSurface::attachMain(const std::shared_ptr<ui::MainCoordinator>& main) {
    if (!main || attachedMain_.lock() == main) return;
    attachedMain_ = main;
    std::weak_ptr<ui::MainCoordinator> weakMain = main;
    voiceActivity_ = core::VoiceActivity{[weakMain] {
        const auto held = weakMain.lock();
        // Once the main has gone, the level reads as silence.
        return held ? held->voiceActivity() : 0.0F;
    }};
    engine_ = main->audioEngine();

    const auto coordinator = this->coordinator();
    if (!coordinator) return;
    const auto capture = coordinator->surface<ScreenCaptureSurface>();
    if (!capture) return;
    std::weak_ptr<ComposerSurface> weak = weak_from_this();
    // The attachments feature uses this callback to move the panel aside and bring it back. Hiding
    // a panel that is not shown does nothing.
    auto feature = AttachmentsFeatureFactory::make(capture, [weak](bool show) {
        const auto self = weak.lock();
        if (!self) return;
        if (show) {
            self->showPanel();
        } else if (self->isPanelShown()) {
            self->closePanel();
        }
    }, kit_.fileChooser);
    attachmentsCoordinator_ = std::move(feature.coordinator);
    attachmentsRouter_ = std::move(feature.router);
}

void ComposerSurface::forgetMain() {
    voiceActivity_.reset();
    engine_.reset();
    attachedMain_.reset();
}

// MARK: - ConversationBindingSurface

void ComposerSurface::bind(const ui::ConversationComposition& composition, const std::shared_ptr<ui::MainCoordinator>& main) {
    attachMain(main);
    if (!composition.mainViewModel) return;
    const auto& character = composition.mainViewModel->character();
    // Binding the same character again keeps the composition already held, along with the text
    // being typed.
    if (boundCharacterId_ == character.id) return;
    boundCharacterId_ = character.id;
    std::shared_ptr<core::ComposerCallViewModelType> call = composition.callViewModel;
    ActiveComposition active;
    active.characterTitle = character.title;
    active.characterArt = core::CharacterArt{character.assetId, character.media};
    active.submit = [call](core::OutboundMessage message) -> ck::Task<void> {
        if (call) co_await call->send(std::move(message));
    };
    active.typingChanged = [call](bool typing) {
        if (!call) return;
        ck::spawn(ck::mainExecutor(), [call, typing]() -> ck::Task<void> { co_await call->setUserTyping(typing); },
                  {.name = "composer.typing"});
    };
    active.callViewModel = call;
    // Each watch reads the call's stream anew.
    if (call) active.transcriptUpdates = EventBus<core::TranscriptEvent>([call] { return call->transcriptUpdates(); });
    active.main = composition.mainViewModel;
    // Another character's conversation: the old draft is written, the panel starts from the new one.
    flushDraft();
    // Replaced after the flush, because flushDraft finds the old draft through this member.
    composition_ = std::move(active);
    // The new composition is in place by now, so if this change reaches keepDraft, it compares the
    // text with the new character's draft and finds them equal.
    if (viewModel_) viewModel_->setText(composition_->main->messageDraft().text());
}

void ComposerSurface::unbind() {
    tearDown();
    // tearDown dropped the attachments pair, and attachMain returns early for a main it knows.
    // Forgetting the main makes the next bind build a new pair.
    attachedMain_.reset();
}

// The order matters. Unbound is fed while conversation and view model still exist, so that its
// effects can end a listening turn; a commit started by that is cancelled next. The microphone and
// the draft are both reached through composition_ and therefore come before its reset.
void ComposerSurface::tearDown() {
    feed(Cycle::Unbound{});
    commitTask_.cancel();
    commitTask_ = {};
    // A committed spoken turn whose attachments were still going out left the
    // microphone open for the turn: it is closed again here, not left open
    // for the rest of the session.
    restoreMicrophone();
    flushDraft();
    composition_.reset();
    boundCharacterId_.reset();
    closePanel();
    if (attachmentsViewModel_) attachmentsViewModel_->stopObserving();
    attachmentsViewModel_.reset();
    viewModel_.reset();
    attachmentsCoordinator_.reset();
    attachmentsRouter_.reset();
}

// MARK: - Intents

void ComposerSurface::ask() {
    if (!composition_) return;
    feed(Cycle::Press{Cycle::Source::hotkey});
    feed(Cycle::Release{Cycle::Source::hotkey});
}

void ComposerSurface::talk() {
    if (!composition_) return;
    feed(Cycle::Press{Cycle::Source::micButton});
    feed(Cycle::Release{Cycle::Source::micButton});
}

void ComposerSurface::requestShowArea(analytics::AnalyticsInteractionSource source) {
    if (composition_ && attachmentsRouter_) attachmentsRouter_->requestShowArea(source);
}

ck::Task<> ComposerSurface::requestFileAttachment() {
    // The caller may be on another executor, and the bound state is read on the main thread.
    co_await ck::on(ck::mainExecutor());
    if (composition_ && attachmentsRouter_) attachmentsRouter_->requestSendFile();
}

// MARK: - Press cycle

void ComposerSurface::feed(const Cycle::Event& event) { apply(pressCycle_.handle(event)); }

void ComposerSurface::apply(const std::vector<Cycle::Effect>& effects) {
    for (const auto& effect : effects) {
        std::visit(
            [this](const auto& each) {
                using E = std::decay_t<decltype(each)>;
                if constexpr (std::is_same_v<E, Cycle::StartHoldTimer>) {
                    startHoldTimer();
                } else if constexpr (std::is_same_v<E, Cycle::CancelHoldTimer>) {
                    cancelHoldTimer();
                } else if constexpr (std::is_same_v<E, Cycle::TogglePanel>) {
                    togglePanel();
                } else if constexpr (std::is_same_v<E, Cycle::StartListening>) {
                    startListening(each.kind);
                } else {
                    // The last branch takes what remains and reads its end field. A new kind of
                    // effect without that field fails to compile here until it gets a branch of
                    // its own.
                    stopListening(each.end);
                }
            },
            effect);
    }
}

// Starting again cancels the earlier timer, so one press cannot be ended by the timer of the press
// before. The task holds the surface weakly and feeds HoldElapsed after 300 ms.
void ComposerSurface::startHoldTimer() {
    holdTask_.cancel();
    std::weak_ptr<ComposerSurface> weak = weak_from_this();
    holdTask_ = ck::spawn(ck::mainExecutor(), [weak]() -> ck::Task<void> {
        try {
            co_await ck::sleepFor(holdDuration);
        } catch (const ck::CancellationError&) {
            co_return;
        }
        // Cancellation can arrive after the sleep has ended but before this line runs. Without the
        // check, a key already released could still be reported as held.
        if (ck::isCancelled()) co_return;
        if (const auto self = weak.lock()) self->feed(Cycle::HoldElapsed{});
    }, {.name = "composer.hold", .clock = kit_.clock});
}

void ComposerSurface::cancelHoldTimer() {
    holdTask_.cancel();
    holdTask_ = {};
}

void ComposerSurface::togglePanel() {
    if (isPanelShown()) {
        closePanel();
    } else if (composition_) {
        presentPanel(ComposerMode::input, std::nullopt);
    }
}

// An open panel is switched over in place and keeps its text; otherwise one is opened in listening
// mode. If presentPanel refuses, the view model may be missing, hence the check before the
// transcript is watched.
void ComposerSurface::startListening(ListeningKind kind) {
    if (!composition_) return;
    if (analytics_) analytics_->track(core::ConversationAnalytics::PttStart{});
    if (isPanelShown() && viewModel_) {
        viewModel_->setListeningKind(kind);
        viewModel_->setMode(ComposerMode::listening);
    } else {
        presentPanel(ComposerMode::listening, kind);
    }
    if (viewModel_) viewModel_->watchTranscript(composition_->transcriptUpdates);
    const auto& call = composition_->callViewModel;
    // The flag records that the composer opened the microphone. One that was open before is left
    // alone, and so restoreMicrophone will not mute it later.
    if (call && call->microphone() == core::Microphone::muted) {
        call->toggleMute();
        didUnmuteForListening_ = true;
    }
}

// Ends listening in one of two ways. A committed turn with both a transcript and attachments
// leaves the microphone open until commit has staged the images; any other end restores it at
// once. The panel closes in both cases.
void ComposerSurface::stopListening(ListeningEnd end) {
    if (analytics_) analytics_->track(core::ConversationAnalytics::PttStop{});
    if (end == ListeningEnd::commit && composition_ && composition_->callViewModel) {
        // A toggled turn is recorded as voiceTap; a held one, or one without a view model, as
        // voiceHold.
        const bool tapped = viewModel_ && viewModel_->listeningKind() == ListeningKind::toggled;
        composition_->callViewModel->recordTurnSubmit(tapped ? core::AnalyticsInputMethod::voiceTap
                                                             : core::AnalyticsInputMethod::voiceHold,
                                                      std::nullopt);
    }
    if (viewModel_) viewModel_->stopWatchingTranscript();
    if (end == ListeningEnd::commit && viewModel_ && viewModel_->hasTranscriptAndAttachments()) {
        commitTask_.cancel();
        // The task gets its own reference to the view model, so the attachments stay reachable
        // even if the panel's state is dropped meanwhile.
        commitTask_ = ck::spawn(ck::mainExecutor(), commit(weak_from_this(), viewModel_), {.name = "composer.commit"});
        closePanel();
        return;
    }
    restoreMicrophone();
    closePanel();
}

// Static and given a weak surface, so that waiting for attachments does not keep the composer
// alive.
ck::Task<void> ComposerSurface::commit(std::weak_ptr<ComposerSurface> weak, std::shared_ptr<ComposerViewModel> viewModel) {
    try {
        auto attachments = co_await viewModel->coordinator()->readyAttachments();
        if (const auto& call = viewModel->callViewModel()) co_await call->stageAttachments(std::move(attachments));
        // Removed after staging has finished, so a cancellation during either wait leaves them in
        // the coordinator.
        viewModel->coordinator()->removeAll();
    } catch (const ck::CancellationError&) {
        // Whoever cancels takes over the microphone: tearDown restores it itself, and a newer
        // commit does so when it ends.
        co_return;
    }
    if (ck::isCancelled()) co_return;
    if (const auto self = weak.lock()) self->restoreMicrophone();
}

void ComposerSurface::restoreMicrophone() {
    // Reading and clearing the flag in one step makes a second call harmless.
    const bool unmuted = std::exchange(didUnmuteForListening_, false);
    if (!unmuted || !composition_ || !composition_->callViewModel) return;
    // The user may have muted meanwhile, and toggling then would open the microphone again.
    if (composition_->callViewModel->microphone() == core::Microphone::active) composition_->callViewModel->toggleMute();
}

// MARK: - Panel

void ComposerSurface::showPanel() {
    if (panel_) {
        uicomponents::orderWindowFront(panel_.get());
        panel_->raise();
        panel_->activateWindow();
        return;
    }
    if (composition_) presentPanel(ComposerMode::input, std::nullopt);
}

// Opens the panel or switches the shown one to the given mode. Panel, observer and monitor are new
// for each opening, while the two view models are reused if they still exist.
void ComposerSurface::presentPanel(ComposerMode mode, std::optional<ListeningKind> listeningKind) {
    if (!composition_ || !attachmentsCoordinator_ || !attachmentsRouter_) return;
    const auto coordinator = this->coordinator();
    if (coordinator) {
        // Comes before the check for an existing panel, so one that reappears because of the
        // cancelled selection is reused, not doubled.
        if (const auto capture = coordinator->surface<ScreenCaptureSurface>()) capture->cancelSelection();
    }
    // Opening again while shown: the one panel is kept.
    if (panel_) {
        if (viewModel_) {
            viewModel_->setListeningKind(listeningKind);
            viewModel_->setMode(mode);
        }
        showPanel();
        return;
    }
    std::weak_ptr<ComposerSurface> weak = weak_from_this();
    if (!viewModel_) {
        // Copied, so that a message on its way keeps its handler when another conversation
        // replaces composition_.
        auto submit = composition_->submit;
        viewModel_ = ComposerViewModel::make(
            attachmentsCoordinator_, composition_->callViewModel, voiceActivity_, engine_ ? &engine_->deviceManager() : nullptr,
            composition_->characterTitle, composition_->characterArt,
            [weak, submit](core::OutboundMessage message) -> ck::Task<void> {
                if (submit) co_await submit(std::move(message));
                if (const auto self = weak.lock()) self->closePanel();
            },
            composition_->typingChanged);
        // The draft is loaded before the observer is added, so that loading it does not count as
        // an edit.
        if (composition_->main) viewModel_->setText(composition_->main->messageDraft().text());
        viewModel_->addObserver([weak] {
            if (const auto self = weak.lock()) self->keepDraft();
        });
    }
    viewModel_->startObservingAudioInput();
    viewModel_->setListeningKind(listeningKind);
    viewModel_->setMode(mode);
    // These handlers are assigned, not added, so reopening with the same view model does not make
    // one press count twice.
    viewModel_->onMicButtonPressed = [weak] {
        if (const auto self = weak.lock()) self->feed(Cycle::Press{Cycle::Source::micButton});
    };
    viewModel_->onMicButtonReleased = [weak] {
        if (const auto self = weak.lock()) self->feed(Cycle::Release{Cycle::Source::micButton});
    };
    viewModel_->onSendRequested = [weak] {
        if (const auto self = weak.lock()) self->feed(Cycle::SendRequested{});
    };
    if (!attachmentsViewModel_) attachmentsViewModel_ = AttachmentsViewModel::make(attachmentsCoordinator_);
    attachmentsViewModel_->startObserving();

    auto panel = std::make_unique<wm::KeyablePanel>();
    panel->setObjectName(QStringLiteral("composerPanel"));
    panel->setWindowTitle(QStringLiteral("Lumora"));
    const auto& window = panel->managedWindow();
    window->setMovable(true);
    window->setLevel(ws::windowlevel::panel);
    view_ = new ComposerView(viewModel_, attachmentsViewModel_, AttachButtonViewModel(attachmentsRouter_, showAreaKeyBinding()));
    view_->onSizeChange = [weak](QSize) {
        if (const auto self = weak.lock()) self->followViewSize();
    };
    wm::overlaypanel::setContent(view_, panel.get());
    (new BubbleCut(panel.get(), view_))->schedule();
    // Stored once the content is in place. Until then followViewSize finds no panel and ignores
    // size changes from the set-up.
    panel_ = std::move(panel);
    placePanel();

    // Meant for closes that did not start here. closePanel removes the observer before it hides
    // the window.
    windowDelegate_ = std::make_unique<wm::WindowCloseObserver>(panel_.get(), [weak] {
        if (const auto self = weak.lock()) self->panelClosedOnItsOwn();
    });
    panel_->show();
    showPanel();
    auto* field = view_->chip()->field();
    field->setFocus(Qt::ActiveWindowFocusReason);
    // Text kept from before is typed on at its end.
    field->moveCursor(QTextCursor::End);

    // Created after the panel is on screen. The first callback lets a click in the character
    // palette pass, the second ends the press cycle and closes the panel.
    dismissMonitor_ = std::make_shared<wm::PanelDismissMonitor>(
        kit_.eventMonitors, panel_->managedWindow(), [] { return std::vector<std::shared_ptr<ws::ManagedWindow>>{}; },
        [weak](ws::Point at) {
            const auto self = weak.lock();
            return self && self->ignoresGlobalClick(at);
        },
        [weak] {
            if (const auto self = weak.lock()) self->dismissedByMonitor();
        });
    dismissMonitor_->start();
}

void ComposerSurface::placePanel() {
    if (!panel_) return;
    const auto& window = panel_->managedWindow();
    const QSize hint = panel_->size();
    const ws::Size size{double(hint.width()), double(hint.height())};
    const auto screens = uicomponents::screenAreas();
    std::optional<std::size_t> mainIndex;
    const auto qtScreens = QGuiApplication::screens();
    // indexOf gives -1 when there is no primary screen, and mainIndex then stays empty. The index
    // is used on screenAreas, so both lists have to be in the same order.
    if (const auto primary = qtScreens.indexOf(QGuiApplication::primaryScreen()); primary >= 0) mainIndex = std::size_t(primary);
    if (const auto origin = composerPanelOrigin(uicomponents::pointerLocation(), screens, mainIndex, size)) {
        window->setFrame({origin->x, origin->y, size.width, size.height});
        return;
    }
    // No screen at all: the middle of the desktop.
    window->setFrame({-size.width / 2, uicomponents::desktopHeight() / 2 - size.height / 2, size.width, size.height});
}

void ComposerSurface::followViewSize() {
    if (!panel_ || !view_) return;
    // The larger value wins for each side separately: a hint of 360 by 40 and a minimum of 380 by
    // 36 give 380 by 40.
    const QSize size = view_->sizeHint().expandedTo(view_->minimumSizeHint());
    const auto& window = panel_->managedWindow();
    const auto frame = window->frame();
    // The bottom edge stays where it was: the panel grows upward.
    window->setFrame({frame.x, frame.y, double(size.width()), double(size.height())});
}

bool ComposerSurface::ignoresGlobalClick(ws::Point at) const {
    return kit_.isCharacterPaletteClick && kit_.isCharacterPaletteClick(at);
}

void ComposerSurface::keepDraft() {
    if (!composition_ || !composition_->main || !viewModel_) return;
    // The observer may run for changes other than text, so an unchanged draft is not set again.
    // Storing it is left to flushDraft.
    if (viewModel_->text() != composition_->main->messageDraft().text()) composition_->main->messageDraft().setText(viewModel_->text());
}

void ComposerSurface::flushDraft() {
    if (composition_ && composition_->main) composition_->main->messageDraft().flush();
}

// Does nothing when no panel is shown, so callers need not check. The view models and attachments
// stay for the next opening.
void ComposerSurface::closePanel() {
    if (!panel_) return;
    flushDraft();
    // Removed before hiding, so that this hide cannot be taken for a close by the window, which
    // would discard the draft.
    if (windowDelegate_) windowDelegate_->remove();
    windowDelegate_.reset();
    if (QWidget* focused = panel_->focusWidget()) focused->clearFocus();
    uicomponents::stopWindowFade(panel_.get());
    panel_->hide();
    if (dismissMonitor_) dismissMonitor_->stop();
    dismissMonitor_.reset();
    view_ = nullptr;
    // The close may come from the panel's own controls: its widgets go once
    // their handlers have returned.
    panel_.release()->deleteLater();
    wm::releaseClosedWindowMemory();
}

// Unlike closePanel, this throws the message away: text, view models and attachments. The emptied
// draft is flushed as well, so the old text does not return at the next opening.
void ComposerSurface::panelClosedOnItsOwn() {
    // Closed by its window, the text is discarded, and so is the draft.
    if (composition_ && composition_->main) composition_->main->messageDraft().setText("");
    flushDraft();
    // Called from the observer's own event filter: it goes afterwards.
    if (windowDelegate_) windowDelegate_.release()->deleteLater();
    if (panel_) {
        panel_.release()->deleteLater();
        wm::releaseClosedWindowMemory();
    }
    view_ = nullptr;
    if (attachmentsViewModel_) attachmentsViewModel_->stopObserving();
    attachmentsViewModel_.reset();
    viewModel_.reset();
    // The tiles went with the view models: the images behind them must not
    // go out unseen with the next message.
    if (attachmentsCoordinator_) attachmentsCoordinator_->removeAll();
    if (dismissMonitor_) dismissMonitor_->stop();
    dismissMonitor_.reset();
    // Fed last, when panel and view model are gone. If it ends a listening turn, stopListening
    // finds nothing to commit, restores the microphone, and its closePanel returns at once.
    feed(Cycle::PanelClosed{});
}

// The cycle hears of it while panel and view model still exist, so a turn in progress can end
// normally. If an effect has already closed the panel, the second call does nothing. The text is
// kept as the draft.
void ComposerSurface::dismissedByMonitor() {
    feed(Cycle::PanelClosed{});
    closePanel();
}

}  // namespace lumora::composer
