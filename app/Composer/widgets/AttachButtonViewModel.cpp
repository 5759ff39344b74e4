/*
 * Builds the menu rows once in the constructor, each with an action that locks the weakly held
 * router and forwards the tap to it.
 */
#include "Composer/widgets/AttachButtonViewModel.h"

#include "Composer/ComposerStrings.h"
#include "ConcurrencyKit/MainThread.h"

namespace lumora::composer {

// The router pointer is copied, not moved, because both row actions capture it as well. They
// capture nothing of the model itself, so a copy of a row still works after the model is gone.
AttachButtonViewModel::AttachButtonViewModel(std::weak_ptr<AttachmentsRouter> router,
                                             std::optional<uicomponents::KeyBinding> showAreaKeyBinding)
    : router_(router) {
    concurrencykit::assertMainThread();
    items_.push_back(ui::SideMenuItem{
        "screenshot", uicomponents::SystemSymbol{"rectangle.dashed"}, composerText("composer__show_area").resolved(),
        std::move(showAreaKeyBinding), true, [router] {
            if (auto target = router.lock()) target->requestShowArea(analytics::AnalyticsInteractionSource::composer);
        }});
    items_.push_back(ui::SideMenuItem{"attachFile", uicomponents::SystemSymbol{"paperclip"},
                                      composerText("composer__send_file").resolved(), std::nullopt, true, [router] {
                                          if (auto target = router.lock()) target->requestSendFile();
                                      }});
}

}  // namespace lumora::composer
