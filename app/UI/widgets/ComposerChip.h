#pragma once

// The composer chip: a 440 px glass bubble with the character's avatar,
// either a growing text field (input) or the live listening status
// (listening), and one trailing control, the talk button or the send button.
// Everything shown comes in as values; everything the user does leaves as one
// of the owner's actions. The chip decides only the layout, what shows when,
// what Return does while an input method composes, and when send may be
// clicked (the rules of UI/Composer/ComposerChipRules.h).
//
// The live line shows, with audio input, the status message if there is one,
// else the transcript if it is not empty, else the listening placeholder, in
// `listeningTextStyle()` (a gradient across the text from dim warm white to
// white); without audio input the "composer__no_audio_input" text in the flat
// `noAudioInputTextStyle()`. It is cut at its head, so the newest words of a
// long transcript stay visible. Texts are plain, never rich text.

#include <QBrush>
#include <QGraphicsOpacityEffect>
#include <QPlainTextEdit>
#include <QString>
#include <QWidget>

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "ConcurrencyKit/Task.h"
#include "CoreBase/CharacterArt.h"
#include "CoreBase/StringTable.h"
#include "Core/Conversation/ConversationAudioController.h"
#include "Hotkeys/HotkeyBinding.h"
#include "UI/Composer/ComposerChipRules.h"
#include "UI/Kit/TypingDetector.h"
#include "UIComponents/Animation.h"
#include "UIComponents/Binding.h"
#include "UIComponents/FrameTicker.h"

namespace lumora::hotkeys {
class HotkeyBindings;
}

namespace lumora::ui {

class CharacterAvatar;
class ComposerSendButton;
class ComposerStatusLine;
class TextInputCompositionContext;
class VoiceMicButton;

// One of the chip's parts that comes and goes by opacity: shown from the
// first frame it is wanted, hidden once it has faded out, and taking the
// pointer only while it is wanted (a fading-out button takes no click).
class ComposerChipFade {
public:
    explicit ComposerChipFade(QWidget* part, bool takesPointer = true);
    // Towards shown or gone along `curve`, or at once without one.
    void setShown(bool shown, const std::optional<uicomponents::Curve>& curve, uicomponents::Instant now);
    bool isWanted() const noexcept { return presence_.target() > 0; }
    bool isMoving(uicomponents::Instant now) const { return presence_.isAnimating(now); }
    double opacity(uicomponents::Instant now) const;
    // Puts the part where it stands at `now`; false once it rests.
    bool step(uicomponents::Instant now);
    QWidget* part() const noexcept { return part_; }

private:
    QWidget* part_;
    QGraphicsOpacityEffect* effect_;
    uicomponents::AnimatedValue presence_;
    bool takesPointer_;
};

// The chip's text field: 1 to 4 lines of 15 px text, then it scrolls.
class ComposerTextField : public QPlainTextEdit {
public:
    explicit ComposerTextField(QWidget* parent = nullptr);
    // Return on key-down (Shift+Return and a composing input method never come here).
    std::function<void()> onSubmit;
    std::function<void(bool focused)> onFocusChange;

    int lineCount() const;
    // The height for `lines` lines (1 to 4).
    int heightForLines(int lines) const;
    // The input method's pre-edit in the field now, read from the field itself.
    bool isComposing() const;

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
};

class ComposerChip : public QWidget {
public:
    struct Actions {
        std::function<void()> onMicPress;
        std::function<void()> onMicRelease;
        std::function<concurrencykit::Task<void>()> onSubmit;
        std::function<void()> onSendRequested;      // optional
        std::function<void(bool)> onTypingChanged;  // optional
    };
    struct Options {
        TypingDetector::Options typing;  // the idle countdown's executor and clock
    };

    // Without actions or attachment views; the text lives in the chip.
    explicit ComposerChip(QWidget* parent = nullptr);
    // `attachmentsHeader` (above the row) and `attachButton` (between the
    // avatar and the field) are taken over; either may be null.
    ComposerChip(uicomponents::Binding<std::string> text, Actions actions, QWidget* attachmentsHeader = nullptr,
                 QWidget* attachButton = nullptr, QWidget* parent = nullptr, Options options = {});
    ~ComposerChip() override;

    // Built once per process on first read (from any thread), then the same brush.
    static const QBrush& listeningTextStyle();
    static const QBrush& noAudioInputTextStyle();
    // How often each style was built (once).
    static std::size_t textStyleBuilds();
    // The trailing-hover flag's first value: false, produced on the main thread (asserted).
    static bool makeTrailingHoverState();

