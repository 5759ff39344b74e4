#pragma once

// Assembles one composer's attachments feature: a new store, the image
// factory, the coordinator over the two and the router over the coordinator.

#include <functional>
#include <memory>

#include "Composer/AttachmentsCoordinator.h"

namespace lumora::platform {
class FileChooser;
}

namespace lumora::composer {

class ScreenCaptureSurface;

struct AttachmentsFeature {
    std::shared_ptr<AttachmentsCoordinator> coordinator;
    std::shared_ptr<AttachmentsRouter> router;
};

struct AttachmentsFeatureFactory {
    // `screenCapture` is kept weakly by the router; `activate` is its panel
    // callback (main thread); the file picker asks `fileChooser` first.
    static AttachmentsFeature make(std::weak_ptr<ScreenCaptureSurface> screenCapture, std::function<void(bool)> activate,
                                   std::shared_ptr<platform::FileChooser> fileChooser = nullptr);
};

}  // namespace lumora::composer
