#pragma once

#include <QPointer>
#include <QWidget>

#include <functional>
#include <memory>

#include "ConcurrencyKit/Clock.h"
#include "RemoteConfigUI/ConfigRow.h"
#include "RemoteConfigUI/RemoteConfigDetailModel.h"
#include "RemoteConfigUI/RemoteConfigExplorerModel.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QMessageBox;
class QPlainTextEdit;
class QToolButton;

namespace lumora::remoteconfigui {

class Badge;
class CopyButton;

// The developer screen of one key: its remote value, read-only, beside an
// editor for its local override, with commit and reset behind confirmations.
// It stores only through the explorer model's dependencies and closes itself
// with `dismiss` after a commit, a reset or its close button.
class RemoteConfigDetailView : public QWidget {
public:
    // `clock` times the copy buttons' checkmarks (the system clock when null).
    RemoteConfigDetailView(ConfigRow entry, std::shared_ptr<RemoteConfigExplorerModel> model,
                           std::function<void()> dismiss, std::shared_ptr<concurrencykit::Clock> clock = nullptr,
                           QWidget* parent = nullptr);
    ~RemoteConfigDetailView() override;

    RemoteConfigDetailModel& editor() noexcept { return *editor_; }

    // The parts a developer sees and uses.
    QLabel* keyLabel() const { return keyLabel_; }
    Badge* enabledBadge() const { return enabledBadge_; }
    Badge* sourceBadge() const { return sourceBadge_; }
    Badge* overriddenBadge() const { return overriddenBadge_; }  // null unless overridden
    QToolButton* commitButton() const { return commitButton_; }
    QToolButton* resetButton() const { return resetButton_; }
    QToolButton* closeButton() const { return closeButton_; }
    QLabel* remoteMissingLabel() const { return remoteMissingLabel_; }     // null when the key is remote
    Badge* remoteEnabledBadge() const { return remoteEnabledBadge_; }      // null without a remote value
    QLabel* remoteVariantLabel() const { return remoteVariantLabel_; }     // null without a remote value
    QPlainTextEdit* remotePayloadView() const { return remotePayloadView_; }  // null without a remote payload
    CopyButton* remotePayloadCopyButton() const { return remotePayloadCopy_; }
    QCheckBox* enabledSwitch() const { return enabledSwitch_; }
    QLineEdit* variantField() const { return variantField_; }
    QPlainTextEdit* payloadEditor() const { return payloadEditor_; }
    CopyButton* payloadCopyButton() const { return payloadCopy_; }
    // The open confirmation, if any.
    QMessageBox* confirmation() const;

protected:
    void showEvent(QShowEvent* event) override;

private:
    QWidget* makeHeader();
    QWidget* makeRemoteColumn(const std::shared_ptr<concurrencykit::Clock>& clock);
    QWidget* makeEditorColumn(const std::shared_ptr<concurrencykit::Clock>& clock);
    void refresh();
    void showEditorState();
    void openConfirmations();

    std::unique_ptr<RemoteConfigDetailModel> editor_;
    concurrencykit::ChangeObservers::Token observer_ = 0;

    QLabel* keyLabel_ = nullptr;
    Badge* enabledBadge_ = nullptr;
    Badge* sourceBadge_ = nullptr;
    Badge* overriddenBadge_ = nullptr;
    QToolButton* commitButton_ = nullptr;
    QToolButton* resetButton_ = nullptr;
    QToolButton* closeButton_ = nullptr;
    QLabel* remoteMissingLabel_ = nullptr;
    Badge* remoteEnabledBadge_ = nullptr;
    QLabel* remoteVariantLabel_ = nullptr;
    QPlainTextEdit* remotePayloadView_ = nullptr;
    CopyButton* remotePayloadCopy_ = nullptr;
    QCheckBox* enabledSwitch_ = nullptr;
    QLineEdit* variantField_ = nullptr;
    QPlainTextEdit* payloadEditor_ = nullptr;
    CopyButton* payloadCopy_ = nullptr;
    QPointer<QMessageBox> commitConfirmation_;
    QPointer<QMessageBox> resetConfirmation_;
};

}  // namespace lumora::remoteconfigui
