/*
 * Builds a two-column screen for one key, with the remote values read-only on the left and an
 * editor for the override on the right. Edits go from the widgets into `editor_`, whose observer
 * calls refresh to update what depends on them; showEditorState goes the other way and writes the
 * editor's state into the widgets. The commit and reset buttons only set a flag in `editor_`.
 * openConfirmations turns that flag into an alert, and the alert's answer clears the flag and, if
 * confirmed, stores or removes the override.
 */
#include "RemoteConfigUI/RemoteConfigDetailView.h"

#include <QCheckBox>
#include <QFrame>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QMessageBox>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include <utility>

#include "RemoteConfigUI/Badge.h"
#include "RemoteConfigUI/Confirmation.h"
#include "RemoteConfigUI/CopyButton.h"
#include "RemoteConfigUI/ElidedLabel.h"
#include "RemoteConfigUI/SystemSymbol.h"

namespace lumora::remoteconfigui {

namespace {

// Reads the bytes as UTF-8, which is also what toStdString writes when an edit goes back to the
// editor.
QString qt(const std::string& text) { return QString::fromStdString(text); }

QLabel* captionLabel(const QString& text, QWidget* parent) {
    auto* label = new QLabel(text, parent);
    label->setFont(TextStyle::caption());
    label->setForegroundRole(QPalette::PlaceholderText);
    return label;
}

Badge* badge(QWidget* parent) { return new Badge(8, 3, parent); }

// A rounded field of the secondary colour at 8 % opacity around `content`.
QFrame* fieldBackground(QWidget* content, QWidget* parent) {
    auto* frame = new QFrame(parent);
    // The style sheet selects by this name, so the background applies to the frame and does not
    // cascade to the widgets inside it.
    frame->setObjectName(QStringLiteral("fieldBackground"));
    frame->setStyleSheet(QStringLiteral("#fieldBackground { background-color: %1; border-radius: 8px; }")
                             .arg(SystemColor::css(SystemColor::withOpacity(SystemColor::secondary(), 0.08))));
    auto* layout = new QVBoxLayout(frame);
    layout->setContentsMargins(8, 8, 8, 8);
    // Callers may pass content that has no parent yet; from here the frame owns it.
    content->setParent(frame);
    layout->addWidget(content);
    return frame;
}

// A label, a flexible space of at least 8 and a trailing item, at least 31 tall.
QWidget* line(const QString& label, QWidget* trailing, QWidget* parent) {
    auto* row = new QWidget(parent);
    row->setMinimumHeight(31);
    auto* layout = new QHBoxLayout(row);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(8);
    layout->addWidget(captionLabel(label, row), 0, Qt::AlignVCenter);
    layout->addSpacerItem(new QSpacerItem(8, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    // As in fieldBackground, this gives an owner to a trailing item that was created without a
    // parent.
    trailing->setParent(row);
    layout->addWidget(trailing, 0, Qt::AlignVCenter);
    return row;
}

QVBoxLayout* block(QWidget* owner) {
    auto* layout = new QVBoxLayout(owner);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(6);
    layout->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    return layout;
}

QPlainTextEdit* monospacedEditor(QWidget* parent) {
    auto* editor = new QPlainTextEdit(parent);
    editor->setFont(TextStyle::monospacedCaption());
    editor->setFrameShape(QFrame::NoFrame);
    // Long lines scroll inside the editor, since the scroll area around the columns has its
    // horizontal bar turned off.
    editor->setLineWrapMode(QPlainTextEdit::NoWrap);
    // Transparent, so that the rounded field drawn by fieldBackground shows through.
    editor->setStyleSheet(QStringLiteral("QPlainTextEdit { background: transparent; }"));
    editor->viewport()->setAutoFillBackground(false);
    return editor;
}

}  // namespace

// The editor model is created in the initialiser list because the header and both columns read its
// entry while they are being built.
RemoteConfigDetailView::RemoteConfigDetailView(ConfigRow entry, std::shared_ptr<RemoteConfigExplorerModel> model,
                                               std::function<void()> dismiss,
                                               std::shared_ptr<concurrencykit::Clock> clock, QWidget* parent)
    : QWidget(parent),
      editor_(std::make_unique<RemoteConfigDetailModel>(std::move(entry), std::move(model), std::move(dismiss))) {
    setMinimumSize(580, 360);

    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    layout->addWidget(makeHeader());

    auto* divider = new QFrame(this);
    divider->setFrameShape(QFrame::HLine);
    divider->setFrameShadow(QFrame::Sunken);
    layout->addWidget(divider);

    auto* scroll = new QScrollArea(this);
    scroll->setFrameShape(QFrame::NoFrame);
    // The content follows the width of the viewport, so the columns share the available width and
    // only vertical scrolling is left.
    scroll->setWidgetResizable(true);
    scroll->setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    scroll->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    auto* content = new QWidget(scroll);
    auto* columns = new QHBoxLayout(content);
    columns->setContentsMargins(20, 20, 20, 20);
    columns->setSpacing(20);
    columns->setAlignment(Qt::AlignTop | Qt::AlignLeft);
    // Both columns have stretch 1 and so get equal shares of the width. They are created as
    // children of this view, and the layout moves them under `content`.
    columns->addWidget(makeRemoteColumn(clock), 1, Qt::AlignTop);
    auto* separator = new QFrame(content);
    separator->setFrameShape(QFrame::VLine);
    separator->setFrameShadow(QFrame::Sunken);
    columns->addWidget(separator);
    columns->addWidget(makeEditorColumn(clock), 1, Qt::AlignTop);
    scroll->setWidget(content);
    layout->addWidget(scroll, 1);

    // Registered only once the header and columns exist, because refresh uses widgets from both.
    // The model filled itself in its constructor, before it had an observer, so the widgets need
    // the explicit call that follows.
    observer_ = editor_->addObserver([this] { refresh(); });
    showEditorState();
}

RemoteConfigDetailView::~RemoteConfigDetailView() {
    // The alerts' handlers use the editor, which is gone before QWidget deletes the children.
    delete commitConfirmation_.data();
    delete resetConfirmation_.data();
    editor_->removeObserver(observer_);
}

QWidget* RemoteConfigDetailView::makeHeader() {
    const ConfigRow& entry = editor_->entry();
    auto* header = new QWidget(this);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(20, 20, 20, 20);
    row->setSpacing(12);
    row->setAlignment(Qt::AlignTop);

    auto* titleBlock = new QWidget(header);
    auto* title = block(titleBlock);
    QFont keyFont = TextStyle::monospacedBody();
    keyFont.setWeight(QFont::Medium);
    keyLabel_ = new ElidedLabel(qt(entry.key), titleBlock);
    keyLabel_->setFont(keyFont);
    title->addWidget(keyLabel_);

    auto* badges = new QHBoxLayout();
    badges->setSpacing(6);
    badges->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Left without text here; refresh sets it, as it follows the switch.
    enabledBadge_ = badge(titleBlock);
    badges->addWidget(enabledBadge_);
    sourceBadge_ = badge(titleBlock);
    // The source tells whether the remote snapshot has the key, so a key with both values shows
    // "remote" and "overridden" side by side.
    if (entry.source == ConfigRowSource::remote) {
        sourceBadge_->setBadge(QStringLiteral("remote"), SystemColor::blue());
    } else {
        sourceBadge_->setBadge(QStringLiteral("local"), SystemColor::gray());
    }
    badges->addWidget(sourceBadge_);
    // The entry is const in the model, so this badge is either created now or not at all, and
    // refresh never has to touch it.
    if (entry.isOverridden) {
        overriddenBadge_ = badge(titleBlock);
        overriddenBadge_->setBadge(QStringLiteral("overridden"), SystemColor::orange());
        badges->addWidget(overriddenBadge_);
    }
    title->addLayout(badges);
    row->addWidget(titleBlock, 1, Qt::AlignTop);
    row->addSpacerItem(new QSpacerItem(8, 0, QSizePolicy::Minimum, QSizePolicy::Minimum));

    auto* buttons = new QHBoxLayout();
    buttons->setSpacing(8);
    commitButton_ = SystemSymbol::makeButton(QStringLiteral("checkmark"), header);
    resetButton_ = SystemSymbol::makeButton(QStringLiteral("eraser"), header);
    closeButton_ = SystemSymbol::makeButton(QStringLiteral("xmark"), header);
    for (QToolButton* button : {commitButton_, resetButton_, closeButton_}) {
        button->setAutoRaise(false);
        buttons->addWidget(button, 0, Qt::AlignVCenter);
    }
    row->addLayout(buttons);
    row->setAlignment(buttons, Qt::AlignTop);

    // Setting the flag notifies the observer, and the alert opens from refresh within this same
    // call.
    connect(commitButton_, &QToolButton::clicked, this, [this] { editor_->setConfirmingCommit(true); });
    connect(resetButton_, &QToolButton::clicked, this, [this] { editor_->setConfirmingReset(true); });
    // Closes without asking, even when there are edits to lose.
    connect(closeButton_, &QToolButton::clicked, this, [this] { editor_->close(); });
    // Set once, unlike the commit button, because canReset depends only on the fixed entry and not
    // on the edits.
    resetButton_->setEnabled(editor_->canReset());
    return header;
}

QWidget* RemoteConfigDetailView::makeRemoteColumn(const std::shared_ptr<concurrencykit::Clock>& clock) {
    const ConfigRow& entry = editor_->entry();
    auto* column = new QWidget(this);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    layout->setAlignment(Qt::AlignTop | Qt::AlignLeft);

    // The code after this branch dereferences `entry.remote`, so a key without a remote value must
    // return here, with only the notice in its column.
    if (!entry.remote) {
        remoteMissingLabel_ = captionLabel(QStringLiteral("Not found remotely \u2014 using local default."), column);
        remoteMissingLabel_->setWordWrap(true);
        layout->addWidget(remoteMissingLabel_);
        return column;
    }

    remoteEnabledBadge_ = badge(column);
    if (entry.remote->enabled) {
        remoteEnabledBadge_->setBadge(QStringLiteral("true"), SystemColor::green());
    } else {
        remoteEnabledBadge_->setBadge(QStringLiteral("false"), SystemColor::red());
    }
    layout->addWidget(line(QStringLiteral("Enabled"), remoteEnabledBadge_, column));

    auto* variantBlock = new QWidget(column);
    auto* variant = block(variantBlock);
    variant->addWidget(captionLabel(QStringLiteral("Variant"), variantBlock));
    remoteVariantLabel_ = new QLabel(qt(entry.remote->variant.value_or("-")));
    // Without this, QLabel would detect markup in a variant and render it instead of showing the
    // characters.
    remoteVariantLabel_->setTextFormat(Qt::PlainText);
    remoteVariantLabel_->setFont(TextStyle::monospacedBody());
    remoteVariantLabel_->setForegroundRole(QPalette::PlaceholderText);
    remoteVariantLabel_->setTextInteractionFlags(Qt::TextSelectableByMouse);
    remoteVariantLabel_->setSizePolicy(QSizePolicy::Expanding, QSizePolicy::Preferred);
    variant->addWidget(fieldBackground(remoteVariantLabel_, variantBlock));
    layout->addWidget(variantBlock);

    const QString payloadText = qt(editor_->remotePayloadText());
    // The text is empty for a missing or empty payload, and for bytes that are neither displayable
    // as JSON nor valid UTF-8. The caption, copy button and view are then all left out.
    if (!payloadText.isEmpty()) {
        auto* payloadBlock = new QWidget(column);
        auto* payload = block(payloadBlock);
        remotePayloadCopy_ = new CopyButton(payloadText, clock);
        payload->addWidget(line(QStringLiteral("Payload"), remotePayloadCopy_, payloadBlock));
        remotePayloadView_ = monospacedEditor(nullptr);
        remotePayloadView_->setReadOnly(true);
        remotePayloadView_->setPlainText(payloadText);
        // Draws the text in the placeholder colour, to match the captions and the remote variant.
        QPalette secondary = remotePayloadView_->palette();
        secondary.setColor(QPalette::Text, secondary.color(QPalette::PlaceholderText));
        remotePayloadView_->setPalette(secondary);
        QFrame* field = fieldBackground(remotePayloadView_, payloadBlock);
        // The field stays between 120 and 200 tall; a longer payload scrolls inside it.
        field->setMinimumHeight(120);
        field->setMaximumHeight(200);
        payload->addWidget(field);
        layout->addWidget(payloadBlock);
    }
    return column;
}

QWidget* RemoteConfigDetailView::makeEditorColumn(const std::shared_ptr<concurrencykit::Clock>& clock) {
    auto* column = new QWidget(this);
    auto* layout = new QVBoxLayout(column);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(16);
    layout->setAlignment(Qt::AlignTop | Qt::AlignLeft);

    enabledSwitch_ = new QCheckBox();
    enabledSwitch_->setAccessibleName(QStringLiteral("Enabled"));
    layout->addWidget(line(QStringLiteral("Enabled"), enabledSwitch_, column));

    auto* variantBlock = new QWidget(column);
    auto* variant = block(variantBlock);
    variant->addWidget(captionLabel(QStringLiteral("Variant"), variantBlock));
    variantField_ = new QLineEdit();
    variantField_->setFrame(false);
    variantField_->setFont(TextStyle::monospacedBody());
    // The remote variant is only a hint. With "blue" remotely and no variant in the override, the
    // field is empty with "blue" as its placeholder, and committing it like that stores an
    // override without a variant, not one with "blue".
    variantField_->setPlaceholderText(qt(editor_->variantPlaceholder()));
    variantField_->setStyleSheet(QStringLiteral("QLineEdit { background: transparent; }"));
    variant->addWidget(fieldBackground(variantField_, variantBlock));
    layout->addWidget(variantBlock);

    auto* payloadBlock = new QWidget(column);
    auto* payload = block(payloadBlock);
    // Starts empty and therefore disabled; refresh passes it the edited payload.
    payloadCopy_ = new CopyButton(QString(), clock);
    payload->addWidget(line(QStringLiteral("Payload"), payloadCopy_, payloadBlock));
    payloadEditor_ = monospacedEditor(nullptr);
    // A hint as well: committing an empty editor stores no payload, even when the remote value has
    // one.
    payloadEditor_->setPlaceholderText(qt(editor_->remotePayloadText()));
    payloadEditor_->setMinimumHeight(120);
    payload->addWidget(fieldBackground(payloadEditor_, payloadBlock));
    layout->addWidget(payloadBlock);

    // These are connected before showEditorState first fills the widgets, so filling them calls
    // the setters too. A setter returns without notifying when the value equals the one it holds,
    // which keeps the two directions from triggering each other.
    connect(enabledSwitch_, &QCheckBox::toggled, this, [this](bool on) { editor_->setEnabled(on); });
    connect(variantField_, &QLineEdit::textChanged, this,
            [this](const QString& text) { editor_->setVariant(text.toStdString()); });
    // This signal carries no text, so the whole document is read again on each change.
    connect(payloadEditor_, &QPlainTextEdit::textChanged, this,
            [this] { editor_->setPayload(payloadEditor_->toPlainText().toStdString()); });
    return column;
}

void RemoteConfigDetailView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous show events come from the window system, for example when a minimised window is
    // restored, and must not discard edits in progress. Any other show starts again from the
    // entry.
    if (event->spontaneous()) return;
    // This already notifies and runs refresh, but refresh does not write to the input widgets, so
    // showEditorState must follow.
    editor_->loadEditorState();
    showEditorState();
}

void RemoteConfigDetailView::showEditorState() {
    enabledSwitch_->setChecked(editor_->enabled());
    const QString variant = qt(editor_->variant());
    // Written only when different, because setting the text moves the cursor and clears the undo
    // history. The same holds for the payload below.
    if (variantField_->text() != variant) variantField_->setText(variant);
    const QString payload = qt(editor_->payload());
    if (payloadEditor_->toPlainText() != payload) payloadEditor_->setPlainText(payload);
    // Needed even though the writes above can reach the setters: with unchanged values those do
    // not notify, and the badge and buttons would keep their old look.
    refresh();
}

void RemoteConfigDetailView::refresh() {
    // The first badge follows the switch being edited, not the stored value.
    if (editor_->enabled()) {
        enabledBadge_->setBadge(QStringLiteral("enabled"), SystemColor::green());
    } else {
        enabledBadge_->setBadge(QStringLiteral("disabled"), SystemColor::red());
    }
    // Compares with the starting values, not with whether something was touched: turning the
    // switch off enables the button, and turning it back on disables it again if nothing else
    // differs.
    commitButton_->setEnabled(editor_->isDirty());
    payloadCopy_->setCopyText(qt(editor_->payload()));
    openConfirmations();
}

// The commit alert takes precedence if both are held.
QMessageBox* RemoteConfigDetailView::confirmation() const {
    if (commitConfirmation_) return commitConfirmation_.data();
    return resetConfirmation_.data();
}

void RemoteConfigDetailView::openConfirmations() {
    // The flag stays set while the alert is open and refresh runs on every change, so the second
    // condition is what prevents a second alert on top of the first.
    if (editor_->confirmingCommit() && !commitConfirmation_) {
        commitConfirmation_ = showConfirmation(
            this, QStringLiteral("Commit override?"), QStringLiteral("Applies immediately and resets on logout."),
            QStringLiteral("Commit"), QMessageBox::AcceptRole, [this](bool confirmed) {
                // Clearing the flag notifies and comes straight back into this function, where the
                // cleared flag opens nothing. It must happen before the commit, because a
                // successful one closes the screen and may destroy this view along with `editor_`.
                editor_->setConfirmingCommit(false);
                // With text that is not JSON nothing is stored and the screen stays as it is.
                if (confirmed) editor_->commitOverride();
            });
    }
    if (editor_->confirmingReset() && !resetConfirmation_) {
        resetConfirmation_ = showConfirmation(
            this, QStringLiteral("Reset override?"),
            QStringLiteral("Removes the local override for ") + qt(editor_->entry().key) + QStringLiteral("."),
            QStringLiteral("Reset"), QMessageBox::DestructiveRole, [this](bool confirmed) {
                editor_->setConfirmingReset(false);
                // Comes last for the same reason: resetOverride always ends by closing the screen,
                // so nothing here may use the view afterwards.
                if (confirmed) editor_->resetOverride();
            });
    }
}

}  // namespace lumora::remoteconfigui
