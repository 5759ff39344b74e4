// The ordered folders in which model packs are looked for, computed afresh
// at every model open. Linux has no bundles by identifier: a
// `BundleLocator` stands in for that look-up, and the main bundle's
// resources are the executable's directory.
#pragma once

#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "motionsynth/interface/Barrier.h"

namespace lum::coreml {

class BundleLocator {
public:
    virtual ~BundleLocator() = default;
    // The resources path of the bundle known under an identifier.
    virtual std::optional<std::string> bundleResourcesPath(std::string_view identifier) const = 0;
    // The resources path of the bundle that a bundle holds as resource
    // `name`.`type` (the bundle found by identifier), when it has one.
    virtual std::optional<std::string> nestedBundleResourcesPath(std::string_view identifier, std::string_view name,
                                                                 std::string_view type) const = 0;
    virtual std::optional<std::string> mainBundleResourcesPath() const = 0;
};

// What this process has: no bundle by identifier; the main bundle's
// resources are the directory of the executable.
class ProcessBundleLocator final : public BundleLocator {
public:
    std::optional<std::string> bundleResourcesPath(std::string_view identifier) const override;
    std::optional<std::string> nestedBundleResourcesPath(std::string_view identifier, std::string_view name,
                                                         std::string_view type) const override;
    std::optional<std::string> mainBundleResourcesPath() const override;
};

using EnvironmentLookup = std::function<std::optional<std::string>(const char* name)>;

// Appends `path` when it is an existing directory not yet listed.
void addModelDirectory(std::vector<std::string>& list, const std::string& path);

// The list from the given sources (tests give their own).
std::vector<std::string> modelDirectories(const BundleLocator& bundles, const EnvironmentLookup& environment,
                                          const std::string& libraryDirectory);

// The directory of the image that holds this library's code; empty when the
// dynamic loader does not say.
std::string libraryImageDirectory();

// The list for this process: its bundles, environment and library image.
LUM_EXPORT std::vector<std::string> coreml_model_directories() noexcept;

}  // namespace lum::coreml
