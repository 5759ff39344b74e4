/*
 * Joins the composer's view models to the shared chip and keeps the view as large as that chip
 * with its shadow. State flows down when an observer fires: refresh() pushes the current values
 * into the chip, then followChipSize() measures it, resizes the view and tells onSizeChange.
 * Edits, mic presses and submits come back up through callbacks that hold the composer view model
 * weakly. The attach menu's state is kept in showAttachMenu_, which the button and the menu both
 * change through setShowAttachMenu(). Dropped items bypass the chip and go straight to the
 * attachments coordinator.
 */
#include "Composer/widgets/ComposerView.h"

#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFrame>
#include <QMimeData>
#include <QPainter>
#include <QPainterPath>
#include <QVBoxLayout>
#include <QVariantAnimation>

#include "Composer/AttachmentEntry.h"
#include "Composer/ComposerStrings.h"
#include "Composer/ComposerViewModel.h"
#include "Composer/widgets/AttachmentListView.h"
#include "Composer/widgets/AttachmentsViewModel.h"
#include "Composer/widgets/MimeDropItems.h"
#include "ConcurrencyKit/MainThread.h"
#include "UI/Palette.h"
#include "UI/widgets/Colors.h"
#include "UI/widgets/Bubbles.h"
#include "UI/widgets/ComposerChip.h"
#include "UI/widgets/SideMenu.h"
#include "UIComponents/widgets/SymbolSet.h"
#include "UIComponents/widgets/TooltipKit.h"

namespace lumora::composer {

namespace {

QString qText(const core::LocalizedText& text) { return QString::fromStdString(text.resolved()); }

}  // namespace

// MARK: - Attach button

AttachButton::AttachButton(QWidget* parent) : QAbstractButton(parent) {
    setFixedSize(32, 32);
    setCursor(Qt::PointingHandCursor);
    // Taking no focus, the button leaves the keyboard where it was when clicked, so typing can go
    // on.
    setFocusPolicy(Qt::NoFocus);
    turn_ = new QVariantAnimation(this);
    turn_->setDuration(350);
    turn_->setEasingCurve(QEasingCurve::InOutQuad);
    connect(turn_, &QVariantAnimation::valueChanged, this, [this](const QVariant& value) { setRotation(value.toReal()); });
}

// Starts the turn from the angle shown now, so a reversal halfway does not jump: closed at 60° on
// the way to 135°, the plus turns back from 60° to 0° over the full 350 ms. The early return keeps
// a repeated call with the same state from restarting the animation.
void AttachButton::setMenuOpen(bool open) {
    if (open == menuOpen_) return;
    menuOpen_ = open;
    // A click while the menu shows must not toggle it again; the menu closes itself.
    setAttribute(Qt::WA_TransparentForMouseEvents, open);
    turn_->stop();
    turn_->setStartValue(rotation_);
    turn_->setEndValue(open ? 135.0 : 0.0);
    turn_->start();
    update();
}

void AttachButton::setRotation(qreal degrees) {
    rotation_ = degrees;
    update();
}

void AttachButton::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    // The open menu keeps the button highlighted after the pointer has left it.
    const bool highlighted = hovered_ || menuOpen_;
    const QRectF box(QPointF(4, 4), QSizeF(24, 24));
    if (highlighted) {
        QPainterPath shape;
        shape.addRoundedRect(box, 8, 8);
        painter.fillPath(shape, ui::qColor(ui::Color::Fill::medium));
    }
    const QColor tint = ui::qColor(highlighted ? ui::Color::Label::primary : ui::Color::Label::secondary);
    // The origin moves to the box's centre, (16, 16), and the symbol's rectangle runs from -7.5 to
    // 7.5 around it, so the plus spins in place. The background is filled before this, otherwise
    // it would turn as well.
    painter.translate(box.center());
    painter.rotate(rotation_);
    const qreal side = 15;
    uicomponents::drawSymbol(painter, QStringLiteral("plus"), QRectF(-side / 2, -side / 2, side, side), tint);
}

void AttachButton::enterEvent(QEnterEvent* event) {
    hovered_ = true;
    update();
    QAbstractButton::enterEvent(event);
}

void AttachButton::leaveEvent(QEvent* event) {
    hovered_ = false;
    update();
    QAbstractButton::leaveEvent(event);
}

// MARK: - Composer view

