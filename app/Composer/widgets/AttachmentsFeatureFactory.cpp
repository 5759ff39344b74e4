/*
 * Builds one composer's attachment objects from the inside out: store and image factory first,
 * then the coordinator over both, then the router over the coordinator.
 */
#include "Composer/widgets/AttachmentsFeatureFactory.h"

#include "Composer/DefaultAttachmentsCoordinator.h"
#include "Composer/widgets/DefaultAttachmentsFactory.h"
#include "Composer/widgets/DefaultAttachmentsRouter.h"

namespace lumora::composer {

AttachmentsFeature AttachmentsFeatureFactory::make(std::weak_ptr<ScreenCaptureSurface> screenCapture,
                                                   std::function<void(bool)> activate,
                                                   std::shared_ptr<platform::FileChooser> fileChooser) {
    auto store = std::make_shared<AttachmentStore>();
    auto factory = std::make_shared<DefaultAttachmentsFactory>();
    std::shared_ptr<AttachmentsCoordinator> coordinator = DefaultAttachmentsCoordinator::make(store, factory);
    auto router = std::make_shared<DefaultAttachmentsRouter>(coordinator, FilePicker(std::move(fileChooser)),
                                                              fernhollowlogger::Logger("attachments.router"),
                                                              std::move(screenCapture), std::move(activate));
    // `coordinator` is moved only here, because the router's constructor above still needs it.
    // Store and factory are not returned; callers reach the feature through the coordinator and
    // the router.
    return {std::move(coordinator), std::move(router)};
}

}  // namespace lumora::composer
