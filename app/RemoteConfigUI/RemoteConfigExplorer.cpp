/*
 * Builds the key list screen and keeps it in line with its model. A model notification leads to
 * `refresh()`, which sets the reset button's state and builds the rows anew from the filtered
 * list. Showing the screen starts the task that follows the store, and hiding or destroying it
 * cancels that task. A row click opens the detail view in a sheet, while a confirmed reset goes
 * straight to the store and comes back as a change signal.
 */
#include "RemoteConfigUI/RemoteConfigExplorer.h"

#include <QApplication>
#include <QDialog>
#include <QGraphicsOpacityEffect>
#include <QHBoxLayout>
#include <QHideEvent>
#include <QMessageBox>
#include <QMouseEvent>
#include <QShowEvent>
#include <QToolButton>
#include <QVBoxLayout>

#include <utility>

#include "ConcurrencyKit/Executor.h"
#include "RemoteConfigUI/Confirmation.h"
#include "RemoteConfigUI/RemoteConfigDetailView.h"
#include "RemoteConfigUI/RemoteConfigEntryRow.h"
#include "RemoteConfigUI/SearchField.h"
#include "RemoteConfigUI/SystemSymbol.h"

namespace lumora::remoteconfigui {

namespace {

// Ends typing wherever it happens in the key window; nothing without one.
void clearKeyWindowFocus() {
    QWidget* keyWindow = QApplication::activeWindow();
    if (!keyWindow) return;
    if (QWidget* focused = keyWindow->focusWidget()) focused->clearFocus();
}

}  // namespace

RemoteConfigExplorer::RemoteConfigExplorer(std::function<void()> onBack, QWidget* parent)
    : QWidget(parent),
      model_(RemoteConfigExplorerModel::make(RemoteConfigExplorerModel::Dependencies::live())),
      onBack_(std::move(onBack)) {
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);

    header_ = new QHBoxLayout();
    header_->setContentsMargins(0, 0, 0, 12);
    header_->setSpacing(8);
    // An empty function tests false, so `backButton_` then stays null.
    if (onBack_) {
        backButton_ = iconButton(QStringLiteral("chevron.left"), [this] {
            std::function<void()> back = onBack_;  // going back may destroy this screen
            back();
        });
        header_->addWidget(backButton_, 0, Qt::AlignVCenter);
    }
    header_->addSpacerItem(new QSpacerItem(8, 0, QSizePolicy::Expanding, QSizePolicy::Minimum));
    searchToggle_ = iconButton(QStringLiteral("magnifyingglass"), [this] { toggleSearch(); });
    header_->addWidget(searchToggle_, 0, Qt::AlignVCenter);
    resetAllButton_ = iconButton(QStringLiteral("eraser"), [this] { confirmResetAll(); });
    // The button owns the effect. `refresh()` casts it back without a check, so it must stay a
    // `QGraphicsOpacityEffect` and be set before the first refresh.
    resetAllButton_->setGraphicsEffect(new QGraphicsOpacityEffect(resetAllButton_));
    header_->addWidget(resetAllButton_, 0, Qt::AlignVCenter);
    layout->addLayout(header_);

    list_ = new QVBoxLayout();
    list_->setContentsMargins(0, 0, 0, 0);
    list_->setSpacing(2);
    layout->addLayout(list_);
    layout->addStretch(1);  // content stays at the top

    // Registered last, since `refresh()` uses the reset button and the list layout. The direct
    // call below shows the state the model already has.
    observer_ = model_->addObserver([this] { refresh(); });
    refresh();
}

RemoteConfigExplorer::~RemoteConfigExplorer() {
    // Their handlers use members that are gone before QWidget deletes the children.
    delete resetAllConfirmation_.data();
    // The pointers are guarded, so a sheet or confirmation that is already gone reads as null and
    // deleting it does nothing.
    delete detailSheet_.data();
    stop();
    // The model is shared with the search binding and the detail view and may outlive this screen.
    // Its observer captures `this`, so it has to be removed here.
    model_->removeObserver(observer_);
}

QToolButton* RemoteConfigExplorer::iconButton(const QString& systemName, std::function<void()> action) {
    QToolButton* button = SystemSymbol::makeButton(systemName, this);
    QFont font = button->font();
    font.setPointSizeF(13);
    font.setWeight(QFont::DemiBold);
    button->setFont(font);
    // A 14 px corner radius on a 28 px square makes the background a full circle.
    button->setFixedSize(28, 28);
    button->setStyleSheet(QStringLiteral("QToolButton { border: none; border-radius: 14px; background-color: %1; }")
                              .arg(SystemColor::css(SystemColor::withOpacity(SystemColor::secondary(), 0.12))));
    connect(button, &QToolButton::clicked, this, [action = std::move(action)] { action(); });
    return button;
}

double RemoteConfigExplorer::resetAllOpacity() const {
    auto* effect = static_cast<QGraphicsOpacityEffect*>(resetAllButton_->graphicsEffect());
    return effect ? effect->opacity() : 1.0;
}

RemoteConfigDetailView* RemoteConfigExplorer::detailView() const {
    return detailSheet_ ? detailSheet_->findChild<RemoteConfigDetailView*>() : nullptr;
}

void RemoteConfigExplorer::showEvent(QShowEvent* event) {
    QWidget::showEvent(event);
    // Spontaneous events come from the window system, such as a restore from minimised, and start
    // nothing. A task still running is not doubled, but one that has finished may be started
    // again.
    if (event->spontaneous() || (startTask_ && !startTask_->isDone())) return;
    startTask_ = concurrencykit::spawn(concurrencykit::mainExecutor(), model_->start(),
                                       concurrencykit::SpawnOptions{.name = "RemoteConfigExplorer",
                                                                    .priority = concurrencykit::TaskPriority::userInitiated});
}

