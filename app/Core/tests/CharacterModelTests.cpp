/*
 * Pins down the stored JSON form of a character and its parts, and how these values compare and
 * hash. Input goes through decode or decodingError, which turn a json value into text bytes for
 * platform::decodeJSON; output is made by converting a value to json and comparing it with the
 * expected tree. Several tests copy kMinimalCharacter, kAnimation or sampleCharacter and alter a
 * part of it, so a changed result can be traced to that part. The last test compares connection
 * states and involves no JSON.
 */
#include <unordered_set>

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "CoreBase/AnimationCharacter.h"
#include "Core/Messenger/TelegramConnectionState.h"
#include "Foundation/JSONCoding.h"

namespace lumora::core {
namespace {

using nlohmann::json;
using platform::DecodingError;
using renderingcontracts::StyleWeight;
using Section = CharacterBio::Section;

// Dumps the value and passes on the bytes, so the decoder has to parse JSON text and is not handed
// a ready tree.
template <class T>
T decode(const json& value) {
    const std::string text = value.dump();
    return platform::decodeJSON<T>(std::vector<std::uint8_t>(text.begin(), text.end()));
}

// Gives the error, or nullopt when decoding succeeds, so callers can use the result as a truth
// value. An exception of another type is not caught and fails the test by escaping.
template <class T>
std::optional<DecodingError> decodingError(const json& value) {
    const std::string text = value.dump();
    try {
        platform::decodeJSON<T>(std::vector<std::uint8_t>(text.begin(), text.end()));
        return std::nullopt;
    } catch (const DecodingError& error) {
        return error;
    }
}

const json kAnimation = {{"bodyDenoiseSteps", 4}, {"faceDenoiseSteps", 6}, {"animationStyle", 5},
                         {"faceAnimationStyle", 1}};
// Reads kAnimation while being built, so it must stay below it: globals like these are initialised
// in the order they are written.
const json kMinimalCharacter = {{"id", "c1"}, {"assetId", "a1"}, {"title", "Ann"}, {"animation", kAnimation}};

// Fills bio, birthday, media and theme and has one section of each kind, but leaves some inner
// fields absent so that tests can see them omitted. Each call builds a new value, so comparing two
// calls tests content. The weights 0.25 and 0.75 are exact in binary and survive the trip through
// JSON text unchanged.
AnimationCharacter sampleCharacter() {
    return AnimationCharacter{
        "c1",
        "a1",
        "Ann",
        AnimationConfig{4, 6, 5, 1, std::vector<StyleWeight>{{3, 0.25f}, {5, 0.75f}}, std::nullopt},
        CharacterBio{{{"tag", "#000", "#fff"}},
                     "intro",
                     {Section::qa("q", "a"), Section::highlight("l", "#f00", "t"), Section::preferences({"x"}, {})}},
        AnimationCharacter::Birthday{"2001-02-03", std::nullopt},
        CharacterMedia{"https://cdn.example.test/v.mp4", std::nullopt, std::nullopt, "a.png", std::nullopt},
        CharacterTheme{CharacterTheme::Kind::halloween, {"witch", "dress", "hat", std::nullopt, "night"}, "m.mp3"},
    };
}

TEST(AnimationCharacterCodingTest, MinimalCharacterRoundTripsWithExactlyFourKeys) {
    const auto character = decode<AnimationCharacter>(kMinimalCharacter);
    EXPECT_FALSE(character.bio || character.birthday || character.media || character.theme);
    // The whole object is compared, so an absent part written as null would add a key and fail
    // here.
    EXPECT_EQ(json(character), kMinimalCharacter);

    json withNulls = kMinimalCharacter;
    withNulls["bio"] = nullptr;
    withNulls["theme"] = nullptr;
    // A key the model does not use is ignored, and null counts as absent, so the result equals the
    // character decoded without these three keys.
    withNulls["rating"] = 5;
    EXPECT_EQ(decode<AnimationCharacter>(withNulls), character);
}

TEST(AnimationCharacterCodingTest, FullCharacterRoundTripsInTheStoredForm) {
    const AnimationCharacter character = sampleCharacter();
    const json encoded = character;
    // A section is stored as an object with one key, the name of its case, which holds that case's
    // fields.
    EXPECT_EQ(encoded.at("bio").at("sections").at(0), json::parse(R"({"qa": {"question": "q", "answer": "a"}})"));
    EXPECT_EQ(encoded.at("birthday"), json::parse(R"({"dateValue": "2001-02-03"})"));
    // The sample outfit has its fourth field absent, and the expected text has no key for it, not
    // even null.
    EXPECT_EQ(encoded.at("theme"), json::parse(R"({"kind": "halloween", "music": "m.mp3",
        "outfit": {"cloth": "witch", "defaultCloth": "dress", "hair": "hat", "background": "night"}})"));
    EXPECT_EQ(encoded.at("animation").count("faceAnimationStyleMix"), 0u);
    EXPECT_EQ(decode<AnimationCharacter>(encoded), character);
}

TEST(AnimationCharacterCodingTest, BirthdayKeepsPresenceOfEachText) {
    json emptyBirthday = kMinimalCharacter;
    // An empty object is not the same as a missing birthday. It decodes to a Birthday with both
    // texts absent and must be written back as {}, or the round trip would lose it.
    emptyBirthday["birthday"] = json::object();
    const auto character = decode<AnimationCharacter>(emptyBirthday);
    ASSERT_TRUE(character.birthday);
    EXPECT_EQ(*character.birthday, (AnimationCharacter::Birthday{std::nullopt, std::nullopt}));
    EXPECT_EQ(json(character).at("birthday"), json::object());

    const auto onlyString = decode<AnimationCharacter::Birthday>(json::parse(R"({"dateString": "May 1"})"));
    EXPECT_FALSE(onlyString.dateValue);
    EXPECT_EQ(json(onlyString), json::parse(R"({"dateString": "May 1"})"));
}

TEST(AnimationCharacterCodingTest, MalformedCharactersFailAsAWhole) {
    struct Case {
        const char* label;
        const char* key;
        json value;  // discarded: the key is removed
    };
    // Successfully parsed JSON does not contain a discarded value, so it can mark removal without
    // being mistaken for an input. null would not do, since it is a valid value for a key.
    const json removed(json::value_t::discarded);
    const Case cases[] = {
        {"no title", "title", removed},
        {"numeric assetId", "assetId", 3},
        {"no animation", "animation", removed},
        {"malformed section", "bio", json::parse(R"({"tags": [], "intro": "", "sections": [{}]})")},
        {"bio without intro", "bio", json::parse(R"({"tags": [], "sections": []})")},
        {"unknown theme kind", "theme",
         json::parse(R"({"kind": "christmas", "outfit": {"cloth": "c", "defaultCloth": "d"}})")},
        {"media link that is no URL", "media", json::parse(R"({"avatar": "not a url"})")},
        {"birthday of another type", "birthday", "2001-02-03"},
    };
    for (const Case& c : cases) {
        // Each case changes one key of a fresh copy that decodes by itself, so the failure comes
        // from that key. bio, theme, media and birthday may be missing, but when present and
        // malformed they must fail the character and not be dropped as absent.
        json value = kMinimalCharacter;
        if (c.value.is_discarded()) {
            value.erase(c.key);
        } else {
            value[c.key] = c.value;
        }
        EXPECT_TRUE(decodingError<AnimationCharacter>(value)) << c.label;
    }
}

TEST(AnimationCharacterTest, EqualityHashingAndArt) {
    const AnimationCharacter character = sampleCharacter();
    AnimationCharacter noTheme = character;
    noTheme.theme.reset();
    AnimationCharacter otherTag = character;
    otherTag.bio->tags[0].text = "other";
    AnimationCharacter otherWeight = character;
    (*otherWeight.animation.animationStyleMix)[0].weight = 0.5f;
    AnimationCharacter emptyMix = character;
    // An empty mix is still a present one, so it must differ from the sample's nullopt.
    emptyMix.animation.faceAnimationStyleMix = std::vector<StyleWeight>{};

    EXPECT_EQ(character, sampleCharacter());
    // Equal values need equal hashes. Nothing is asked about the hashes of different values, since
    // collisions are allowed.
    EXPECT_EQ(std::hash<AnimationCharacter>{}(character), std::hash<AnimationCharacter>{}(sampleCharacter()));
    for (const AnimationCharacter* other : {&noTheme, &otherTag, &otherWeight, &emptyMix}) EXPECT_NE(character, *other);

    const std::unordered_set<AnimationCharacter> set{character, noTheme, otherTag, sampleCharacter()};
    // Four values go in and three stay, because sampleCharacter() equals character.
    EXPECT_EQ(set.size(), 3u);

    // art() combines the asset id with the media, so dropping the theme does not change it, and
    // without media the id is still there.
    EXPECT_EQ(noTheme.art(), (CharacterArt{"a1", character.media}));
    AnimationCharacter noMedia = character;
    noMedia.media.reset();
    EXPECT_EQ(noMedia.art(), (CharacterArt{"a1", std::nullopt}));
}

TEST(AnimationConfigCodingTest, MixesArePresentOnlyWhenStored) {
    const auto bare = decode<AnimationConfig>(kAnimation);
    EXPECT_FALSE(bare.animationStyleMix);
    EXPECT_FALSE(bare.faceAnimationStyleMix);
    EXPECT_EQ(json(bare), kAnimation);

    json withMix = kAnimation;
    withMix["animationStyleMix"] = json::array();
    withMix["faceAnimationStyleMix"] = json::parse(R"([{"style": 2, "weight": 0.5}])");
    const auto mixed = decode<AnimationConfig>(withMix);
    // An optional equals a vector only when it holds one, so this also shows that [] decodes to a
    // present, empty mix and not to nullopt.
    EXPECT_EQ(mixed.animationStyleMix, std::vector<StyleWeight>{});
    EXPECT_EQ(mixed.faceAnimationStyleMix, (std::vector<StyleWeight>{{2, 0.5f}}));
    EXPECT_NE(mixed, bare);

    // In order: faceDenoiseSteps is missing, a step count is 1.5, a mix is an object instead of an
    // array, and a style is 4294967296. That last number is 2^32, one more than 32 bits can hold;
    // it must be refused, since cutting it to 32 bits would turn it into style 0.
    const char* failing[] = {
        R"({"bodyDenoiseSteps": 4, "animationStyle": 5, "faceAnimationStyle": 1})",
        R"({"bodyDenoiseSteps": 4, "faceDenoiseSteps": 1.5, "animationStyle": 5, "faceAnimationStyle": 1})",
        R"({"bodyDenoiseSteps": 4, "faceDenoiseSteps": 6, "animationStyle": 5, "faceAnimationStyle": 1,
            "animationStyleMix": {}})",
        R"({"bodyDenoiseSteps": 4, "faceDenoiseSteps": 6, "animationStyle": 5, "faceAnimationStyle": 1,
            "animationStyleMix": [{"style": 4294967296, "weight": 1}]})",
    };
    for (const char* text : failing) EXPECT_TRUE(decodingError<AnimationConfig>(json::parse(text))) << text;
}

