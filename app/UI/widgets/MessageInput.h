#pragma once

// The rounded message box (MessageInputView): a multi-line field that grows
// with its text up to four lines of 24 px and then scrolls, a placeholder
// while empty, and a capsule send button in its bottom-right corner while
// there is text. Return appends a line feed; Shift+Return sends the trimmed
// text. ChatInputView ties the box to a character's draft and its owner's
// focus, send and typing callbacks.

#include <QTextEdit>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "ConcurrencyKit/ChangeObservers.h"
#include "CoreBase/StringTable.h"
#include "Core/Media/HapticEngine.h"
#include "Core/Messages/MessageDraft.h"
#include "UI/Kit/TypingDetector.h"
#include "UIComponents/Animation.h"
#include "UIComponents/Binding.h"
#include "UIComponents/widgets/Shapes.h"

namespace lumora::uicomponents {
class AnimationDriver;
}

namespace lumora::ui {

class SwipeDownGesture;

// The text field: Return and Shift+Return are the box's, on key down only.
class MessageTextEdit : public QTextEdit {
public:
    static constexpr int kLinePitch = 24;
    static constexpr int kVisibleLines = 4;

    explicit MessageTextEdit(QWidget* parent = nullptr);
    std::function<void(bool shift)> onReturn;
    std::function<void(bool focused)> onFocusChange;

    // Lines the text takes at the current width.
    int lineCount() const;
    // Puts every block on the fixed pitch.
    void applyLinePitch();

protected:
    void keyPressEvent(QKeyEvent* event) override;
    void focusInEvent(QFocusEvent* event) override;
    void focusOutEvent(QFocusEvent* event) override;
};

class SendButton : public uicomponents::ShapedButton {
public:
    explicit SendButton(QWidget* parent = nullptr);
    QSize sizeHint() const override { return {48, 36}; }
    QPainterPath hitShape() const override;
    // 0 hidden .. 1 shown: fades and scales the face.
    void setPresence(double presence);

protected:
    void paintEvent(QPaintEvent* event) override;

private:
    double presence_ = 1;
};

class MessageInputView : public QWidget {
public:
    struct Configuration {
        uicomponents::Binding<std::string> text;
        core::LocalizedText placeholder;
        uicomponents::Binding<double> height;
        std::function<void()> sendAction;
        std::function<void(bool)> userTypingToggled;
        double textFieldHeight = 44;
        uicomponents::Curve fieldAnimation = uicomponents::Curve::spring(0.15, 0.85);
        double elementSpacing = 16;
        double fontSize = 17;
        TypingDetector::Options typingOptions;
    };

    explicit MessageInputView(Configuration configuration, QWidget* parent = nullptr);
    ~MessageInputView() override;

    // Reads the text binding again: the owner wrote it.
    void textChanged();
    MessageTextEdit* field() const noexcept { return field_; }
    SendButton* sendButton() const noexcept { return send_; }
    bool isSendButtonShown() const;
    bool isFieldFocused() const noexcept { return focused_; }
    int visibleLines() const;
    QString placeholderText() const;
    // Hears the field's focus changes (the chat input's two-way focus).
    std::function<void(bool)> focusChanged;

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override;
    QSize sizeHint() const override;
    QSize minimumSizeHint() const override { return {120, 44}; }

protected:
    void paintEvent(QPaintEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;

private:
    void layoutChildren();
    void fieldEdited();
    void returnPressed(bool shift);
    void sendPressed();
    void updateSendSlot(bool animated);
    int textAreaHeight(int lines) const;
    std::shared_ptr<core::HapticEngine> haptic() const;

    Configuration configuration_;
    MessageTextEdit* field_;
    SendButton* send_;
    TypingDetector typing_;
    uicomponents::AnimatedValue sendPresence_{0};
    std::unique_ptr<uicomponents::AnimationDriver> driver_;
    bool focused_ = false;
    bool syncing_ = false;
    double reportedHeight_ = -1;
};

class ChatInputView : public QWidget {
public:
    ChatInputView(core::LocalizedText placeholder, std::shared_ptr<core::MessageDraft> draft,
                  uicomponents::Binding<double> inputFieldHeight, uicomponents::Binding<bool> isMessageInputFocused,
                  std::function<void(std::string)> onSend, std::function<void(bool)> onTyping, QWidget* parent = nullptr,
                  TypingDetector::Options typingOptions = {});
    ~ChatInputView() override;

    // Applies the owner's focus value (ignored when it is already so).
    void focusBindingChanged();
    MessageInputView* box() const noexcept { return box_; }
    SwipeDownGesture* swipeDown() const noexcept { return swipe_; }

    bool hasHeightForWidth() const override { return true; }
    int heightForWidth(int width) const override { return box_->heightForWidth(width); }
    QSize sizeHint() const override { return box_->sizeHint(); }

protected:
    void resizeEvent(QResizeEvent* event) override;
    bool event(QEvent* event) override;

private:
    void send();
    std::shared_ptr<core::MessageDraft> draft_;
    uicomponents::Binding<bool> isFocused_;
    std::function<void(std::string)> onSend_;
    MessageInputView* box_;
    SwipeDownGesture* swipe_;
    concurrencykit::ChangeObservers::Token draftToken_;
};

}  // namespace lumora::ui
