/*
 * Keeps a growing text field, a fading send button and an external text binding in agreement. An
 * edit in the field goes through fieldEdited into the binding, while a change made elsewhere comes
 * back through textChanged; the syncing_ flag and a text comparison stop the two from chasing each
 * other. The binding, not the field, decides whether the send button is shown, so it must be
 * written before the slot and layout are refreshed. ChatInputView connects this box to a message
 * draft, a focus binding and the send callback.
 */
#include "UI/widgets/MessageInput.h"

#include <QAbstractTextDocumentLayout>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPainter>
#include <QScrollBar>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QTextCursor>

#include <algorithm>
#include <cmath>

#include "Foundation/Whitespace.h"
#include "UI/Palette.h"
#include "UI/widgets/Colors.h"
#include "UI/widgets/KitModifiers.h"
#include "UIComponents/widgets/AnimationDriver.h"
#include "UIComponents/widgets/Environment.h"
#include "UIComponents/widgets/Materials.h"
#include "UIComponents/widgets/SymbolSet.h"
#include "UIComponents/widgets/SystemFont.h"

namespace lumora::ui {

namespace uic = uicomponents;

namespace message_input {

constexpr int kTrailingPadding = 12;
constexpr int kVerticalPadding = 10;
// The button's 48 pixels plus the 4 pixel gap at its right, matching the position set in
// layoutChildren.
constexpr int kSendSlotWidth = 48 + 4;
constexpr int kMinimumBoxHeight = 44;
constexpr double kCornerRadius = 25;

QColor withAlpha(QColor color, double alpha) {
    color.setAlphaF(static_cast<float>(alpha));
    return color;
}

}  // namespace message_input

// --- Field --------------------------------------------------------------------------

MessageTextEdit::MessageTextEdit(QWidget* parent) : QTextEdit(parent) {
    setFrameShape(QFrame::NoFrame);
    setAcceptRichText(false);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setLineWrapMode(QTextEdit::WidgetWidth);
    // lineCount divides the document's height by the line pitch, so a margin here would distort
    // the count.
    document()->setDocumentMargin(0);
    viewport()->setAutoFillBackground(false);
    setAutoFillBackground(false);
    setAttribute(Qt::WA_TranslucentBackground);
    QPalette palette = this->palette();
    palette.setColor(QPalette::Base, Qt::transparent);
    palette.setColor(QPalette::Text, qColor(Color::Label::primary));
    palette.setColor(QPalette::PlaceholderText, qColor(Color::Label::secondary));
    setPalette(palette);
    applyLinePitch();
}

void MessageTextEdit::applyLinePitch() {
    // Changing a block format counts as a document change. Without the blockers it would emit
    // textChanged and lead back into fieldEdited, which calls this method.
    const QSignalBlocker blockEdit(this);
    const QSignalBlocker blockDocument(document());
    QTextBlockFormat pitch;
    pitch.setLineHeight(kLinePitch, QTextBlockFormat::FixedHeight);
    for (QTextBlock block = document()->begin(); block.isValid(); block = block.next()) {
        // Blocks that already have the pitch are skipped, so a keystroke normally reformats
        // nothing.
        if (block.blockFormat().lineHeightType() == QTextBlockFormat::FixedHeight &&
            block.blockFormat().lineHeight() == kLinePitch) {
            continue;
        }
        QTextCursor cursor(block);
        cursor.mergeBlockFormat(pitch);
    }
}

int MessageTextEdit::lineCount() const {
    // Measuring height counts wrapped lines as well as typed line feeds: a height of three pitches
    // gives 3. Rounding absorbs small layout fractions, and an empty document still counts as one
    // line.
    const double height = document()->documentLayout()->documentSize().height();
    return std::max(1, static_cast<int>(std::lround(height / kLinePitch)));
}

void MessageTextEdit::keyPressEvent(QKeyEvent* event) {
    if (event->key() == Qt::Key_Return || event->key() == Qt::Key_Enter) {
        event->accept();
        // The key does not reach QTextEdit, so no line feed is inserted at the caret; the owner
        // decides what Return does from the Shift flag.
        if (onReturn) onReturn(event->modifiers().testFlag(Qt::ShiftModifier));
        return;
    }
    QTextEdit::keyPressEvent(event);
}

void MessageTextEdit::focusInEvent(QFocusEvent* event) {
    QTextEdit::focusInEvent(event);
    if (onFocusChange) onFocusChange(true);
}

void MessageTextEdit::focusOutEvent(QFocusEvent* event) {
    QTextEdit::focusOutEvent(event);
    if (onFocusChange) onFocusChange(false);
}

// --- Send button ------------------------------------------------------------------------

SendButton::SendButton(QWidget* parent) : ShapedButton(parent) {
    setFixedSize(48, 36);
    setCursor(Qt::PointingHandCursor);
    setAccessibleName(QStringLiteral("Send"));
}

QPainterPath SendButton::hitShape() const { return uic::capsule(QRectF(rect())); }

void SendButton::setPresence(double presence) {
    // The box sets the presence from its own paintEvent, so an unchanged value must not ask for
    // another repaint.
    if (presence == presence_) return;
    presence_ = presence;
    update();
}

void SendButton::paintEvent(QPaintEvent*) {
    // An animated value may run past its ends; clamping keeps the opacity and scale within range.
    const double shown = std::clamp(presence_, 0.0, 1.0);
    if (shown <= 0) return;
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // Enters rising and growing, leaves the way it came: a fade and a scale.
    painter.setOpacity(shown);
    const QPointF centre = QRectF(rect()).center();
    // At a presence of 0.5 the button sits 3 pixels low and is drawn at a scale of 0.85; at 1 it
    // has no offset and full size.
    painter.translate(centre.x(), centre.y() + (1 - shown) * 6);
    const double scale = 0.7 + 0.3 * shown;
    painter.scale(scale, scale);
    // Moving the origin back after scaling makes the shape shrink about its centre instead of the
    // widget's corner.
    painter.translate(-centre);
    painter.fillPath(hitShape(), qColor(Color::Label::primary));
    uic::drawSymbol(painter, QStringLiteral("arrow.up"), QRectF(centre.x() - 9, centre.y() - 9, 18, 18), Qt::black);
}

// --- Box -------------------------------------------------------------------------------

MessageInputView::MessageInputView(Configuration configuration, QWidget* parent)
    : QWidget(parent), configuration_(std::move(configuration)), field_(new MessageTextEdit(this)), send_(new SendButton(this)),
      typing_(std::chrono::seconds(2), configuration_.userTypingToggled ? configuration_.userTypingToggled : [](bool) {},
              configuration_.typingOptions),
      driver_(std::make_unique<uic::AnimationDriver>(this)) {
    setAttribute(Qt::WA_TranslucentBackground);
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    // The height depends on how the text wraps, so layouts have to ask heightForWidth.
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    const double fontSize = configuration_.fontSize;
    // Letter spacing scales with the font: at size 17 it is -0.51.
    field_->setFont(uic::tracked(uic::systemFont(fontSize), fontSize * -0.03));
    field_->setPlaceholderText(QString::fromStdString(configuration_.placeholder.resolved()));
    field_->onReturn = [this](bool shift) { returnPressed(shift); };
    field_->onFocusChange = [this](bool focused) {
        // Repeated reports of the same focus are dropped, so the typing detector and focusChanged
        // hear of changes only.
        if (focused == focused_) return;
        focused_ = focused;
        typing_.focusChanged(focused);
        update();
        if (focusChanged) focusChanged(focused);
    };
    connect(field_, &QTextEdit::textChanged, this, [this] { fieldEdited(); });
    connect(send_, &QAbstractButton::clicked, this, [this] { sendPressed(); });
    {
        // Loading the initial text is not an edit; unblocked, it would be written back to the
        // binding and reported as typing.
        const QSignalBlocker block(field_);
        field_->setPlainText(QString::fromStdString(configuration_.text.get()));
        field_->applyLinePitch();
    }
    // The starting presence is set without animation, so a box opened with text shows its button
    // at once.
    sendPresence_.setImmediately(configuration_.text.get().empty() ? 0 : 1);
    updateSendSlot(false);
}

MessageInputView::~MessageInputView() = default;

std::shared_ptr<core::HapticEngine> MessageInputView::haptic() const { return uic::environmentValue<HapticEngineKey>(this); }

QString MessageInputView::placeholderText() const { return field_->placeholderText(); }

// Any character counts, including a space or a line feed.
bool MessageInputView::isSendButtonShown() const { return !configuration_.text.get().empty(); }

int MessageInputView::visibleLines() const { return std::min(field_->lineCount(), MessageTextEdit::kVisibleLines); }

int MessageInputView::textAreaHeight(int lines) const {
    const int field = std::min(lines, MessageTextEdit::kVisibleLines) * MessageTextEdit::kLinePitch;
    // The padding takes 20 pixels, so with a textFieldHeight of 44 the area starts to grow once
    // the lines need more than 24. Lines beyond kVisibleLines add no height.
    return std::max(static_cast<int>(std::lround(configuration_.textFieldHeight)), field + 2 * message_input::kVerticalPadding);
}

int MessageInputView::heightForWidth(int width) const {
    // The field's lines at the width it would get.
    const int fieldWidth = std::max(1, width - static_cast<int>(configuration_.elementSpacing) - message_input::kTrailingPadding -
                                           (isSendButtonShown() ? message_input::kSendSlotWidth : 0));
    QTextDocument* document = field_->document();
    const double previous = document->textWidth();
    // The live document is wrapped at the trial width to count its lines, then given back its old
    // width, so a size query leaves the visible layout as it was.
    document->setTextWidth(fieldWidth);
    const int lines = field_->lineCount();
    document->setTextWidth(previous);
    return std::max(message_input::kMinimumBoxHeight, textAreaHeight(lines));
}

QSize MessageInputView::sizeHint() const { return {400, heightForWidth(400)}; }

void MessageInputView::layoutChildren() {
    const int spacing = static_cast<int>(configuration_.elementSpacing);
    const int slot = isSendButtonShown() ? message_input::kSendSlotWidth : 0;
    const int fieldWidth = std::max(1, width() - spacing - message_input::kTrailingPadding - slot);
    // The width is set before the lines are counted, because wrapping decides how many there are.
    field_->document()->setTextWidth(fieldWidth);
    const int lines = visibleLines();
    const int fieldHeight = lines * MessageTextEdit::kLinePitch;
    const int area = textAreaHeight(lines);
    // The row is bottom-aligned: the text area sits at the bottom, the field centred in it.
    const int areaTop = height() - area;
    // With a height of 60 and an area of 44, the area starts at y = 16 and any space left around
    // the field is split evenly above and below it.
    field_->setGeometry(spacing, areaTop + (area - fieldHeight) / 2, fieldWidth, fieldHeight);
    field_->ensureCursorVisible();
    // Button size and margins: 48 by 36, placed 4 pixels from the right and bottom edges.
    send_->move(width() - 4 - 48, height() - 4 - 36);
}

void MessageInputView::resizeEvent(QResizeEvent*) {
    layoutChildren();
    // A resize that changes only the width is not reported, so the height binding is written once
    // per new height.
    if (reportedHeight_ != height()) {
        reportedHeight_ = height();
        if (configuration_.height.set) configuration_.height.set(height());
    }
}

void MessageInputView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    typing_.appear();
}