TEST(CharacterBioCodingTest, SectionsHaveExactlyOneCaseKey) {
    struct Case {
        const char* label;
        const char* text;
        std::optional<Section> expected;  // absent: fails with the one-key message
    };
    const Case cases[] = {
        {"qa", R"({"qa": {"question": "q", "answer": "a"}})", Section::qa("q", "a")},
        {"qa beside a foreign key", R"({"qa": {"question": "q", "answer": "a", "x": 1}, "note": 1})",
         Section::qa("q", "a")},
        {"highlight", R"({"highlight": {"label": "l", "labelColor": "#f00", "text": "t"}})",
         Section::highlight("l", "#f00", "t")},
        {"preferences", R"({"preferences": {"likes": [], "dislikes": ["rain"]}})", Section::preferences({}, {"rain"})},
        {"two case keys", R"({"qa": {"question": "q", "answer": "a"}, "highlight": {}})", std::nullopt},
        {"empty object", R"({})", std::nullopt},
        {"only a foreign key", R"({"poll": {}})", std::nullopt},
    };
    // Just the known case keys are counted: note is ignored beside qa, while poll alone leaves a
    // count of zero. In the row with two case keys the highlight payload is incomplete as well,
    // yet the expected error is the one about the count, so that takes precedence over the
    // payload's own error.
    for (const Case& c : cases) {
        const json value = json::parse(c.text);
        if (c.expected) {
            EXPECT_EQ(decode<Section>(value), *c.expected) << c.label;
        } else {
            const auto error = decodingError<Section>(value);
            // ASSERT leaves the test when there is no error, because the lines below dereference
            // it.
            ASSERT_TRUE(error) << c.label;
            EXPECT_EQ(error->kind(), DecodingError::Kind::typeMismatch) << c.label;
            EXPECT_EQ(error->detail(), "Invalid number of keys found, expected one.") << c.label;
        }
    }
    const auto missingColour = decodingError<Section>(json::parse(R"({"highlight": {"label": "l", "text": "t"}})"));
    ASSERT_TRUE(missingColour);
    EXPECT_EQ(missingColour->kind(), DecodingError::Kind::keyNotFound);
    // The count of case keys is right here, so the error comes from inside the payload and its
    // path names both levels.
    EXPECT_EQ(missingColour->codingPath(), "highlight.labelColor");
}

