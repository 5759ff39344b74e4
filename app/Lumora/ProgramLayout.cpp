#include "Lumora/ProgramLayout.h"

#include <system_error>

#include "RenderingHost/RenderProcessLauncher.h"

namespace lumora::app {

namespace fs = std::filesystem;

ProgramLayout ProgramLayout::around(const fs::path& executableFolder, const fs::path& installedRenderer,
                                    const fs::path& installedData) {
    const fs::path renderers = (executableFolder / installedRenderer).lexically_normal();
    std::error_code error;
    // Both folders follow the renderer: an installed renderer beside a
    // build tree's files (or the other way round) is never mixed.
    if (fs::is_regular_file(renderers / "scenerunner", error)) {
        return {renderers, (executableFolder / installedData).lexically_normal()};
    }
    return {executableFolder, executableFolder};
}

ProgramLayout ProgramLayout::ofThisProgram() {
    return around(renderinghost::RenderProcessLauncher::besideThisExecutable().parent_path(),
                  LUMORA_INSTALLED_RENDERER_FOLDER, LUMORA_INSTALLED_DATA_FOLDER);
}

}  // namespace lumora::app