void MessageInputView::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    typing_.disappear();
}

void MessageInputView::updateSendSlot(bool animated) {
    const double target = isSendButtonShown() ? 1 : 0;
    // Compared with the target, not the current value, so typing on during the fade does not
    // restart it.
    if (sendPresence_.target() != target) {
        if (animated) {
            sendPresence_.animateTo(target, configuration_.fieldAnimation, driver_->now());
            // The callback asks for more frames until the presence has settled.
            driver_->run([this](auto now) { return sendPresence_.isAnimating(now); });
        } else {
            sendPresence_.setImmediately(target);
        }
    }
    const double presence = sendPresence_.value(driver_->now());
    send_->setPresence(presence);
    // While fading out the button stays visible but is already disabled, so it cannot be pressed
    // once the text is gone.
    send_->setVisible(target > 0 || presence > 0.001);
    send_->setEnabled(target > 0);
}

void MessageInputView::fieldEdited() {
    // textChanged replaces the field's content itself, and that must not be written back to the
    // binding as a user edit.
    if (syncing_) return;
    // The pitch comes first, since the line counts and heights below depend on it.
    field_->applyLinePitch();
    const std::string text = field_->toPlainText().toStdString();
    const int linesBefore = visibleLines();
    // If the setter notifies textChanged straight away, that call finds both texts equal and
    // returns, so the caret stays where it is.
    configuration_.text.set(text);
    typing_.textChanged(text, focused_);
    updateSendSlot(true);
    // Announces the possibly changed height to the parent layout; layoutChildren then places the
    // field within the current size without waiting for a resize.
    updateGeometry();
    layoutChildren();
    (void)linesBefore;
}