void RemoteConfigExplorer::hideEvent(QHideEvent* event) {
    QWidget::hideEvent(event);
    // Minimising the window is spontaneous too, so the list goes on following the store then.
    // After a real hide, the next show starts a new task, whose first reload picks up what changed
    // meanwhile.
    if (!event->spontaneous()) stop();
}

// May be called with no task running, as when the destructor follows a hide. Dropping the handle
// lets the next show start afresh.
void RemoteConfigExplorer::stop() {
    if (startTask_) startTask_->cancel();
    startTask_.reset();
}

void RemoteConfigExplorer::mousePressEvent(QMouseEvent* event) {
    // Rows and controls take their own clicks; this is empty space.
    clearKeyWindowFocus();
    event->accept();
}

// Also runs on each search keystroke, since the field writes to the model, which notifies back.
// The field's text then already equals the model's, so `updateText()` leaves the caret alone.
void RemoteConfigExplorer::refresh() {
    const bool hasOverrides = model_->hasOverrides();
    resetAllButton_->setEnabled(hasOverrides);
    static_cast<QGraphicsOpacityEffect*>(resetAllButton_->graphicsEffect())->setOpacity(hasOverrides ? 1.0 : 0.4);
    if (searchField_) searchField_->updateText();
    rebuildRows();
}

void RemoteConfigExplorer::rebuildRows() {
    for (RemoteConfigEntryRow* row : rowViews_) {
        list_->removeWidget(row);
        // Deletion waits for the event loop, so the old row is hidden at once to keep it from
        // showing along with the new ones.
        row->hide();
        row->deleteLater();  // a row's own click may have led here
    }
    rowViews_.clear();
    // `filteredRows()` returns a copy, so moving entries out of it leaves the model's rows intact.
    for (ConfigRow& entry : model_->filteredRows()) {
        auto* row = new RemoteConfigEntryRow(std::move(entry), this);
        row->setOnClick([this, row] { select(row->entry()); });
        list_->addWidget(row);
        rowViews_.push_back(row);
    }
}

void RemoteConfigExplorer::toggleSearch() {
    searching_ = !searching_;
    if (searching_) {
        // The binding holds the model itself rather than this screen, so it stays valid for as
        // long as the field exists.
        searchField_ = new SearchField(
            SearchField::Binding{
                .get = [model = model_] { return model->searchText(); },
                .set = [model = model_](std::string text) { model->setSearchText(std::move(text)); },
            },
            /*autoFocus=*/true, this);
        searchField_->setFixedWidth(180);
        // Inserting at the toggle's own index puts the field just before it. With a back button
        // the toggle is at 2, after the button and the spacer, so the field takes 2 and the toggle
        // moves to 3.
        header_->insertWidget(header_->indexOf(searchToggle_), searchField_, 0, Qt::AlignVCenter);
        SystemSymbol::show(searchToggle_, QStringLiteral("xmark"));
        return;
    }
    // Closing the search always shows the whole list again.
    SearchField* field = std::exchange(searchField_, nullptr);
    header_->removeWidget(field);
    field->hide();
    field->deleteLater();
    SystemSymbol::show(searchToggle_, QStringLiteral("magnifyingglass"));
    // `searchField_` is already null here, so the refresh this sets off skips the departing field.
    // If the text was empty, the model does not notify and the list is already whole.
    model_->setSearchText("");
    clearKeyWindowFocus();
}

void RemoteConfigExplorer::confirmResetAll() {
    // One confirmation at a time: the guarded pointer turns null once the box is deleted.
    if (resetAllConfirmation_) return;
    confirmingResetAll_ = true;
    resetAllConfirmation_ = showConfirmation(
        this, QStringLiteral("Reset all overrides?"), QStringLiteral("Clears every local override."),
        QStringLiteral("Reset all"), QMessageBox::DestructiveRole, [this](bool confirmed) {
            confirmingResetAll_ = false;
            // The list follows through the store's change signal, not from here.
            if (confirmed) model_->deps().removeAllOverrides();
        });
}

void RemoteConfigExplorer::select(const ConfigRow& row) {
    // The pointer stays set until the deferred deletion, so a click right after closing is ignored
    // as well.
    if (detailSheet_) return;
    selected_ = row;  // the sheet keeps this copy; later reloads do not change it
    auto* sheet = new QDialog(this);
    sheet->setWindowModality(Qt::WindowModal);
    auto* layout = new QVBoxLayout(sheet);
    layout->setContentsMargins(0, 0, 0, 0);
    // The view may call `dismiss` when the dialog has gone; the guard makes that a no-op.
    QPointer<QDialog> guard(sheet);
    layout->addWidget(new RemoteConfigDetailView(*selected_, model_, [guard] {
        if (guard) guard->accept();
    }));
    // `finished` comes for both accept and reject, so Escape cleans up too. Deletion is deferred
    // because the signal is sent from inside the dialog's own code.
    connect(sheet, &QDialog::finished, this, [this, sheet] {
        selected_.reset();
        sheet->deleteLater();
    });
    detailSheet_ = sheet;
    // `open()` returns at once, so the sheet must live on the heap and be cleaned up by the
    // handler above.
    sheet->open();
}

}  // namespace lumora::remoteconfigui
