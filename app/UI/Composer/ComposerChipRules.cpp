/*
 * Turns plain state into answers a caller can draw or act on, keeping nothing between calls but a
 * random generator per thread. The rules are ordered tests, so their order is the priority between
 * states. The waveform takes two steps: next makes five levels, and barHeight turns one level into
 * points.
 */
#include "UI/Composer/ComposerChipRules.h"

#include <algorithm>
#include <random>

#include "Hotkeys/HotkeyDisplay.h"
#include "UI/KitStrings.h"
#include "UI/Strings.h"

namespace lumora::ui {

TrailingControls trailingControls(const TrailingControlInput& in) {
    TrailingControls controls;
    if (in.mode == ComposerChipMode::listening) {
        // While listening, the two buttons are exact opposites, and text or attachments play no
        // part.
        controls.showsMicButton = !in.canHoverCommit || !in.isTrailingHovered;
        controls.showsSendButton = in.canHoverCommit && in.isTrailingHovered;
        controls.isSendDisabled = false;
        return controls;
    }
    controls.showsMicButton = in.textIsEmpty && in.hasAudioInput && !in.hasMarkedText;
    controls.showsSendButton = in.canSubmit || in.isPreparingAttachments || in.hasMarkedText;
    // Tested before canSubmit, so a submittable draft whose attachments are still being prepared
    // shows send, but disabled.
    if (in.isPreparingAttachments) {
        controls.isSendDisabled = true;
    } else if (in.canSubmit) {
        controls.isSendDisabled = false;
    } else {
        // Marked text alone shows send enabled; with none of the three flags set, send is both
        // hidden and disabled.
        controls.isSendDisabled = !in.hasMarkedText;
    }
    return controls;
}

ListeningStatus listeningStatus(bool hasAudioInput, const std::optional<std::string>& statusMessage,
                                const std::optional<std::string>& transcript, const std::string& listeningPlaceholder) {
    if (!hasAudioInput) return {KitStrings::composerNoAudioInput().resolved(), ListeningStatus::Style::tertiary};
    if (statusMessage) return {*statusMessage, ListeningStatus::Style::gradient};
    if (transcript && !transcript->empty()) return {*transcript, ListeningStatus::Style::gradient};
    return {listeningPlaceholder, ListeningStatus::Style::gradient};
}

ReturnKeyAction returnKeyAction(bool shiftHeld, bool inputMethodComposing) {
    if (shiftHeld) return ReturnKeyAction::passToField;
    if (inputMethodComposing) return ReturnKeyAction::passToInputMethod;
    return ReturnKeyAction::submit;
}

core::LocalizedText voiceMicTooltip(const std::optional<hotkeys::HotkeyBinding>& binding,
                                    const eventmonitor::KeyboardLayout* layout) {
    std::string joined;
    if (binding) {
        for (const auto& part : hotkeys::displayParts(*binding, layout)) {
            if (!joined.empty()) joined += ' ';
            joined += part.text();
        }
    }
    if (joined.empty()) return Strings::composerClickOrHoldToTalk();
    return Strings::composerClickOrHoldKeyToTalk(std::move(joined));
}

std::array<double, 5> WaveformLevels::next(const std::function<double()>& draw) {
    static thread_local std::mt19937_64 generator{std::random_device{}()};
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    std::array<double, 5> levels{};
    for (std::size_t i = 0; i < levels.size(); ++i) {
        // A draw of 0.5 leaves a level at rest. A draw of 0 takes the first bar from 0.30 to 0.12,
        // which is raised to 0.28; a draw of 1 takes the fourth from 0.85 to 1.03, which is cut to
        // 1.
        const double u = std::clamp(draw ? draw() : unit(generator), 0.0, 1.0) * 2 * jitter - jitter;
        levels[i] = std::min(std::max(resting[i] + u, floor), 1.0);
    }
    return levels;
}

double WaveformLevels::barHeight(double level) { return std::max(level * maximumBarHeight, 1.0); }

}  // namespace lumora::ui
