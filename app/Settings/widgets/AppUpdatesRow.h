#pragma once

// The updates row: "Updates" with the check button while idle, the
// up-to-date text for a while after a check found nothing newer, or the
// available text with a view button. It follows the controller and keeps
// nothing of its own; dropping the row leaves the controller as it is.

#include <memory>

#include "Settings/widgets/SettingsRowKit.h"

namespace lumora::settings {

class DirectAppUpdateController;

class AppUpdatesRow : public SettingsRow {
public:
    explicit AppUpdatesRow(std::shared_ptr<DirectAppUpdateController> controller, QWidget* parent = nullptr);
    ~AppUpdatesRow() override;

    const std::shared_ptr<DirectAppUpdateController>& controller() const noexcept { return controller_; }

private:
    void rebuild();

    std::shared_ptr<DirectAppUpdateController> controller_;
    std::uint64_t observer_ = 0;
};

}  // namespace lumora::settings