ComposerView::ComposerView(std::shared_ptr<ComposerViewModel> viewModel,
                           std::shared_ptr<AttachmentsViewModel> attachmentsViewModel,
                           AttachButtonViewModel attachButtonViewModel, QWidget* parent)
    : QWidget(parent),
      viewModel_(std::move(viewModel)),
      attachmentsViewModel_(std::move(attachmentsViewModel)),
      attachButtonViewModel_(std::move(attachButtonViewModel)),
      tracking_(analytics::AnalyticsScreen{"composer"}) {
    // The order of construction matters: the tooltip and the menu attach to the button, the chip
    // takes the header and the button, and the shadow takes the chip. Observers and the first
    // refresh() come last because refreshing uses chip_ and shadow_.
    concurrencykit::assertMainThread();
    setAttribute(Qt::WA_TranslucentBackground);
    setAcceptDrops(true);

    // The tiles, 4 in from both sides, then a divider, 8 of space below.
    header_ = new QWidget;
    auto* headerLayout = new QVBoxLayout(header_);
    headerLayout->setContentsMargins(0, 0, 0, 8);
    headerLayout->setSpacing(8);
    tiles_ = new AttachmentListView(attachmentsViewModel_);
    auto* tilesRow = new QWidget;
    auto* tilesLayout = new QVBoxLayout(tilesRow);
    tilesLayout->setContentsMargins(4, 0, 4, 0);
    tilesLayout->addWidget(tiles_, 0, Qt::AlignLeft);
    headerLayout->addWidget(tilesRow, 0, Qt::AlignLeft);
    auto* divider = new QFrame;
    divider->setObjectName(QStringLiteral("composerDivider"));
    divider->setFixedHeight(1);
    // HexArgb writes the alpha into the colour; the default name() would drop it and the divider
    // would be drawn opaque.
    divider->setStyleSheet(QStringLiteral("background: %1;").arg(ui::qColor(ui::Color::Fill::strong).name(QColor::HexArgb)));
    headerLayout->addWidget(divider);

    attachButton_ = new AttachButton;
    connect(attachButton_, &QAbstractButton::clicked, this, [this] { setShowAttachMenu(!showAttachMenu_); });
    tooltip_ = uicomponents::tooltip(attachButton_, qText(composerText("composer__attach_files")),
                                     {.edge = uicomponents::PanelEdge::bottom,
                                      .alignment = uicomponents::EdgeAlignment::leading,
                                      .spacing = {},
                                      .delay = std::chrono::milliseconds(400)});
    // The menu reads and writes showAttachMenu_ through this binding, so a close that the menu
    // starts itself also turns the button back.
    menu_ = ui::sideMenu(attachButton_,
                         uicomponents::Binding<bool>{[this] { return showAttachMenu_; },
                                                     [this](bool show) { setShowAttachMenu(show); }},
                         attachButtonViewModel_.items(),
                         {.edge = uicomponents::PanelEdge::bottom, .alignment = uicomponents::EdgeAlignment::leading});

    // The chip's callbacks do not extend the composer view model's life, and a call after it is
    // gone does nothing. The mic and send handlers may also be unset, hence the second check in
    // those.
    std::weak_ptr<ComposerViewModel> weak = viewModel_;
    ui::ComposerChip::Actions actions{
        .onMicPress =
            [weak] {
                if (auto vm = weak.lock(); vm && vm->onMicButtonPressed) vm->onMicButtonPressed();
            },
        .onMicRelease =
            [weak] {
                if (auto vm = weak.lock(); vm && vm->onMicButtonReleased) vm->onMicButtonReleased();
            },
        .onSubmit = [weak]() -> concurrencykit::Task<void> {
            // The locked pointer stays in the coroutine across the co_await, so the view model
            // cannot be destroyed while a submit is running.
            if (auto vm = weak.lock()) co_await vm->submit();
        },
        .onSendRequested =
            [weak] {
                if (auto vm = weak.lock(); vm && vm->onSendRequested) vm->onSendRequested();
            },
        .onTypingChanged =
            [weak](bool typing) {
                if (auto vm = weak.lock()) vm->userTypingChanged(typing);
            },
    };
    // Once the view model is gone, the chip reads an empty text and its edits are dropped.
    uicomponents::Binding<std::string> text{[weak] {
                                                auto vm = weak.lock();
                                                return vm ? vm->text() : std::string();
                                            },
                                            [weak](std::string value) {
                                                if (auto vm = weak.lock()) vm->setText(std::move(value));
                                            }};
    chip_ = new ui::ComposerChip(std::move(text), std::move(actions), header_, attachButton_);
    chip_->setHotkey(hotkeys::HotkeyID::toggleComposer());

    shadow_ = ui::bubbleShadow(chip_, this);

    viewModelToken_ = viewModel_->addObserver([this] { refresh(); });
    attachmentsToken_ = attachmentsViewModel_->addObserver([this] { refreshHeader(); });
    // Without a call view model there is nothing to observe here, and refresh() skips the
    // transcript and the status.
    if (auto call = viewModel_->callViewModel()) callToken_ = call->addObserver([this] { refresh(); });
    refresh();
    refreshHeader();
}

