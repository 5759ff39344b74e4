#pragma once

// The composer chip's decisions, apart from any widget: which trailing
// control shows and whether send is enabled, what the listening status reads,
// and what Return does; plus the talk button's tooltip and its waveform's
// levels. Main thread, pure.

#include <array>
#include <functional>
#include <optional>
#include <string>

#include "CoreBase/StringTable.h"
#include "Hotkeys/HotkeyBinding.h"

namespace lumora::eventmonitor {
class KeyboardLayout;
}

namespace lumora::ui {

enum class ComposerChipMode { input, listening };

struct ComposerChipMetrics {
    static constexpr double chipWidth = 440;
    static constexpr double chipMinimumHeight = 48;
    static constexpr double paddingLeading = 12;
    static constexpr double paddingTrailing = 8;
    static constexpr double paddingVertical = 8;
    static constexpr double spacing = 8;
    static constexpr double avatarSize = 32;
    static constexpr double trailingWidth = 36;
    static constexpr double trailingHeight = 32;
    static constexpr double maximumRowHeight = 100;
    static constexpr int minimumLines = 1;
    static constexpr int maximumLines = 4;
    static constexpr double textSize = 15;
    static constexpr double sendGlyphSize = 13;
    static constexpr double typingIdleSeconds = 2;
    static constexpr double chipAnimationSeconds = 0.18;
    static constexpr double trailingAnimationSeconds = 0.15;
    static constexpr double bubbleCornerRadius = 24;
};

struct TrailingControlInput {
    ComposerChipMode mode = ComposerChipMode::input;
    bool textIsEmpty = true;
    bool hasAudioInput = true;
    bool hasMarkedText = false;
    bool canSubmit = false;
    bool isPreparingAttachments = false;
    bool canHoverCommit = false;
    bool isTrailingHovered = false;
};

struct TrailingControls {
    bool showsMicButton = false;
    bool showsSendButton = false;
    bool isSendDisabled = false;
    bool operator==(const TrailingControls&) const = default;
};

TrailingControls trailingControls(const TrailingControlInput& input);

// What the status line reads while listening: the no-microphone text in the
// tertiary colour, else the status message (also when empty), else a
// non-empty transcript, else the placeholder; the last three in the gradient.
struct ListeningStatus {
    enum class Style { tertiary, gradient };
    std::string text;
    Style style = Style::gradient;
    bool operator==(const ListeningStatus&) const = default;
};

ListeningStatus listeningStatus(bool hasAudioInput, const std::optional<std::string>& statusMessage,
                                const std::optional<std::string>& transcript, const std::string& listeningPlaceholder);

// Return on key-down: Shift passes it to the field, a composing input method
// gets it, anything else submits (whatever the text or canSubmit).
enum class ReturnKeyAction { passToField, passToInputMethod, submit };
ReturnKeyAction returnKeyAction(bool shiftHeld, bool inputMethodComposing);

// The talk button's tooltip: the binding's display parts joined by spaces, or
// the plain text when there is no binding or it shows as nothing.
core::LocalizedText voiceMicTooltip(const std::optional<hotkeys::HotkeyBinding>& binding,
                                    const eventmonitor::KeyboardLayout* layout);

struct WaveformLevels {
    static constexpr std::array<double, 5> resting = {0.30, 0.72, 0.49, 0.85, 0.36};
    static constexpr double jitter = 0.18;
    static constexpr double floor = 0.28;
    static constexpr double maximumBarHeight = 12.45;
    static constexpr double shapeIntervalSeconds = 0.24;
    static constexpr double blendSeconds = 0.28;

    // One new shape: each resting level plus a draw in [−0.18, 0.18], kept within 0.28…1.
    // `draw` gives values in [0, 1] (uniform); the system generator when empty.
    static std::array<double, 5> next(const std::function<double()>& draw = {});
    // max(level × 12.45, 1) points.
    static double barHeight(double level);
};

}  // namespace lumora::ui
