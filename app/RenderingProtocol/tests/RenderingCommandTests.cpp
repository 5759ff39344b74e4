/*
 * Pins down the wire form of RenderingCommand in both directions. The two helpers, encode and
 * decode, go through JSON text, so the tests cover the exact bytes, the round trip, the splitting
 * of long audio, and the values and messages that must be refused. The last test covers the press
 * and release counters of PointerState on their own.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>

#include <nlohmann/json.hpp>

#include "Foundation/JSONCoding.h"
#include "RenderingProtocol/RenderingCommand.h"

namespace lumora::renderingprotocol {
namespace {

using nlohmann::json;
namespace cmd = renderingcommand;

// Text that isn't JSON at all would make json::parse throw its own error type rather than a
// DecodingError, so the malformed messages further down are all valid JSON.
RenderingCommand decode(const std::string& text) {
    return platform::decodeValue<RenderingCommand>(json::parse(text));
}

std::string encode(const RenderingCommand& command) {
    return platform::encodeJSONText(nlohmann::ordered_json(command));
}

// Byte for byte: members in the order of their declaration, never sorted.
TEST(RenderingCommandTest, EncodesEachCaseInItsWireForm) {
    struct Case {
        RenderingCommand command;
        const char* expected;
    };
    // The fractions used are exact in binary, so their text has no rounding digits. Whole floats
    // keep a ".0" (300.0) while integers don't (2), and "/" goes out escaped. In the last row 1.5f
    // is the bytes 00 00 C0 3F on a little-endian machine, which is AADAPw== in base64.
    const Case cases[] = {
        {cmd::UnloadCharacter{}, R"({"unloadCharacter":{}})"},
        {cmd::Quit{}, R"({"quit":{}})"},
        {cmd::LoadCharacter{"9", std::nullopt}, R"({"loadCharacter":{"id":"9"}})"},
        {cmd::LoadCharacter{"9", R"({"b":1})"}, R"({"loadCharacter":{"id":"9","launchConfig":"{\"b\":1}"}})"},
        {cmd::CharacterSetting{charactersetting::Camera{2}}, R"({"characterSetting":{"_0":{"camera":{"_0":2}}}})"},
        {cmd::CharacterSetting{charactersetting::BackgroundAlpha{0.5f}},
         R"({"characterSetting":{"_0":{"backgroundAlpha":{"_0":0.5}}}})"},
        {cmd::Pointer{{412.5f, 180.25f, 3, 2}}, R"({"pointer":{"_0":{"x":412.5,"y":180.25,"presses":3,"releases":2}}})"},
        {cmd::PlayEffect{"confetti"}, R"({"playEffect":{"_0":"confetti"}})"},
        {cmd::SetAssetBundlesPath{"/var/a b"}, R"({"setAssetBundlesPath":{"_0":"\/var\/a b"}})"},
        {cmd::GenerationSettings{{4, 5, 7, 23}},
         R"({"generationSettings":{"_0":{"bodySteps":4,"faceSteps":5,"bodyStyle":7,"faceStyle":23}}})"},
        {cmd::ActivityContext{{12, 34, true, false, true}},
         R"({"activityContext":{"_0":{"musicPid":12,"browserPid":34,"fgBrowser":true,"fgYouTube":false,"fgNews":true}}})"},
        {cmd::SetActivityAnimationsEnabled{true}, R"({"setActivityAnimationsEnabled":{"_0":true}})"},
        {cmd::SetCharacterWindowFrame{{1, 2, 300, 400}},
         R"({"setCharacterWindowFrame":{"_0":{"x":1.0,"y":2.0,"width":300.0,"height":400.0}}})"},
        {cmd::Speech{speechcommand::InterruptInference{}}, R"({"speech":{"_0":{"interruptInference":{}}}})"},
        {cmd::Speech{speechcommand::SetListening{true}}, R"({"speech":{"_0":{"setListening":{"_0":true}}}})"},
        {cmd::Speech{speechcommand::InterruptAndPlay{3, true}},
         R"({"speech":{"_0":{"interruptAndPlay":{"command":3,"ultimate":true}}}})"},
        {cmd::Speech{speechcommand::RemoteTrace{"s1", "abc-def-1"}},
         R"({"speech":{"_0":{"remoteTrace":{"id":"s1","sentryTrace":"abc-def-1"}}}})"},
        {cmd::Wardrobe{wardrobechange::HairColor{0.5f, 1, 0.25f, 0}},
         R"({"wardrobe":{"_0":{"hairColor":{"h":0.5,"s":1.0,"v":0.25,"intensity":0.0}}}})"},
        {cmd::Wardrobe{wardrobechange::CameraDistance{2.5f}}, R"({"wardrobe":{"_0":{"cameraDistance":{"_0":2.5}}}})"},
        {cmd::Wardrobe{wardrobechange::Cloth{"c1", true}}, R"({"wardrobe":{"_0":{"cloth":{"id":"c1","playEffect":true}}}})"},
        {cmd::Speech{makeAppend("s", std::vector<float>{1.5f})}, R"({"speech":{"_0":{"append":{"id":"s","audio":"AADAPw=="}}}})"},
    };
    for (const auto& c : cases) {
        const std::string text = encode(c.command);
        EXPECT_EQ(text, c.expected);
        // Decoding the same text must give back an equal command, so a name or label changed on
        // one side only is caught here.
        EXPECT_EQ(decode(text), c.command) << c.expected;
    }
}

TEST(RenderingCommandTest, ALaunchConfigWithQuotesAndSlashesTravelsAsOneString) {
    const std::string config = R"({"a":"x/y","b":"say \"hi\""})";
    const RenderingCommand command = cmd::LoadCharacter{"42", config};
    const std::string text = encode(command);
    EXPECT_EQ(text.find("x/y"), std::string::npos) << "slashes are escaped";
    EXPECT_EQ(decode(text), command);
    // A null launchConfig reads the same as an absent one.
    EXPECT_EQ(decode(R"({"loadCharacter":{"id":"42","launchConfig":null}})"),
              RenderingCommand(cmd::LoadCharacter{"42", std::nullopt}));
}

TEST(RenderingCommandTest, AppendCarriesTheSamplesByteForByte) {
    // The negative zero is here because it compares equal to 0.0f, so only a check of its bits can
    // tell whether the sign survived.
    const float samples[] = {1.5f, -0.0f, -2.25f};
    const RenderingCommand command = cmd::Speech{makeAppend("s", samples)};
    const json encoded = json::parse(encode(command));
    const std::string audio = encoded["speech"]["_0"]["append"]["audio"];
    // Three samples are 12 bytes, which base64 turns into 16 characters without padding.
    EXPECT_EQ(audio.size(), 16u);
    // The text decoded here is not the one first encoded: dump() on plain json sorts the members,
    // putting audio before id, and doesn't escape slashes. Decoding must depend on neither.
    const RenderingCommand decoded = decode(encoded.dump());
    const auto& append = std::get<speechcommand::Append>(decoded.as<cmd::Speech>()->command.value);
    const auto back = samplesOf(append.audio);
    ASSERT_EQ(back.size(), 3u);
    // Compares bytes, since comparing floats would accept 0.0f for the negative zero.
    EXPECT_EQ(std::memcmp(back.data(), samples, sizeof samples), 0);
    EXPECT_TRUE(std::signbit(back[1]));

    const RenderingCommand empty = cmd::Speech{makeAppend("s", {})};
    EXPECT_EQ(json::parse(encode(empty))["speech"]["_0"]["append"]["audio"], "");
    EXPECT_EQ(decode(encode(empty)), empty);
}

TEST(RenderingCommandTest, LongAudioSplitsIntoAppendsThatEachFitAFrame) {
    // Samples whose bytes encode to base64 made of "/" only: the worst case for escaping.
    std::vector<float> samples(200'001);
    const std::uint8_t ones[4] = {0xff, 0xff, 0xff, 0xff};
    for (auto& sample : samples) std::memcpy(&sample, ones, 4);
    // 200,001 samples make two full pieces of 96,000 and a rest of 8,001.
    const auto appends = makeAppends("s", samples);
    ASSERT_EQ(appends.size(), 3u);
    EXPECT_EQ(appends[0].audio.size(), maxSamplesPerAppend * 4);
    EXPECT_EQ(appends[2].audio.size(), 8'001u * 4);
    for (const auto& append : appends) {
        // A full piece is 384,000 bytes, so 512,000 base64 characters, and 1,024,000 once each "/"
        // is escaped. That leaves 24,576 bytes of the 1,048,576 for the JSON around it and the id,
        // so raising maxSamplesPerAppend soon breaks this.
        EXPECT_LE(encode(cmd::Speech{append}).size(), 1'048'576u);
    }
    // No samples still give one append, not an empty list.
    EXPECT_EQ(makeAppends("s", {}).size(), 1u);
}

TEST(RenderingCommandTest, NonFiniteFloatsMakeTheCommandUnencodable) {
    const float nan = std::nanf("");
    // JSON has no notation for NaN or infinity, so encoding has to throw instead of sending
    // something else. The rows cover double and float members, at different depths of nesting.
    const RenderingCommand cases[] = {
        cmd::SetCharacterWindowFrame{{0, 0, std::nan(""), 10}},
        cmd::Pointer{{nan, 0, 0, 0}},
        cmd::CharacterSetting{charactersetting::BackgroundAlpha{INFINITY}},
        cmd::Wardrobe{wardrobechange::HairColor{0, 0, 0, nan}},
        cmd::Wardrobe{wardrobechange::CameraDistance{-INFINITY}},
    };
    for (const auto& command : cases) {
        EXPECT_THROW(encode(command), platform::JSONEncodingError) << caseName(command);
    }
    // Audio is bytes, not numbers.
    const float odd[] = {nan, INFINITY};
    // The same values pass as audio because their bytes are sent as base64 and never written as
    // JSON numbers.
    EXPECT_NO_THROW(encode(cmd::Speech{makeAppend("s", odd)}));
}

TEST(RenderingCommandTest, ReadingRulesRejectMalformedMessages) {
    struct Case {
        const char* text;
        const char* detail;  // empty: any decoding error
    };
    // The one-key rule counts known names only, so a lone "note" is as bad as an empty object, and
    // it holds for nested cases as well. The number rows lie just or far outside their types:
    // 4294967296 is one above the unsigned 32-bit range, 2147483648 one above the signed one, and
    // 1e39 fits a double but not a float. Base64 is refused for a length of 3 and for a space.
    const Case cases[] = {
        {R"({"quit":{},"unloadCharacter":{}})", "Invalid number of keys found, expected one."},
        {R"({})", "Invalid number of keys found, expected one."},
        {R"({"note":1})", "Invalid number of keys found, expected one."},
        {R"({"quit":null})", ""},
        {R"({"quit":[]})", ""},
        {R"([])", ""},
        {R"({"pointer":{"_0":{"x":1,"y":2,"presses":4294967296,"releases":0}}})", ""},
        {R"({"pointer":{"_0":{"x":1,"y":2,"presses":-1,"releases":0}}})", ""},
        {R"({"pointer":{"_0":{"x":1,"y":2,"presses":1.5,"releases":0}}})", ""},
        {R"({"pointer":{"_0":{"x":1,"y":2,"presses":1}}})", ""},
        {R"({"characterSetting":{"_0":{"camera":{"_0":2147483648}}}})", ""},
        {R"({"characterSetting":{"_0":{"backgroundAlpha":{"_0":1e39}}}})", ""},
        {R"({"speech":{"_0":{"append":{"id":"s","audio":"abc"}}}})", ""},
        {R"({"speech":{"_0":{"append":{"id":"s","audio":"YW J"}}}})", ""},
        {R"({"speech":{"_0":{"append":{"audio":""}}}})", ""},
        {R"({"speech":{"_0":{"interruptAndPlay":{"command":1e10,"ultimate":true}}}})", ""},
        {R"({"loadCharacter":{"id":null}})", ""},
        {R"({"wardrobe":{"_0":{"hair":{},"cloth":{"id":"c","playEffect":true}}}})",
         "Invalid number of keys found, expected one."},
    };
    for (const auto& c : cases) {
        try {
            decode(c.text);
            // Reached only if decode accepted the text. ADD_FAILURE records that without ending
            // the test, so the remaining rows still run.
            ADD_FAILURE() << "decoded: " << c.text;
        } catch (const platform::DecodingError& error) {
            // Rows with an empty detail require only that a DecodingError is thrown; the others
            // fix its text and kind too.
            if (*c.detail) EXPECT_EQ(error.detail(), c.detail) << c.text;
            if (*c.detail) EXPECT_EQ(error.kind(), platform::DecodingError::Kind::typeMismatch) << c.text;
        }
    }
}

TEST(RenderingCommandTest, UnknownMembersAreIgnoredAtEveryLevel) {
    EXPECT_EQ(decode(R"({"quit":{"x":1},"note":"n"})"), RenderingCommand(cmd::Quit{}));
    // 4294967295 is the largest count accepted, the neighbour of the value refused in the test
    // above. The extra "z" and "_1" sit at two different levels.
    EXPECT_EQ(decode(R"({"pointer":{"_0":{"x":1,"y":2,"presses":4294967295,"releases":0,"z":0},"_1":3}})"),
              RenderingCommand(cmd::Pointer{{1, 2, 4294967295u, 0}}));
}

TEST(PointerStateTest, PressedWhileCountsDiffer) {
    PointerState state;
    EXPECT_FALSE(state.isPressed());
    ++state.presses;
    EXPECT_TRUE(state.isPressed());
    ++state.releases;
    EXPECT_FALSE(state.isPressed());
    // Models presses having wrapped round to 0 while releases is still at its maximum, one behind.
    // Only a test for inequality gets this right; asking whether presses is greater than releases
    // would report the button as up.
    state.presses = 0;
    state.releases = 0xffffffffu;
    EXPECT_TRUE(state.isPressed());
}

}  // namespace
}  // namespace lumora::renderingprotocol
