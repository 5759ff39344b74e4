#include <gtest/gtest.h>

#include <filesystem>
#include <map>

#include "motionsynth/runtime/ModelDirectories.h"
#include "motionsynth/tests/TestSupport.h"

namespace lum::coreml {
namespace {

struct FakeBundles final : BundleLocator {
    std::map<std::string, std::string, std::less<>> byIdentifier;
    std::optional<std::string> unityModels;
    std::optional<std::string> main;
    mutable int unityLookups = 0;

    std::optional<std::string> bundleResourcesPath(std::string_view id) const override {
        const auto it = byIdentifier.find(id);
        if (it == byIdentifier.end()) return std::nullopt;
        return it->second;
    }
    std::optional<std::string> nestedBundleResourcesPath(std::string_view id, std::string_view name,
                                                         std::string_view type) const override {
        ++unityLookups;
        if (id != "com.unity3d.framework" || name != "InferenceModels" || type != "bundle") return std::nullopt;
        return unityModels;
    }
    std::optional<std::string> mainBundleResourcesPath() const override { return main; }
};

EnvironmentLookup environmentWith(std::optional<std::string> modelsDir) {
    return [modelsDir](const char* name) -> std::optional<std::string> {
        if (std::string(name) == "FERNHOLLOW_COREML_MODELS_DIR") return modelsDir;
        return std::nullopt;
    };
}

class ModelDirectories : public ::testing::Test {
protected:
    std::string dir(const std::string& relative) {
        const std::string path = root.path() + "/" + relative;
        std::filesystem::create_directories(path);
        return path;
    }
    testing::TempDir root;
};

TEST_F(ModelDirectories, OrderOfTheCandidates) {
    FakeBundles bundles;
    bundles.byIdentifier["com.fernhollow.inference.models"] = root.path() + "/models";
    bundles.main = root.path() + "/app";
    const auto models = dir("models/bundles");
    const auto a = dir("app/bundles");
    const auto b = dir("app/resources/bundles");
    const auto c = dir("app/Data/bundles");
    const auto d = dir("app/resources/Data/bundles");
    const auto env = dir("env");
    const auto lib = dir("lib/bundles");
    EXPECT_EQ(modelDirectories(bundles, environmentWith(env), root.path() + "/lib"),
              (std::vector<std::string>{models, a, b, c, d, env, lib}));
    EXPECT_EQ(bundles.unityLookups, 0);
}

TEST_F(ModelDirectories, TheModelsBundleHidesTheUnityFramework) {
    FakeBundles bundles;
    bundles.byIdentifier["com.fernhollow.inference.models"] = root.path() + "/empty";
    bundles.unityModels = root.path() + "/unity";
    dir("unity/bundles");
    EXPECT_TRUE(modelDirectories(bundles, environmentWith(std::nullopt), "").empty());
    bundles.byIdentifier.clear();
    EXPECT_EQ(modelDirectories(bundles, environmentWith(std::nullopt), ""),
              (std::vector<std::string>{root.path() + "/unity/bundles"}));
}

TEST_F(ModelDirectories, EnvironmentValues) {
    FakeBundles bundles;
    bundles.main = root.path() + "/app";
    const auto mainBundles = dir("app/bundles");
    testing::writeFile(root.file("plain"), "x");
    struct Case {
        std::optional<std::string> value;
        std::vector<std::string> list;
    };
    const Case cases[] = {
        {mainBundles, {mainBundles}},  // listed once, in the main-bundle position
        {"", {mainBundles}},
        {root.path() + "/missing", {mainBundles}},
        {root.file("plain"), {mainBundles}},
        {std::nullopt, {mainBundles}},
    };
    for (const auto& c : cases) EXPECT_EQ(modelDirectories(bundles, environmentWith(c.value), ""), c.list);
}

TEST_F(ModelDirectories, AFolderMadeLaterIsFound) {
    FakeBundles bundles;
    EXPECT_TRUE(modelDirectories(bundles, environmentWith(root.path() + "/later"), "").empty());
    const auto later = dir("later");
    EXPECT_EQ(modelDirectories(bundles, environmentWith(later), ""), std::vector<std::string>{later});
}

TEST_F(ModelDirectories, ThisProcess) {
    // The test executable sits beside the generated packs' folder.
    const auto list = coreml_model_directories();
    EXPECT_NE(std::find(list.begin(), list.end(), MOTIONSYNTH_BUNDLE_DIR), list.end());
    EXPECT_FALSE(libraryImageDirectory().empty());
}

}  // namespace
}  // namespace lum::coreml
