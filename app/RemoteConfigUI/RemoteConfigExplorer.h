#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>
#include <optional>
#include <vector>

#include "ConcurrencyKit/TaskHandle.h"
#include "RemoteConfigUI/ConfigRow.h"
#include "RemoteConfigUI/RemoteConfigExplorerModel.h"

class QDialog;
class QMessageBox;
class QToolButton;
class QVBoxLayout;
class QHBoxLayout;

namespace lumora::remoteconfigui {

class RemoteConfigDetailView;
class RemoteConfigEntryRow;
class SearchField;

// The developer screen listing every remote-configuration key, with a search
// by key, a reset of every local override and, on a click, the detail screen
// of one key in a sheet. While shown it runs its model over the configured
// RemoteConfig store, so the store must be configured before it is shown.
class RemoteConfigExplorer : public QWidget {
public:
    // `onBack`, when given, is the back button's action; without it there is no back button.
    explicit RemoteConfigExplorer(std::function<void()> onBack = {}, QWidget* parent = nullptr);
    ~RemoteConfigExplorer() override;

    const std::shared_ptr<RemoteConfigExplorerModel>& model() const noexcept { return model_; }
    const std::optional<ConfigRow>& selected() const noexcept { return selected_; }
    bool isSearching() const noexcept { return searching_; }
    bool isConfirmingResetAll() const noexcept { return confirmingResetAll_; }

    // The parts a developer sees and uses.
    QToolButton* backButton() const { return backButton_; }  // null without `onBack`
    SearchField* searchField() const { return searchField_; }  // null unless searching
    QToolButton* searchToggle() const { return searchToggle_; }
    QToolButton* resetAllButton() const { return resetAllButton_; }
    // The opacity the reset button is drawn at.
    double resetAllOpacity() const;
    const std::vector<RemoteConfigEntryRow*>& rowViews() const noexcept { return rowViews_; }
    QMessageBox* resetAllConfirmation() const { return resetAllConfirmation_.data(); }
    // The open detail screen, if any.
    RemoteConfigDetailView* detailView() const;

protected:
    void showEvent(QShowEvent* event) override;
    void hideEvent(QHideEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;

private:
    QToolButton* iconButton(const QString& systemName, std::function<void()> action);
    void refresh();
    void rebuildRows();
    void toggleSearch();
    void confirmResetAll();
    void select(const ConfigRow& row);
    void stop();

    std::shared_ptr<RemoteConfigExplorerModel> model_;
    concurrencykit::ChangeObservers::Token observer_ = 0;
    std::optional<ConfigRow> selected_;
    bool confirmingResetAll_ = false;
    bool searching_ = false;
    std::function<void()> onBack_;
    std::optional<concurrencykit::TaskHandle<void>> startTask_;

    QHBoxLayout* header_ = nullptr;
    QVBoxLayout* list_ = nullptr;
    QToolButton* backButton_ = nullptr;
    SearchField* searchField_ = nullptr;
    QToolButton* searchToggle_ = nullptr;
    QToolButton* resetAllButton_ = nullptr;
    std::vector<RemoteConfigEntryRow*> rowViews_;
    QPointer<QMessageBox> resetAllConfirmation_;
    QPointer<QDialog> detailSheet_;
};

}  // namespace lumora::remoteconfigui