TEST(CharacterBioCodingTest, ThreeRequiredKeysAndTheStoredShape) {
    // Empty lists and an empty intro are valid values, but each of the three keys has to be there;
    // the failing inputs below leave one out or give a tag without its colours.
    const auto empty = decode<CharacterBio>(json::parse(R"({"tags": [], "intro": "", "sections": []})"));
    EXPECT_TRUE(empty.isEmpty());
    EXPECT_FALSE((CharacterBio{{{"t", "b", "c"}}, "", {}}).isEmpty());
    EXPECT_TRUE(decodingError<CharacterBio>(json::parse(R"({"tags": [], "sections": []})")));
    EXPECT_TRUE(decodingError<CharacterBio>(json::parse(R"({"tags": [], "intro": ""})")));
    EXPECT_TRUE(decodingError<CharacterBio>(json::parse(R"({"tags": [{"text": "t"}], "intro": "", "sections": []})")));

    const Section preferences = Section::preferences({}, {});
    const json encoded = preferences;
    // Empty lists are written as [] and not left out, unlike the absent optionals in the other
    // tests.
    EXPECT_EQ(encoded, json::parse(R"({"preferences": {"likes": [], "dislikes": []}})"));
    EXPECT_EQ(decode<Section>(encoded), preferences);
}