void MessageInputView::textChanged() {
    const std::string text = configuration_.text.get();
    // Equal texts leave the field untouched. Replacing them would move the caret to the end and
    // discard the undo history.
    if (field_->toPlainText().toStdString() == text) return;
    syncing_ = true;
    field_->setPlainText(QString::fromStdString(text));
    // Replaced text can bring blocks without the fixed pitch, so it is applied again before
    // anything is measured.
    field_->applyLinePitch();
    field_->moveCursor(QTextCursor::End);
    syncing_ = false;
    typing_.textChanged(text, focused_);
    updateSendSlot(true);
    updateGeometry();
    layoutChildren();
}

void MessageInputView::returnPressed(bool shift) {
    std::string text = configuration_.text.get();
    // Plain Return adds a line feed; Shift with Return sends.
    if (!shift) {
        // Wherever the caret is, the line feed goes at the end.
        configuration_.text.set(text + "\n");
        // Copies the new text into the field, and does nothing if the binding's own notification
        // has already done so.
        textChanged();
        return;
    }
    const std::string trimmed(platform::trimmedWhitespace(text));
    // A message of nothing but whitespace is not sent and stays in the field.
    if (trimmed.empty()) return;
    // sendAction takes no text and its receiver reads the binding, as ChatInputView::send does
    // with the draft, so the trimmed text must be stored before the call: "hi" and a line feed
    // goes out as "hi".
    configuration_.text.set(trimmed);
    textChanged();
    if (configuration_.sendAction) configuration_.sendAction();
    // The box empties the binding itself here, so the field clears even when sendAction leaves the
    // text alone.
    configuration_.text.set(std::string());
    textChanged();
}

