/*
 * Turns appearance, disappearance and scene-phase changes into one visibility flag and reports the
 * screen when that flag goes from hidden to visible, unless a counter shared by the modifiers says
 * a remake is in progress.
 */
#include "Analytics/ScreenTrackingModifier.h"

#include "ConcurrencyKit/Executor.h"
#include "ConcurrencyKit/MainThread.h"

namespace lumora::analytics {

namespace {

int remakes = 0;  // main thread only

}  // namespace

ScreenTrackingModifier::ScreenTrackingModifier(AnalyticsScreen screen, std::optional<AnalyticsProperties> properties,
                                               ScenePhase scenePhase)
    : screen_(std::move(screen)), properties_(std::move(properties)), scenePhase_(scenePhase) {
    concurrencykit::assertMainThread();
    // False whatever the phase, since the view is not on screen yet, so the first appearance
    // outside the background counts as a change.
    wasVisible_ = isVisible();
}

void ScreenTrackingModifier::viewDidAppear() {
    concurrencykit::assertMainThread();
    isOnScreen_ = true;
    visibilityMayHaveChanged();
}

void ScreenTrackingModifier::viewDidDisappear() {
    concurrencykit::assertMainThread();
    isOnScreen_ = false;
    visibilityMayHaveChanged();
}

void ScreenTrackingModifier::setScenePhase(ScenePhase phase) {
    concurrencykit::assertMainThread();
    scenePhase_ = phase;
    visibilityMayHaveChanged();
}

void ScreenTrackingModifier::visibilityMayHaveChanged() {
    bool visible = isVisible();
    if (visible == wasVisible_) return;
    // Stored even when a remake suppresses the report, so the end of the remake cannot bring a
    // late one.
    wasVisible_ = visible;
    if (visible && remakes == 0) provider_.trackScreen(screen_, properties_);
}

ScreenTrackingModifier::SameScreenRemake::SameScreenRemake() {
    concurrencykit::assertMainThread();
    ++remakes;
}

ScreenTrackingModifier::SameScreenRemake::~SameScreenRemake() { --remakes; }

}  // namespace lumora::analytics