TEST(CharacterBioTest, EqualityAndHashingFollowCaseAndOrder) {
    // Both sections carry the texts x and y, so the case itself has to take part in the
    // comparison.
    EXPECT_NE(Section::qa("x", "y"), Section::highlight("x", "", "y"));
    const CharacterBio ab{{{"a", "1", "2"}, {"b", "1", "2"}}, "i", {}};
    const CharacterBio ba{{{"b", "1", "2"}, {"a", "1", "2"}}, "i", {}};
    // The same two tags in another order make a different bio, so tags must not be compared as a
    // set.
    EXPECT_NE(ab, ba);
    EXPECT_EQ(std::hash<CharacterBio>{}(ab), std::hash<CharacterBio>{}(CharacterBio(ab)));
    EXPECT_EQ(std::hash<Section>{}(Section::qa("q", "a")), std::hash<Section>{}(Section::qa("q", "a")));
}

TEST(CharacterMediaThemeCodingTest, StoredForms) {
    EXPECT_EQ(json(CharacterMedia{}), json::object());
    EXPECT_EQ(decode<CharacterMedia>(json::object()), CharacterMedia{});
    EXPECT_EQ(decode<CharacterMedia>(json::parse(R"({"music": null, "avatar": "a.png"})")),
              (CharacterMedia{std::nullopt, std::nullopt, std::nullopt, "a.png", std::nullopt}));
    EXPECT_TRUE(decodingError<CharacterMedia>(json::parse(R"({"avatar": 5})")));
    // A link may be relative, as a.png above is, but an empty string fails and is not read as
    // absent.
    EXPECT_TRUE(decodingError<CharacterMedia>(json::parse(R"({"avatar": ""})")));

    const auto outfit = decode<CharacterTheme::Outfit>(json::parse(R"({"cloth": "c", "defaultCloth": "d"})"));
    EXPECT_EQ(outfit, (CharacterTheme::Outfit{"c", "d", std::nullopt, std::nullopt, std::nullopt}));
    EXPECT_EQ(json(outfit), json::parse(R"({"cloth": "c", "defaultCloth": "d"})"));

    // In order: a kind with a capital letter, which fails because matching is case-sensitive, then
    // no kind, no outfit, and an outfit without defaultCloth.
    const char* badThemes[] = {
        R"({"kind": "Halloween", "outfit": {"cloth": "c", "defaultCloth": "d"}})",
        R"({"outfit": {"cloth": "c", "defaultCloth": "d"}})",
        R"({"kind": "halloween"})",
        R"({"kind": "halloween", "outfit": {"cloth": "c"}})",
    };
    for (const char* text : badThemes) EXPECT_TRUE(decodingError<CharacterTheme>(json::parse(text))) << text;
    const auto theme = decode<CharacterTheme>(json::parse(R"({"kind": "halloween", "outfit": {"cloth": "c",
        "defaultCloth": "d"}})"));
    EXPECT_FALSE(theme.music);
    // music was absent on input and must stay absent on output, as must the outfit's optional
    // fields.
    EXPECT_EQ(json(theme), json::parse(R"({"kind": "halloween", "outfit": {"cloth": "c", "defaultCloth": "d"}})"));
}

TEST(TelegramConnectionStateTest, EqualWhenSameCaseAndBot) {
    const TelegramBot bot{"b1", "bot_one", "c1"};
    EXPECT_EQ(TelegramConnectionState::connected(bot), TelegramConnectionState::connected(bot));
    // The bots differ in b1 and b2 alone, so comparing the case, or just the rest of the bot,
    // would not be enough.
    EXPECT_NE(TelegramConnectionState::connected(bot), TelegramConnectionState::connected({"b2", "bot_one", "c1"}));
    EXPECT_NE(TelegramConnectionState::pending(), TelegramConnectionState::disconnecting());
    // A default-constructed state must mean not connected, so a state nobody has set yet does not
    // read as a connection.
    EXPECT_EQ(TelegramConnectionState::notConnected(), TelegramConnectionState{});
}

}  // namespace
}  // namespace lumora::core