void MessageInputView::sendPressed() {
    if (configuration_.sendAction) configuration_.sendAction();
    // The engine comes from the environment and may be null, in which case the press gives no
    // feedback.
    if (const auto engine = haptic()) engine->play(core::SensoryFeedback::impact(core::SensoryFeedback::Flexibility::rigid, 1.0));
    // Clearing is left to sendAction on this path; the field takes over whatever text the binding
    // now holds.
    textChanged();
}

void MessageInputView::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    const QRectF box(rect());
    const QPainterPath shape = uic::roundedRectangle(box, message_input::kCornerRadius);
    uic::fillMaterial(painter, shape, uic::Material::contentBackground);
    // Focus lays a faint tint over the material, which is why a focus change calls update.
    if (focused_) painter.fillPath(shape, message_input::withAlpha(qColor(Color::Label::primary), 0.10));
    painter.setPen(QPen(message_input::withAlpha(qColor(Color::Label::primary), 0.10), 1.5));
    painter.setBrush(Qt::NoBrush);
    // Half of the 1.5 pen width is 0.75. Insetting the outline by that much keeps the whole stroke
    // inside the widget, and the radius drops from 25 to 24.25 to stay parallel to the fill.
    painter.drawPath(uic::roundedRectangle(box.adjusted(0.75, 0.75, -0.75, -0.75), message_input::kCornerRadius - 0.75));
    // The send button follows the field animation on every frame.
    const double presence = sendPresence_.value(driver_->now());
    send_->setPresence(presence);
    // updateSendSlot keeps the button visible while it fades out; this hides it once the fade has
    // finished.
    if (!isSendButtonShown() && presence <= 0.001) send_->setVisible(false);
}

