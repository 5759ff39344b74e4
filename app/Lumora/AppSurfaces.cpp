#include "Lumora/AppSurfaces.h"

#include "Core/App/AppServices.h"
#include "WindowManagement/AppSurface.h"

namespace lumora::app {

std::vector<std::shared_ptr<windowmanagement::AppSurface>> featureSurfaces(const core::AppServices& /*services*/) {
    return {};
}

}  // namespace lumora::app
