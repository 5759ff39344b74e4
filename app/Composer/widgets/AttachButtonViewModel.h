#pragma once

// The two rows of the attach button's menu: show an area of the screen (with
// the user's own shortcut beside it) and send a file. Each row asks the
// router it holds weakly at the time of the tap; once the router is gone the
// rows do nothing. Titles are resolved once, when the model is made.
// Main thread only.

#include <memory>
#include <optional>
#include <vector>

#include "Composer/AttachmentsCoordinator.h"
#include "UI/widgets/SideMenu.h"

namespace lumora::composer {

class AttachButtonViewModel {
public:
    AttachButtonViewModel(std::weak_ptr<AttachmentsRouter> router,
                          std::optional<uicomponents::KeyBinding> showAreaKeyBinding);

    const std::vector<ui::SideMenuItem>& items() const noexcept { return items_; }
    std::shared_ptr<AttachmentsRouter> router() const { return router_.lock(); }

private:
    std::weak_ptr<AttachmentsRouter> router_;
    std::vector<ui::SideMenuItem> items_;
};

}  // namespace lumora::composer
