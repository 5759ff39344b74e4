#pragma once

// The kit's small modifiers: the feedback player and the haptic modifier, the
// tap that runs beside a subtree's own gestures, the swipe-down recogniser,
// the localized label, the watermark logo, the status bar overlay and the
// voice-activity glow.

#include <QLabel>
#include <QObject>
#include <QPoint>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>

#include "ConcurrencyKit/ChangeObservers.h"
#include "CoreBase/StringTable.h"
#include "Core/Conversation/ConversationAudioController.h"
#include "Core/Media/HapticEngine.h"
#include "GlowEffect/widgets/GlowConfiguration.h"

namespace lumora::gloweffect {
class GlowCanvas;
}

namespace lumora::ui {

// Plays a sensory feedback. The desktop has no haptics hardware: the default plays nothing.
struct FeedbackPlayer {
    std::function<void(const core::SensoryFeedback&)> play;
};
struct FeedbackPlayerKey {
    using Value = FeedbackPlayer;
    static Value defaultValue() { return FeedbackPlayer{[](const core::SensoryFeedback&) {}}; }
};

// The application's haptic engine, read by views by its type.
std::shared_ptr<core::HapticEngine> sharedHapticEngine();
struct HapticEngineKey {
    using Value = std::shared_ptr<core::HapticEngine>;
    static Value defaultValue() { return sharedHapticEngine(); }
};

// Plays the engine's feedback through the content's FeedbackPlayer whenever
// its trigger changes; an empty feedback plays nothing. Lives as long as the content.
class HapticModifier : public QObject {
public:
    HapticModifier(QWidget* content, std::shared_ptr<core::HapticEngine> haptic);
    ~HapticModifier() override;

private:
    QWidget* content_;
    std::shared_ptr<core::HapticEngine> haptic_;
    concurrencykit::ChangeObservers::Token token_;
};

enum class GestureMask { all, subviews };

// A tap that sees presses and releases on the subtree before its children and
// consumes neither, so buttons and drags beneath work as before. With the
// subviews-only mask it is off.
class NonCancellingTapGesture : public QObject {
public:
    NonCancellingTapGesture(QWidget* view, std::function<void()> action, GestureMask mask = GestureMask::all);
    void setMask(GestureMask mask) noexcept { mask_ = mask; }
    GestureMask mask() const noexcept { return mask_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watch(QObject* object);
    std::function<void()> action_;
    GestureMask mask_;
    std::optional<QPoint> pressedAt_;
};

// Accepts a drag that ends more than 20 px below its start, in screen
// coordinates; nothing follows (there is no on-screen keyboard to dismiss).
class SwipeDownGesture : public QObject {
public:
    static constexpr int kMinimumDistance = 20;
    explicit SwipeDownGesture(QWidget* view);
    int acceptedSwipes() const noexcept { return accepted_; }

protected:
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void watch(QObject* object);
    std::optional<QPoint> startedAt_;
    int accepted_ = 0;
};

// A label of a localized text, resolved each time it is shown.
class LocalizedLabel : public QLabel {
public:
    explicit LocalizedLabel(core::LocalizedText text, QWidget* parent = nullptr);
    const core::LocalizedText& localizedText() const noexcept { return text_; }

protected:
    void showEvent(QShowEvent* event) override;

private:
    core::LocalizedText text_;
};

// The "logo" image, fitted inside the space offered, keeping its aspect ratio.
class ScreenshotWatermarkLogo : public QWidget {
public:
    explicit ScreenshotWatermarkLogo(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {120, 40}; }
    QRectF logoRect() const;

protected:
    void paintEvent(QPaintEvent* event) override;
};

// Nothing of the kind on this desktop: the content, unchanged.
inline QWidget* statusBarOverlay(QWidget* content) { return content; }

// The edge glow driven by the voice level.
gloweffect::GlowConfiguration voiceActivityGlowConfiguration();
gloweffect::GlowCanvas* voiceActivityEffect(QWidget* content, core::VoiceActivity voiceActivity);

}  // namespace lumora::ui
