// The account area's stored records and remote keys: the rows of their
// coding and defaults that the model tests leave out.

#include <gtest/gtest.h>

#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "Core/Settings/AppStartSettings.h"
#include "CoreBase/CharacterBio.h"
#include "CoreBase/CharacterTheme.h"
#include "Core/Settings/DiscordCommunityConfiguration.h"
#include "Foundation/JSONCoding.h"
#include "RemoteConfig/FeatureConfigKeys.h"
#include "RemoteConfig/Store.h"
#include "RemoteConfig/tests/RemoteConfigTestSupport.h"
#include "UserDefaults/UserDefaults.h"

namespace lumora::core {
namespace {

using nlohmann::json;

// A decoding error is the one failure turned into false. Text that is not JSON at all makes
// json::parse throw its own exception, which gets out and fails the test, so a typing slip in a
// row cannot pass for a refused record.
template <class T>
bool decodes(const char* text) {
    try {
        (void)platform::decodeValue<T>(json::parse(text));
        return true;
    } catch (const platform::DecodingError&) {
        return false;
    }
}

TEST(AccountRecordCoding, NullsReadAsAbsentAndWrongTypesFailTheRecord) {
    struct Case {
        const char* label;
        // A plain function pointer lets rows for different record types share one table, each
        // naming its own instance of decodes.
        bool (*decode)(const char*);
        const char* text;
        bool ok;
    };
    // Null is accepted where a member is optional, such as music or hair, and refused where it is
    // required, such as cloth or intro. A wrong type fails the record even in an optional member:
    // hair null is fine, hair 1 is not. A section must be of one kind, so qa together with
    // preferences is refused.
    const std::vector<Case> cases = {
        {"theme of another kind", decodes<CharacterTheme>,
         R"({"kind": "spring", "outfit": {"cloth": "c", "defaultCloth": "d"}})", false},
        {"theme music null", decodes<CharacterTheme>,
         R"({"kind": "halloween", "outfit": {"cloth": "c", "defaultCloth": "d"}, "music": null})", true},
        {"theme music a number", decodes<CharacterTheme>,
         R"({"kind": "halloween", "outfit": {"cloth": "c", "defaultCloth": "d"}, "music": 3})", false},
        {"outfit hair null", decodes<CharacterTheme::Outfit>,
         R"({"cloth": "c", "defaultCloth": "d", "hair": null, "background": null})", true},
        {"outfit hair a number", decodes<CharacterTheme::Outfit>, R"({"cloth": "c", "defaultCloth": "d", "hair": 1})",
         false},
        {"outfit cloth null", decodes<CharacterTheme::Outfit>, R"({"cloth": null, "defaultCloth": "d"})", false},
        {"qa without answer", decodes<CharacterBio::Section>, R"({"qa": {"question": "q"}})", false},
        {"likes with a number", decodes<CharacterBio::Section>,
         R"({"preferences": {"likes": ["tea", 2], "dislikes": []}})", false},
        {"qa and preferences", decodes<CharacterBio::Section>,
         R"({"qa": {"question": "q", "answer": "a"}, "preferences": {"likes": [], "dislikes": []}})", false},
        {"tag without content colour", decodes<CharacterBio>,
         R"({"tags": [{"text": "t", "backgroundColor": "#fff"}], "intro": "", "sections": []})", false},
        {"intro null", decodes<CharacterBio>, R"({"tags": [], "intro": null, "sections": []})", false},
    };
    for (const Case& c : cases) EXPECT_EQ(c.decode(c.text), c.ok) << c.label;

    // An outfit whose optionals were null encodes back without them.
    const auto outfit = platform::decodeValue<CharacterTheme::Outfit>(
        json::parse(R"({"cloth": "c", "defaultCloth": "d", "hair": null, "defaultHair": null})"));
    // Absent members are left out and not written as null, so the null hair and defaultHair are
    // gone after one round trip.
    EXPECT_EQ(json(outfit), json::parse(R"({"cloth": "c", "defaultCloth": "d"})"));
}

TEST(AccountConfigKeys, WithoutRemoteValueOrOverrideTheKeysResolveToTheirDefaults) {
    namespace Catalogue = remoteconfig::RemoteConfig;
    using remoteconfig::ConfigValueSource;
    // Neither source is given a value, so each lookup falls through to the default declared with
    // its key.
    auto remote = std::make_shared<remoteconfig::testsupport::TestRemoteSource>();
    auto overrides = std::make_shared<remoteconfig::OverrideValueProvider>(platform::makeInMemoryUserDefaults(),
                                                                         "remoteConfig.overrides");
    remoteconfig::Store store(remote, overrides);

    // Enabled and value are independent. The start mode is off without a value, the Discord
    // community is on yet also has none, and the review key is on with 5, so callers must check
    // for a value even when a key is enabled.
    const auto startMode = store.value(Catalogue::appStartMode);
    EXPECT_FALSE(startMode.enabled);
    EXPECT_EQ(startMode.value, std::nullopt);
    EXPECT_EQ(startMode.source, ConfigValueSource::defaultValue);
    const auto discord = store.value(Catalogue::discordCommunity);
    EXPECT_TRUE(discord.enabled);
    EXPECT_EQ(discord.value, std::nullopt);
    const auto turns = store.value(Catalogue::storeReviewAfterCharacterTurns);
    EXPECT_TRUE(turns.enabled);
    EXPECT_EQ(turns.value, 5);

    // The names are spelled out here because they identify the keys outside the program: renaming
    // one would leave values stored under the old name unread.
    EXPECT_EQ(Catalogue::appStartMode.name, "app-start-mode");
    EXPECT_EQ(Catalogue::discordCommunity.name, "discord-community");
    EXPECT_TRUE(Catalogue::appStartMode.options.isEmpty());
    EXPECT_TRUE(Catalogue::discordCommunity.options.isEmpty());
}

}  // namespace
}  // namespace lumora::core
