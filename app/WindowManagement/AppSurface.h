#pragma once

// The interface of every surface (a panel, a window, the status item, an
// observer of system events) that the window coordinator owns in its one
// ordered list, its three refinements (conversation binding, character
// reload, suspension) and the intents through which one feature reaches
// another without knowing its type. Surfaces keep the coordinator weakly;
// everything here is called on the main thread only.
//
// Calling order a surface may rely on:
// 1. attach comes first; start once after every surface is attached; stop
//    once at shutdown, after the conversation is unbound, and no
//    phaseDidChange after it.
// 2. phaseDidChange comes after the coordinator has updated its own state
//    for the phase and before it binds a session's conversation.
// 3. sessionWillEnd comes while the session still exists, before a sign-out
//    starts; for an account deletion only once the deletion request has
//    succeeded (a failed deletion tells nobody).
// 4. bind only while not suspended and the phase is a session phase of that
//    same main coordinator; while pending only where bindsWhileSessionPending.
//    It may come again with the same composition.
// 5. unbind goes to every binding surface when a binding ends, bound or not,
//    and while pending to every one that does not bind then, on each
//    application of that phase.
// 6. characterWillReload and characterDidReload come in pairs around a
//    switch; a failed switch that restores sends characterWillReload again.
// 7. Each suspend (and resume) completes before the next surface's starts.

#include <memory>
#include <string>

#include "Analytics/AnalyticsInteractionSource.h"
#include "ConcurrencyKit/Task.h"
#include "WindowManagement/AppPhase.h"
#include "WindowSystem/ScreenGeometry.h"

namespace lumora::api {
struct SessionCredentials;
}
namespace lumora::ui {
struct ConversationComposition;
}

namespace lumora::windowmanagement {

class WindowCoordinator;

enum class SessionEndReason { loggedOut, accountDeleted };

class AppSurface {
public:
    virtual ~AppSurface() = default;

    // Keeps the coordinator weakly.
    virtual void attach(const std::shared_ptr<WindowCoordinator>& coordinator) { coordinator_ = coordinator; }
    virtual void start() {}
    virtual void stop() {}
    virtual void phaseDidChange(const AppPhase& /*phase*/) {}
    virtual void sessionWillEnd(const std::string& /*userID*/, SessionEndReason /*reason*/) {}

protected:
    std::shared_ptr<WindowCoordinator> coordinator() const { return coordinator_.lock(); }

private:
    std::weak_ptr<WindowCoordinator> coordinator_;
};

class ConversationBindingSurface : public virtual AppSurface {
public:
    virtual bool bindsWhileSessionPending() const { return false; }
    virtual void bind(const ui::ConversationComposition& composition,
                      const std::shared_ptr<ui::MainCoordinator>& main) = 0;
    virtual void unbind() = 0;
};

class CharacterReloadingSurface : public virtual AppSurface {
public:
    virtual void characterWillReload() {}
    virtual void characterDidReload(const std::shared_ptr<ui::MainCoordinator>& /*main*/,
                                    const ui::ConversationComposition& /*composition*/) {}
};

class SuspendableSurface : public virtual AppSurface {
public:
    virtual concurrencykit::Task<> suspend() = 0;
    virtual concurrencykit::Task<> resume() = 0;
};

class CharacterInputIntent : public virtual AppSurface {
public:
    virtual void ask() = 0;
    virtual void talk() = 0;
};

class AttachmentInputIntent : public virtual AppSurface {
public:
    virtual void requestShowArea(analytics::AnalyticsInteractionSource source) = 0;
    virtual concurrencykit::Task<> requestFileAttachment() = 0;
};

enum class QuickMenuPresentationSource { characterClick, statusItem };

class QuickMenuPresenting : public virtual AppSurface {
public:
    virtual bool isQuickMenuPresented() const = 0;
    // `anchor` in screen coordinates, bottom-left origin.
    virtual void presentQuickMenu(QuickMenuPresentationSource source, windowsystem::Point anchor) = 0;
    virtual void dismissQuickMenu() = 0;
};

class LoginCompletionHandler : public virtual AppSurface {
public:
    virtual void handleLoginCompletion(const api::SessionCredentials& credentials) = 0;
};

}  // namespace lumora::windowmanagement