// --- Chat input ------------------------------------------------------------------------

ChatInputView::ChatInputView(core::LocalizedText placeholder, std::shared_ptr<core::MessageDraft> draft,
                             uic::Binding<double> inputFieldHeight, uic::Binding<bool> isMessageInputFocused,
                             std::function<void(std::string)> onSend, std::function<void(bool)> onTyping, QWidget* parent,
                             TypingDetector::Options typingOptions)
    : QWidget(parent), draft_(std::move(draft)), isFocused_(std::move(isMessageInputFocused)), onSend_(std::move(onSend)) {
    MessageInputView::Configuration configuration;
    // Both lambdas hold their own shared pointer to the draft, so the binding does not depend on
    // this view's member.
    configuration.text = {[draft = draft_] { return draft->text(); }, [draft = draft_](std::string text) { draft->setText(std::move(text)); }};
    configuration.placeholder = std::move(placeholder);
    configuration.height = std::move(inputFieldHeight);
    configuration.sendAction = [this] { send(); };
    configuration.userTypingToggled = std::move(onTyping);
    configuration.textFieldHeight = 44;
    configuration.fieldAnimation = uic::Curve::spring(0.15, 0.85);
    configuration.elementSpacing = 16;
    configuration.fontSize = 17;
    configuration.typingOptions = std::move(typingOptions);
    box_ = new MessageInputView(std::move(configuration), this);
    box_->focusChanged = [this](bool focused) {
        // Writing only a differing value stops the binding and the field from answering each other
        // in a loop. A binding without a getter is not written at all.
        if (isFocused_.get && isFocused_.get() != focused && isFocused_.set) isFocused_.set(focused);
    };
    swipe_ = new SwipeDownGesture(this);
    // Registered after box_ exists, because the callback uses it.
    draftToken_ = draft_->observers().add([this] { box_->textChanged(); });
    QSizePolicy policy(QSizePolicy::Expanding, QSizePolicy::Fixed);
    policy.setHeightForWidth(true);
    setSizePolicy(policy);
    // Runs last, as it needs the box, and setting the focus can call the handler installed above.
    focusBindingChanged();
}

// The draft is shared and may outlive this view; an observer left behind would call into a
// destroyed box.
ChatInputView::~ChatInputView() { draft_->observers().remove(draftToken_); }

void ChatInputView::focusBindingChanged() {
    if (!isFocused_.get) return;
    const bool wanted = isFocused_.get();
    // Nothing is done when the field already agrees, which also ends the round trip started by the
    // field's own focus change.
    if (wanted == box_->isFieldFocused()) return;
    if (wanted) {
        box_->field()->setFocus(Qt::OtherFocusReason);
    } else {
        box_->field()->clearFocus();
    }
}

void ChatInputView::resizeEvent(QResizeEvent*) { box_->setGeometry(0, 0, width(), height()); }

bool ChatInputView::event(QEvent* event) {
    // The box asks for another height: pass it on to whoever lays this view out.
    if (event->type() == QEvent::LayoutRequest) {
        updateGeometry();
        // The box gets its new height at once, even before the outer layout has resized this view.
        box_->setGeometry(0, 0, width(), box_->heightForWidth(width()));
    }
    return QWidget::event(event);
}

void ChatInputView::send() {
    // A copy is taken so the text passed on does not depend on what the callback does to the
    // draft. The draft is then emptied even if no callback is set, and its observer clears the
    // field.
    const std::string text = draft_->text();
    if (onSend_) onSend_(text);
    draft_->setText(std::string());
}

}  // namespace lumora::ui