ComposerView::~ComposerView() {
    // These observers capture a bare this, so they are removed while the view is still whole. The
    // shared pointers held as members keep both view models alive until after this body.
    viewModel_->removeObserver(viewModelToken_);
    attachmentsViewModel_->removeObserver(attachmentsToken_);
    if (auto call = viewModel_->callViewModel()) call->removeObserver(callToken_);
}

// Pushes the whole state on each notification instead of tracking which value changed, so a new
// chip property only needs a setter call here. The chip is measured last, once the setters have
// run.
void ComposerView::refresh() {
    const auto& vm = *viewModel_;
    const bool listening = vm.mode() == ComposerMode::listening;
    chip_->setMode(listening ? ui::ComposerChipMode::listening : ui::ComposerChipMode::input);
    chip_->setCharacterArt(vm.characterArt());
    chip_->setPlaceholder(composer__ask_character(vm.characterTitle()));
    if (auto call = vm.callViewModel()) {
        // A missing transcript becomes empty text, while a missing status is passed on as nullopt
        // and stays distinct from an empty one.
        chip_->setTranscript(QString::fromStdString(call->interimTranscript().value_or(std::string())));
        const auto& status = call->connectionStatus();
        chip_->setStatusMessage(status ? std::optional<QString>(QString::fromStdString(*status)) : std::nullopt);
    }
    chip_->setHasAudioInput(vm.hasAudioInput());
    chip_->setVoiceActivity(vm.voiceActivity());
    chip_->setCanSubmit(vm.canSubmit());
    chip_->setSubmitting(vm.isSubmitting());
    chip_->setPreparingAttachments(vm.isPreparingAttachments());
    chip_->setCanHoverCommit(vm.listeningKind() == ListeningKind::toggled);
    chip_->textChanged();
    followChipSize();
}

void ComposerView::followChipSize() {
    // The chip sizes itself; the view (and the panel around it) follow.
    const QSize wanted = sizeHint();
    // The shadow is fitted before the early return, because it can be off even when the view
    // already has the wanted size.
    if (shadow_->size() != wanted) shadow_->resize(wanted);
    if (wanted == size()) return;
    resize(wanted);
    // Reached only when the size differed. The constructor's own pass comes before an owner can
    // set the callback, so the starting size is not reported and has to be read from the view.
    if (onSizeChange) onSizeChange(wanted);
}

QSize ComposerView::sizeHint() const { return shadow_->sizeHint(); }

// Order matters: the header's visibility is set, the chip is told, and only then does refresh()
// measure. Measured earlier, the view could keep the height it had with the old header.
void ComposerView::refreshHeader() {
    // No tiles: the header takes no space.
    header_->setVisible(!attachmentsViewModel_->items().empty());
    chip_->headerChanged();
    refresh();
}

// The new state is stored before menu_->refresh(), since the menu reads it through its binding.
// The early return ends the round trip if the menu writes back the value it was just given.
void ComposerView::setShowAttachMenu(bool show) {
    if (show == showAttachMenu_) return;
    showAttachMenu_ = show;
    attachButton_->setMenuOpen(show);
    menu_->refresh();
}

// Looks only at the offered formats, and any URL is enough to accept the drag. Whether the data
// holds something usable is decided on the drop, by dropItems().
void ComposerView::dragEnterEvent(QDragEnterEvent* event) {
    const bool images = event->mimeData()->hasImage() || event->mimeData()->hasUrls();
    if (!images) return event->ignore();
    isDropTargeted_ = true;
    event->acceptProposedAction();
}

void ComposerView::dragLeaveEvent(QDragLeaveEvent* event) {
    isDropTargeted_ = false;
    QWidget::dragLeaveEvent(event);
}

void ComposerView::dropEvent(QDropEvent* event) {
    // Qt sends no leave event after a drop, so the flag is cleared here, ahead of the refusals
    // below.
    isDropTargeted_ = false;
    // Refused while listening or once the attachments feature is gone.
    if (viewModel_->mode() == ComposerMode::listening || !attachButtonViewModel_.router()) return event->ignore();
    auto items = dropItems(*event->mimeData());
    if (items.empty()) return event->ignore();
    attachmentsViewModel_->coordinator()->addItems(std::move(items));
    event->acceptProposedAction();
}

void ComposerView::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    tracking_.viewDidAppear();
}

// Mirrors showEvent() in reverse: the end of the screen is reported before the base class handles
// the hide.
void ComposerView::hideEvent(QHideEvent* event) {
    tracking_.viewDidDisappear();
    QWidget::hideEvent(event);
}

}  // namespace lumora::composer
