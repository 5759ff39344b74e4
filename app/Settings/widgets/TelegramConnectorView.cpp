/*
 * Builds one settings row that shows and controls a character's Telegram link. The constructor
 * lays out the identity block and a stack of controls, registers two observers on the shared view
 * model and applies the model's current state. After that a click only calls the model, or first
 * opens the confirmation, and the model's notifications lead back to refresh() or
 * errorFlagChanged(), which update the widgets. Separately, showing the row spawns a task running
 * the model's observe(), and hiding the row cancels it.
 */
#include "Settings/widgets/TelegramConnectorView.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QMessageBox>
#include <QPainter>
#include <QStackedLayout>
#include <QVBoxLayout>

#include "ConcurrencyKit/Executor.h"
#include "Core/Messenger/TelegramConnectionViewModel.h"
#include "Settings/SettingsStrings.h"
#include "Settings/widgets/MemoryResetControl.h"
#include "UI/Palette.h"
#include "UI/Telegram/TelegramViews.h"
#include "UI/widgets/Colors.h"
#include "UI/widgets/ImageAssets.h"
#include "UI/widgets/StatusViews.h"
#include "UIComponents/widgets/SystemFont.h"

namespace lumora::settings {

namespace ck = concurrencykit;
namespace uic = uicomponents;
using core::TelegramConnectionState;
using ui::Color;
using ui::qColor;

namespace telegramconnector {

QString text(const char* key) { return QString::fromStdString(settingsText(key).resolved()); }

QLabel* label(const QString& text, qreal size, QFont::Weight weight, QColor color) {
    auto* label = new QLabel(text);
    // Titles come from the server: never read as markup.
    label->setTextFormat(Qt::PlainText);
    label->setFont(uic::systemFont(size, weight));
    // Inside a button a label may draw in the button's text role: set them all.
    QPalette palette = label->palette();
    for (const auto role : {QPalette::WindowText, QPalette::ButtonText, QPalette::Text}) palette.setColor(role, color);
    label->setPalette(palette);
    return label;
}

// The messenger's icon, drawn to fit its 36 px frame.
class Icon : public QWidget {
public:
    Icon() { setFixedSize(36, 36); }

protected:
    void paintEvent(QPaintEvent*) override {
        QPainter painter(this);
        painter.setRenderHint(QPainter::SmoothPixmapTransform);
        const qreal scale = devicePixelRatioF();
        painter.drawImage(QRectF(rect()), ui::imageAsset(QStringLiteral("telegram/icon"), QSizeF(size()), scale));
    }
};

// The identity block as a plain button: its whole rectangle takes clicks.
class IdentityButton : public QAbstractButton {
public:
    // The content ignores the mouse so that a click on the icon or a text falls through to this
    // button; otherwise the child under the pointer would get the event first.
    explicit IdentityButton(QWidget* content) {
        auto* layout = new QHBoxLayout(this);
        layout->setContentsMargins(0, 0, 0, 0);
        layout->addWidget(content);
        content->setAttribute(Qt::WA_TransparentForMouseEvents);
    }

protected:
    // QAbstractButton leaves this pure virtual; it stays empty because the child widgets draw
    // everything.
    void paintEvent(QPaintEvent*) override {}
};

// Takes the pointer by value, so the coroutine's frame owns a share of the model for as long as
// observe() is suspended.
ck::Task<void> observe(std::shared_ptr<core::TelegramConnectionViewModel> viewModel) { co_await viewModel->observe(); }

}  // namespace telegramconnector

TelegramConnectorView::TelegramConnectorView(std::string characterTitle, std::string characterId,
                                             std::shared_ptr<core::TelegramConnectionViewModel> viewModel, QWidget* parent)
    : SettingsRow(new QWidget, new QWidget, parent), characterId_(std::move(characterId)), viewModel_(std::move(viewModel)) {
    using namespace telegramconnector;
    // Identity: icon, title and the subtitle naming the character.
    auto* block = new QWidget;
    auto* blockRow = new QHBoxLayout(block);
    blockRow->setContentsMargins(0, 0, 0, 0);
    blockRow->setSpacing(12);
    blockRow->addWidget(new Icon, 0, Qt::AlignVCenter);
    auto* texts = new QVBoxLayout;
    texts->setSpacing(2);
    // Qualified because inside the class a plain label() finds the row's own member, which hides
    // the helper of the same name.
    texts->addWidget(telegramconnector::label(text("settings__telegram__title"), 14, QFont::Medium, qColor(Color::Label::primary)));
    subtitle_ = telegramconnector::label(QString::fromStdString(settings__telegram__subtitle(characterTitle).resolved()), 12,
                                         QFont::Normal, qColor(Color::Label::secondary));
    texts->addWidget(subtitle_);
    blockRow->addLayout(texts);
    identity_ = new IdentityButton(block);
    identity_->setAccessibleName(text("settings__telegram__title"));
    identity_->setAccessibleDescription(subtitle_->text());
    auto* labelBox = new QHBoxLayout(label());
    labelBox->setContentsMargins(0, 0, 0, 0);
    labelBox->addWidget(identity_);
    // The state is read at click time, so the connection stays in place through every state and a
    // click while not connected does nothing.
    connect(identity_, &QAbstractButton::clicked, this, [this] {
        if (std::holds_alternative<TelegramConnectionState::Connected>(viewModel_->state().value)) viewModel_->openChat();
    });

    // The control of each state, one shown at a time.
    controls_ = new QStackedLayout(trailing());
    controls_->setContentsMargins(0, 0, 0, 0);
    // The platform's primary label colour: white on the dark appearance.
    connect_ = new CapsulePillButton({QColor(Qt::white)}, text("settings__telegram__connect"));
    connect_->setFixedHeight(36);
    disconnect_ = new CapsulePillButton({QColor(Qt::white)}, text("settings__telegram__disconnect"));
    disconnect_->setFixedHeight(36);
    spinnerFrame_ = new QWidget;
    spinnerFrame_->setFixedHeight(28);
    auto* spinnerBox = new QHBoxLayout(spinnerFrame_);
    spinnerBox->setContentsMargins(0, 0, 0, 0);
    spinner_ = new SmallSpinner;
    spinnerBox->addWidget(spinner_, 0, Qt::AlignCenter);
    // While a link waits for its bot, the person can give it up.
    cancel_ = new CapsulePillButton({QColor(Qt::white)}, text("settings__dialog__cancel"));
    cancel_->setFixedHeight(36);
    auto* waiting = new QWidget;
    auto* waitingRow = new QHBoxLayout(waiting);
    waitingRow->setContentsMargins(0, 0, 0, 0);
    waitingRow->setSpacing(10);
    waitingRow->addWidget(spinnerFrame_, 0, Qt::AlignVCenter);
    waitingRow->addWidget(cancel_, 0, Qt::AlignVCenter);
    // The order of this list fixes the page numbers refresh() selects: 0 connect, 1 disconnect, 2
    // waiting. Each control sits in a holder because the stack stretches its page to the full
    // area; the holder takes the stretch and the control keeps its own size at the right edge.
    for (QWidget* each : {static_cast<QWidget*>(connect_), static_cast<QWidget*>(disconnect_), waiting}) {
        auto* holder = new QWidget;
        auto* box = new QHBoxLayout(holder);
        box->setContentsMargins(0, 0, 0, 0);
        box->addWidget(each, 0, Qt::AlignRight | Qt::AlignVCenter);
        controls_->addWidget(holder);
    }
    connect(connect_, &QAbstractButton::clicked, this, [this] { viewModel_->connectIfNeeded(); });
    connect(cancel_, &QAbstractButton::clicked, this, [this] { viewModel_->cancelLink(); });
    // The flag goes first, since the alert reads it through its binding when told that the
    // presentation changed. confirmation_ is created further down, which is fine because the
    // lambda reads the member only on a click.
    connect(disconnect_, &QAbstractButton::clicked, this, [this] {
        isConfirmingDisconnect_ = true;
        confirmation_->presentedChanged();
    });

    // Unlinking asks first: the unlink, then cancel.
    confirmation_ = new ui::ConfirmationAlert(
        this, uic::Binding<bool>::over(isConfirmingDisconnect_),
        {settingsText("settings__telegram__disconnect_confirm_title"), settingsText("settings__telegram__disconnect_confirm_message"),
         settingsText("settings__telegram__disconnect"), settingsText("settings__dialog__cancel"), true},
        [weak = std::weak_ptr<core::TelegramConnectionViewModel>(viewModel_)] {
            // The action holds the model weakly, so the alert does not prolong its life; once the
            // model is gone, confirming does nothing.
            if (auto model = weak.lock()) model->disconnect();
        });

    // Both callbacks capture this, so their tokens are kept for the destructor. The two direct
    // calls afterwards bring the row in line with what the model already holds: one that is
    // connected from the start shows page 1 without waiting for a change.
    stateObserver_ = viewModel_->stateObservers().add([this] { refresh(); });
    errorObserver_ = viewModel_->showConnectErrorObservers().add([this] { errorFlagChanged(); });
    refresh();
    errorFlagChanged();
}

// The model is shared and can outlive the row, so both observers must be removed here, or a later
// change would call into a destroyed widget.
TelegramConnectorView::~TelegramConnectorView() {
    stopObserving();
    viewModel_->stateObservers().remove(stateObserver_);
    viewModel_->showConnectErrorObservers().remove(errorObserver_);
    if (errorAlert_) {
        // Closing it would write the flag of a row that is going.
        QObject::disconnect(errorAlert_, nullptr, nullptr, nullptr);
        delete errorAlert_.data();
    }
}

// Maps the link's state to one page, the cursor and the width of the trailing area. Pending, for
// example, keeps index 2 and shows cancel_; disconnecting uses the same page with cancel_ hidden.
void TelegramConnectorView::refresh() {
    const auto& state = viewModel_->state().value;
    const bool connected = std::holds_alternative<TelegramConnectionState::Connected>(state);
    int index = 2;  // pending and disconnecting: the spinner, no button
    if (std::holds_alternative<TelegramConnectionState::NotConnected>(state)) index = 0;
    if (connected) index = 1;
    cancel_->setVisible(std::holds_alternative<TelegramConnectionState::Pending>(state));
    controls_->setCurrentIndex(index);
    identity_->setCursor(connected ? Qt::PointingHandCursor : Qt::ArrowCursor);
    // Must come after the page and the visibility of cancel_ are set, as both decide this hint. A
    // stacked layout asks for the size of its largest page, so without the fixed width a narrow
    // control would reserve the room of the widest one.
    trailing()->setFixedWidth(controls_->currentWidget()->sizeHint().width());
}

// Brings the alert in line with the model's flag. It acts only when the two differ, so a repeated
// true opens no second alert and a repeated false closes nothing.
void TelegramConnectorView::errorFlagChanged() {
    if (viewModel_->showConnectError() && !errorAlert_) {
        // Dismissal clears the flag in the model, so that a later failure can raise it again.
        errorAlert_ = ui::showTelegramConnectErrorAlert(this, [weak = std::weak_ptr<core::TelegramConnectionViewModel>(viewModel_)] {
            if (auto model = weak.lock()) model->setShowConnectError(false);
        });
    } else if (!viewModel_->showConnectError() && errorAlert_) {
        errorAlert_->close();
    }
}

void TelegramConnectorView::showEvent(QShowEvent* event) {
    SettingsRow::showEvent(event);
    // A show event can come again without a hide handled in between; the kept handle prevents a
    // second task. It is cleared only by stopObserving(), so a new task starts only after that.
    if (observation_) return;
    observation_ = ck::spawn(ck::mainExecutor(), telegramconnector::observe(viewModel_),
                             {.name = "TelegramConnectorView.observe", .priority = ck::TaskPriority::userInitiated});
}

void TelegramConnectorView::hideEvent(QHideEvent* event) {
    SettingsRow::hideEvent(event);
    stopObserving();
}

// Can be called repeatedly: hiding and then destroying the row both end here, and the second call
// finds no handle.
void TelegramConnectorView::stopObserving() {
    if (!observation_) return;
    observation_->cancel();
    observation_.reset();
}

}  // namespace lumora::settings
