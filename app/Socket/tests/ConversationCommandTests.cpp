/*
 * Checks how command JSON becomes a NamedConversationCommand, with the same key conversion from
 * snake case applied first. One table covers accepted input, above all the fallbacks for odd
 * repeat counts, and a second test covers input that must raise a DecodingError. Both go through
 * the decode helper.
 */
#include <gtest/gtest.h>

#include <nlohmann/json.hpp>

#include "Foundation/JSONCoding.h"
#include "Foundation/JSONKeyConversion.h"
#include "Socket/ConversationCommand.h"

namespace lumora::socket {
namespace {

using nlohmann::json;
using Move = ConversationCommand::Move;

// Keys are converted before decoding, so repeat_count and repeatCount reach the decoder as the
// same key.
NamedConversationCommand decode(const char* text) {
    return platform::decodeValue<NamedConversationCommand>(platform::convertingKeysFromSnakeCase(json::parse(text)));
}

TEST(ConversationCommand, DecodesMoveCounts) {
    // A repeat count may be an integer or a string of digits with at most one sign. Zero and
    // negatives are kept: "-2" gives -2. Anything else falls back to 1 instead of failing, such as
    // "4.5", " 4", "+-4", true, or twenty nines, which exceed 64 bits. showAllMoves ignores the
    // count. Heartbeat is stricter: the number 5 is used, but the string "5" gives its default of
    // 3.
    const std::pair<const char*, ConversationCommand> cases[] = {
        {R"({"name":"move","action":"wave"})", {Move{Move::show{"wave", 1}}}},
        {R"({"name":"move","action":"wave","repeat_count":4})", {Move{Move::show{"wave", 4}}}},
        {R"({"name":"move","action":"wave","repeat_count":"4"})", {Move{Move::show{"wave", 4}}}},
        {R"({"name":"move","action":"wave","repeat_count":"+4"})", {Move{Move::show{"wave", 4}}}},
        {R"({"name":"move","action":"wave","repeat_count":"-2"})", {Move{Move::show{"wave", -2}}}},
        {R"({"name":"move","action":"wave","repeat_count":0})", {Move{Move::show{"wave", 0}}}},
        {R"({"name":"move","action":"wave","repeatCount":7})", {Move{Move::show{"wave", 7}}}},
        {R"({"name":"move","action":"wave","repeat_count":"four"})", {Move{Move::show{"wave", 1}}}},
        {R"({"name":"move","action":"wave","repeat_count":"4.5"})", {Move{Move::show{"wave", 1}}}},
        {R"({"name":"move","action":"wave","repeat_count":"+"})", {Move{Move::show{"wave", 1}}}},
        {R"({"name":"move","action":"wave","repeat_count":"+-4"})", {Move{Move::show{"wave", 1}}}},
        {R"({"name":"move","action":"wave","repeat_count":""})", {Move{Move::show{"wave", 1}}}},
        {R"({"name":"move","action":"wave","repeat_count":" 4"})", {Move{Move::show{"wave", 1}}}},
        {R"({"name":"move","action":"wave","repeat_count":"99999999999999999999"})", {Move{Move::show{"wave", 1}}}},
        {R"({"name":"move","action":"wave","repeat_count":null})", {Move{Move::show{"wave", 1}}}},
        {R"({"name":"move","action":"wave","repeat_count":true})", {Move{Move::show{"wave", 1}}}},
        {R"({"name":"move","action":"showAllMoves","repeat_count":3})", {Move{Move::showAllMoves{}}}},
        {R"({"name":"move","action":"stopMove"})", {Move{Move::stopMove{}}}},
        {R"({"name":"showEmotion","emotion":"shyness"})", {ConversationCommand::Emotion::shyness}},
        {R"({"name":"heartbeat"})", {ConversationCommand::Heartbeat{3}}},
        {R"({"name":"heartbeat","count":"5"})", {ConversationCommand::Heartbeat{3}}},
        {R"({"name":"heartbeat","count":5})", {ConversationCommand::Heartbeat{5}}},
    };
    for (const auto& [wire, expected] : cases) {
        SCOPED_TRACE(wire);
        const auto decoded = decode(wire);
        EXPECT_EQ(decoded.command, expected);
        // The expected name is read from the raw JSON, so the table need not repeat it.
        EXPECT_EQ(decoded.name, json::parse(wire)["name"].get<std::string>());
    }
}

// Names and emotions match by exact case, so "Move" and "Shyness" are refused although "move" and
// "shyness" decode.
TEST(ConversationCommand, RejectsUnknownNamesAndEmotionsWithTheirTexts) {
    const std::pair<const char*, const char*> cases[] = {
        {R"({"name":"Move","action":"wave"})", "Unknown animation command name: Move"},
        {R"({"name":"jump"})", "Unknown animation command name: jump"},
        {R"({"name":"showEmotion","emotion":"Shyness"})", "Unknown emotion: Shyness"},
    };
    for (const auto& [wire, detail] : cases) {
        SCOPED_TRACE(wire);
        try {
            decode(wire);
            // Without this line, a decode that wrongly succeeds would skip the catch block and let
            // the test pass.
            ADD_FAILURE() << "decoded";
        } catch (const platform::DecodingError& error) {
            EXPECT_EQ(error.kind(), platform::DecodingError::Kind::dataCorrupted);
            EXPECT_EQ(error.detail(), detail);
        }
    }
    // A missing required key must raise DecodingError too; only the exception type is checked
    // here, not its kind or text.
    for (const char* wire : {R"({"name":"move"})", R"({"action":"wave"})", R"({"name":"showEmotion"})"}) {
        EXPECT_THROW(decode(wire), platform::DecodingError) << wire;
    }
}

}  // namespace
}  // namespace lumora::socket
