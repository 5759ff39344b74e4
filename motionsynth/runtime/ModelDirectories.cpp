/*
 * Builds the ordered, duplicate-free list of existing folders in which model packs are looked for.
 * `coreml_model_directories` supplies this process's own sources, and `modelDirectories` walks
 * them in a fixed order: bundles by identifier, the main bundle, the environment, then the
 * library's own folder. Candidates are filtered by `addModelDirectory`, and their order matters,
 * since `readEncodedModelPack` takes the first non-empty pack it meets.
 */
#include "motionsynth/runtime/ModelDirectories.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>

namespace lum::coreml {

namespace {

// An empty base gets no slash, so "" and "bundles" give the relative path "bundles".
std::string join(std::string base, std::string_view part) {
    if (!base.empty() && base.back() != '/') base += '/';
    base += part;
    return base;
}

// "/opt/app/run" gives "/opt/app", "/run" gives "/", and "run", having no slash, gives an empty
// string, which callers take as unknown.
std::string parentOf(const std::string& path) {
    const auto slash = path.rfind('/');
    if (slash == std::string::npos) return {};
    return slash == 0 ? std::string("/") : path.substr(0, slash);
}

}  // namespace

std::optional<std::string> ProcessBundleLocator::bundleResourcesPath(std::string_view) const { return std::nullopt; }

std::optional<std::string> ProcessBundleLocator::nestedBundleResourcesPath(std::string_view, std::string_view,
                                                                           std::string_view) const {
    return std::nullopt;
}

std::optional<std::string> ProcessBundleLocator::mainBundleResourcesPath() const {
    char buffer[4096];
    // readlink writes no terminator, so the string below is built from the returned length.
    const ssize_t length = readlink("/proc/self/exe", buffer, sizeof(buffer) - 1);
    if (length <= 0) return std::nullopt;
    const std::string directory = parentOf(std::string(buffer, static_cast<std::size_t>(length)));
    if (directory.empty()) return std::nullopt;
    return directory;
}

void addModelDirectory(std::vector<std::string>& list, const std::string& path) {
    if (path.empty()) return;
    struct stat status {};
    if (::stat(path.c_str(), &status) != 0 || !S_ISDIR(status.st_mode)) return;
    // Paths are compared as text, so two spellings of one folder are both kept.
    if (std::find(list.begin(), list.end(), path) != list.end()) return;
    list.push_back(path);
}

std::vector<std::string> modelDirectories(const BundleLocator& bundles, const EnvironmentLookup& environment,
                                          const std::string& libraryDirectory) {
    std::vector<std::string> list;
    // The nested bundle is asked for only when this look-up yields no path at all; a path whose
    // folder does not exist still rules it out.
    if (auto models = bundles.bundleResourcesPath("com.fernhollow.inference.models")) {
        addModelDirectory(list, join(*models, "bundles"));
    } else if (auto nested = bundles.nestedBundleResourcesPath("com.unity3d.framework", "InferenceModels", "bundle")) {
        addModelDirectory(list, join(*nested, "bundles"));
    }
    if (auto main = bundles.mainBundleResourcesPath()) {
        addModelDirectory(list, join(*main, "bundles"));
        addModelDirectory(list, join(join(*main, "resources"), "bundles"));
        addModelDirectory(list, join(join(*main, "Data"), "bundles"));
        addModelDirectory(list, join(join(join(*main, "resources"), "Data"), "bundles"));
    }
    if (environment) {
        // The value names the folder itself: unlike the other sources, it gets no "bundles"
        // appended.
        if (auto value = environment("FERNHOLLOW_COREML_MODELS_DIR"); value && !value->empty())
            addModelDirectory(list, *value);
    }
    // Without the check, an unknown library folder would become a relative "bundles" under the
    // working directory.
    if (!libraryDirectory.empty()) addModelDirectory(list, join(libraryDirectory, "bundles"));
    return list;
}

std::string libraryImageDirectory() {
    Dl_info info{};
    if (dladdr(reinterpret_cast<void*>(&libraryImageDirectory), &info) == 0 || !info.dli_fname ||
        info.dli_fname[0] == '\0')
        return {};
    std::string path = info.dli_fname;
    if (path.find('/') == std::string::npos) return {};
    return parentOf(path);
}

std::vector<std::string> coreml_model_directories() noexcept {
    // The function is noexcept, so an exception that got out of this call would end the process.
    return barrier(std::vector<std::string>{}, [] {
        const ProcessBundleLocator bundles;
        const EnvironmentLookup environment = [](const char* name) -> std::optional<std::string> {
            const char* value = std::getenv(name);
            if (!value) return std::nullopt;
            return std::string(value);
        };
        return modelDirectories(bundles, environment, libraryImageDirectory());
    });
}

}  // namespace lum::coreml
