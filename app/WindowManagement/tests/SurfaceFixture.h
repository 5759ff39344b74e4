/*
 * Launches a coordinator with the window layer's surfaces for tests to drive and read back. The
 * constructor places the window; launch() saves any given state, starts the coordinator and then
 * looks up the surfaces, so their pointers are null before it. Results are read from shared
 * in-memory parts: the window, the event monitors, the quick menu, the renderer commands and the
 * saved state.
 */
#pragma once

// The window layer's own surfaces in a coordinator over real parts
// (CoordinatorFixture.h): the built-in list with in-memory corner handles
// and event monitors, a quick menu that notes its dismissals, and the
// renderer's camera and background commands read back as text.

#include <memory>
#include <string>
#include <vector>

#include "Core/Settings/BackgroundSettings.h"
#include "RenderingProtocol/RenderingCommand.h"
#include "RenderingProtocol/RenderingEvent.h"
#include "WindowManagement/FullscreenToggleSurface.h"
#include "WindowManagement/ResizeSurface.h"
#include "WindowManagement/ShortcutRegistrySurface.h"
#include "WindowManagement/ViewModeSurface.h"
#include "WindowManagement/WindowEvents.h"
#include "WindowManagement/WindowStateStore.h"
#include "WindowSystem/WindowLevels.h"
#include "WindowManagement/tests/CoordinatorFixture.h"

namespace lumora::windowmanagement::testing {

// Tests may set presented directly to mimic an open menu without counting a presentation. A
// dismissal counts even when the menu is already closed, so needless calls show up.
class RecordingQuickMenu final : public QuickMenuPresenting {
public:
    bool isQuickMenuPresented() const override { return presented; }
    void presentQuickMenu(QuickMenuPresentationSource source, windowsystem::Point anchor) override {
        presented = true;
        ++presentations;
        lastSource = source;
        lastAnchor = anchor;
    }
    void dismissQuickMenu() override {
        presented = false;
        ++dismissals;
    }
    bool presented = false;
    int dismissals = 0;
    int presentations = 0;
    std::optional<QuickMenuPresentationSource> lastSource;
    windowsystem::Point lastAnchor;
};

class SurfaceHarness : public CoordinatorHarness {
public:
    using Session = CoordinatorHarness::Session;

    SurfaceHarness() {
        // Set before the launch; its top edge, 200 + 700 = 900, is the line that a restored
        // windowed size hangs from.
        window->setFrame({100, 200, 592, 700});
        window->orderInBelowOthers();
    }

    // The built-in surfaces and the quick menu; `stored` is the window state
    // found at launch.
    void launch(Session session, std::optional<WindowState> stored = std::nullopt) {
        // Must precede the start, which reads the saved state.
        if (stored) WindowStateStore(defaults).save(*stored);
        auto surfaces = WindowCoordinator::builtInSurfaces(
            {.eventMonitors = monitors, .resizeHandles = InMemoryResizeHandle::factory(&handles)});
        surfaces.push_back(quickMenu);
        startWith(session, std::move(surfaces));
        viewMode = coordinator->requireSurface<ViewModeSurface>();
        resize = coordinator->requireSurface<ResizeSurface>();
        toggle = coordinator->requireSurface<FullscreenToggleSurface>();
        // The renderer has shown a character, so camera and background reach it.
        engine->receive({renderingprotocol::renderingevent::CharacterState{
            {"ivy", renderingprotocol::CharacterState::ready()}}});
        // Drops what was sent up to here, so a test's first rendererSettings() begins at its own
        // actions.
        commands.clear();
    }

    // "camera N" and "alpha A" for each such command, in order.
    std::vector<std::string> rendererSettings() {
        namespace cmd = renderingprotocol::renderingcommand;
        namespace setting = renderingprotocol::charactersetting;
        std::vector<std::string> found;
        // Taking the list empties it: each call reports the commands since the one before, and
        // commands of other kinds are dropped with them.
        for (const auto& command : std::exchange(commands, {})) {
            const auto* characterSetting = std::get_if<cmd::CharacterSetting>(&command.value);
            if (!characterSetting) continue;
            if (const auto* camera = std::get_if<setting::Camera>(&characterSetting->setting.value))
                found.push_back("camera " + std::to_string(camera->index));
            // The cast cuts to a whole number, so an alpha of 1.0 reads as "alpha 1".
            if (const auto* alpha = std::get_if<setting::BackgroundAlpha>(&characterSetting->setting.value))
                found.push_back("alpha " + std::to_string(static_cast<int>(alpha->alpha)));
        }
        return found;
    }
    // The mark is the number of provider calls at an earlier moment, which makes it the index of
    // the first later one.
    std::vector<analytics::testing::ProviderCall> callsSince(std::size_t mark, const std::string& name) const {
        const auto calls = provider->calls();
        std::vector<analytics::testing::ProviderCall> found;
        for (std::size_t i = mark; i < calls.size(); ++i)
            if (calls[i].name == name) found.push_back(calls[i]);
        return found;
    }
    // Loads through a fresh store, so it shows what was saved and not what a surface holds in
    // memory.
    std::optional<WindowState> stored() { return WindowStateStore(defaults).load(); }
    bool backgroundHidden() { return coordinator->backgroundSettings()->isViewModeHidingBackground(); }
    bool escape() { return monitors->deliver({.kind = LocalEvent::Kind::keyDown, .isEscape = true}); }
    windowsystem::Size windowSize() { return {window->frame().width, window->frame().height}; }

    std::shared_ptr<InMemoryWindowEventMonitors> monitors = std::make_shared<InMemoryWindowEventMonitors>();
    // Raw pointers that own nothing. The factory adds the handles it makes, so a test that starts
    // the surface anew clears the list first.
    std::vector<InMemoryResizeHandle*> handles;
    std::shared_ptr<RecordingQuickMenu> quickMenu = std::make_shared<RecordingQuickMenu>();
    std::shared_ptr<ViewModeSurface> viewMode;
    std::shared_ptr<ResizeSurface> resize;
    std::shared_ptr<FullscreenToggleSurface> toggle;
};

}  // namespace lumora::windowmanagement::testing
