// The composer's string table and its placeholder format.
#include "Composer/ComposerStrings.h"

#include <gtest/gtest.h>

namespace lumora::composer {
namespace {

TEST(ComposerStrings, TheFiveKeysResolveAndTheTitleFillsThePlaceholder) {
    for (const char* key : {"composer__ask_character", "composer__attach_files", "composer__show_area",
                            "composer__send_file", "composer__rotate_camera_overlay"}) {
        EXPECT_NE(stringTable().find(key), nullptr) << key;
    }
    EXPECT_EQ(composer__ask_character("Mira").resolved(), "Ask Mira anything");
    EXPECT_EQ(composerText("composer__attach_files").resolved(), "Attach files");
    // Without a translation the title alone is shown.
    const core::StringTable empty("{}");
    const core::LocalizedArgument title = std::string("Mira");
    EXPECT_EQ(core::localized(empty, "composer__ask_character", {&title, 1}), "Mira");
}

}  // namespace
}  // namespace lumora::composer
