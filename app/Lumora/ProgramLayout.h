#pragma once

// Where the program's parts are, found from the running executable: the
// renderer with the native libraries it loads, and the read-only files the
// program reads (the model store's manifest). Installed, the renderer lives
// in a private library folder and the files in a data folder, each at a path
// relative to the executable's folder that the install fixed; in the build
// tree both sit beside the executable.

#include <filesystem>

namespace lumora::app {

struct ProgramLayout {
    std::filesystem::path rendererFolder;
    std::filesystem::path dataFolder;

    std::filesystem::path renderer() const { return rendererFolder / "scenerunner"; }

    // The installed layout when `executableFolder/installedRenderer` holds
    // the renderer, else everything beside the executable (the build tree).
    static ProgramLayout around(const std::filesystem::path& executableFolder,
                                const std::filesystem::path& installedRenderer,
                                const std::filesystem::path& installedData);
    // The layout of the running executable (/proc/self/exe), with the paths
    // this build installs to.
    static ProgramLayout ofThisProgram();
};

}  // namespace lumora::app