    void setMode(ComposerChipMode mode);
    ComposerChipMode mode() const noexcept { return mode_; }
    void setHasAudioInput(bool hasAudioInput);
    bool hasAudioInput() const noexcept { return hasAudioInput_; }
    void setStatusMessage(std::optional<QString> message);
    void setTranscript(QString transcript);
    void setListeningPlaceholder(QString placeholder);
    void setPlaceholder(core::LocalizedText placeholder);
    void setCharacterArt(const core::CharacterArt& art);
    void setVoiceActivity(std::optional<core::VoiceActivity> activity);
    // The talk key the talk button's tooltip names (null bindings: the shared ones).
    void setHotkey(hotkeys::HotkeyID id, std::shared_ptr<hotkeys::HotkeyBindings> bindings = nullptr);
    void setCanSubmit(bool canSubmit);
    void setSubmitting(bool submitting);
    void setPreparingAttachments(bool preparing);
    void setCanHoverCommit(bool canHoverCommit);
    // Reads the text binding again: the owner wrote it.
    void textChanged();
    // Lays the chip out again: the owner showed, hid or resized the attachments header.
    void headerChanged();

    // The live line's text and style as chosen now.
    QString liveText() const;
    const QBrush& liveTextStyle() const;
    // What the chip shows as text: the field's text in input, the live line while listening.
    QString shownText() const;

    bool isTrailingHovered() const noexcept { return trailingHovered_; }
    void setTrailingHovered(bool hovered);
    TrailingControls trailingControls() const;
    bool isGlowShown() const;
    // The glow's opacity now: it fades in and out with the chip's 0.18 s ease-in-out.
    double glowOpacity() const;
    // The opacity now of one of the parts that come and go: the field, the
    // attach button and the live line (crossfaded in 0.18 s when the mode
    // changes with a microphone), the talk and send buttons (swapped in
    // 0.15 s when the talk button comes or goes). 1 for any other part.
    double partOpacity(const QWidget* part) const;

    ComposerTextField* field() const noexcept { return field_; }
    ComposerStatusLine* statusLine() const noexcept { return status_; }
    VoiceMicButton* micButton() const noexcept { return mic_; }
    QWidget* sendButton() const;
    // While attachments are prepared the send button's progress mark turns.
    bool isSendMarkSpinning() const;
    double sendMarkAngle() const;
    QWidget* trailingControl() const noexcept { return trailing_; }
    CharacterAvatar* avatar() const noexcept { return avatar_; }
    TextInputCompositionContext& compositionContext() const noexcept { return *composition_; }

    QSize sizeHint() const override;

protected:
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void build(QWidget* attachmentsHeader, QWidget* attachButton);
    void relayout();
    void refreshControls();
    void refreshContent();
    void refreshGlow();
    // Runs the fades on the frame ticker until every one rests.
    void runFades();
    // The ease-in-out of `seconds` while the chip shows; none (at once) otherwise.
    std::optional<uicomponents::Curve> animation(double seconds) const;
    ComposerChipFade* fadeOf(const QWidget* part) const;
    void sendClicked();
    void submit();
    void fieldTextChanged();

    uicomponents::Binding<std::string> text_;
    std::string ownText_;
    Actions actions_;
    ComposerChipMode mode_ = ComposerChipMode::input;
    bool hasAudioInput_ = true;
    std::optional<QString> statusMessage_;
    QString transcript_;
    QString listeningPlaceholder_;
    std::optional<core::VoiceActivity> voiceActivity_;
    bool canSubmit_ = false;
    bool submitting_ = false;
    bool preparingAttachments_ = false;
    bool canHoverCommit_ = false;
    bool trailingHovered_;
    bool syncingField_ = false;

    QWidget* content_ = nullptr;
    QWidget* glow_ = nullptr;
    // The glow, the field, the attach button, the live line, the talk and send buttons.
    std::vector<std::unique_ptr<ComposerChipFade>> fades_;
    std::optional<uicomponents::FrameTicker::Token> fadeTicking_;
    // What the chip's animation follows: listening with a microphone.
    bool listeningWithInput_ = false;
    QWidget* header_ = nullptr;
    QWidget* attachButton_ = nullptr;
    CharacterAvatar* avatar_ = nullptr;
    ComposerTextField* field_ = nullptr;
    ComposerStatusLine* status_ = nullptr;
    QWidget* trailing_ = nullptr;
    VoiceMicButton* mic_ = nullptr;
    ComposerSendButton* send_ = nullptr;
    std::unique_ptr<TextInputCompositionContext> composition_;
    std::uint64_t compositionToken_ = 0;
    std::unique_ptr<TypingDetector> typing_;
};

// The live line: one line of plain text cut at its head.
class ComposerStatusLine : public QWidget {
public:
    explicit ComposerStatusLine(const ComposerChip* chip, QWidget* parent = nullptr);
    QSize sizeHint() const override;

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    const ComposerChip* chip_;
};

}  // namespace lumora::ui
