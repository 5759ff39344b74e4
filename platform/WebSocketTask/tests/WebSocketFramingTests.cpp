/*
 * Checks the WebSocket wire format and opening handshake on bytes and strings held in memory, with
 * no socket. Frames built by encodeFrame or written by hand are appended to a FrameReader, and
 * next() hands back a message, a control frame, a violation or a request for more data. The
 * reader's role decides about masks: the server reader here is fed masked frames, and a client
 * reader must reject them. The handshake tests pass response heads to the parser and to the answer
 * check. Readers are local to their test or case, so no state carries over.
 */
#include "WebSocketTask/WebSocketFraming.h"

#include <gtest/gtest.h>

#include "WebSocketTask/WebSocketHandshake.h"

namespace lumora::platform {
namespace {

using namespace websocketframing;

std::vector<std::uint8_t> bytes(std::string_view text) { return {text.begin(), text.end()}; }

TEST(WebSocketFraming, AcceptValueMatchesTheProtocolsExample) {
    EXPECT_EQ(websockethandshake::acceptValue("dGhlIHNhbXBsZSBub25jZQ=="), "s3pPLMBiTxaQ9kYGzzhZRbK+xOo=");
}

TEST(WebSocketFraming, MaskedFragmentsWithAPingBetweenThemAssembleIntoOneMessage) {
    FrameReader server(FrameReader::Role::server);
    // Four different key bytes make a mask applied at the wrong offset visible: 'h' (0x68) goes
    // out as 0x69, and 'e' (0x65) as 0x67.
    std::array<std::uint8_t, 4> key{1, 2, 3, 4};
    std::vector<std::uint8_t> wire = encodeFrame(Opcode::text, bytes("hel"), false, key);
    auto ping = encodeFrame(Opcode::ping, bytes("p"), true, key);
    // The mask starts again at the first key byte in each frame, also in a continuation.
    auto rest = encodeFrame(Opcode::continuation, bytes("lo"), true, key);
    wire.insert(wire.end(), ping.begin(), ping.end());
    wire.insert(wire.end(), rest.begin(), rest.end());
    // Byte by byte: the reader must cope with any split.
    std::vector<ReadResult> results;
    for (auto byte : wire) {
        server.append(std::span(&byte, 1));
        // One byte can complete a frame, so the reader is drained after each append until it asks
        // for more.
        for (auto r = server.next(); !std::holds_alternative<NeedMoreData>(r); r = server.next()) results.push_back(r);
    }
    // Three frames give two results: the first fragment yields nothing by itself, and the ping
    // comes out before the message it interrupts.
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(std::get<Ping>(results[0]).payload, bytes("p"));
    EXPECT_EQ(std::get<Message>(results[1]).payload, bytes("hello"));

    FrameReader client(FrameReader::Role::client);
    // 70,000 is above 65,535, the most a 16-bit length can hold, so this frame needs the 64-bit
    // length form.
    std::vector<std::uint8_t> big(70'000, 7);
    auto frame = encodeFrame(Opcode::binary, big);
    client.append(frame);
    EXPECT_EQ(std::get<Message>(client.next()).payload, big);
}

TEST(WebSocketFraming, BadFramesFromTheServerAreViolationsWithTheRightCloseCode) {
    struct Case {
        const char* name;
        std::vector<std::uint8_t> wire;
        std::uint16_t closeCode;
    };
    // Apart from its mask this is a valid final text frame, so the mask alone must cause the
    // violation.
    auto masked = encodeFrame(Opcode::text, bytes("x"), true, std::array<std::uint8_t, 4>{1, 1, 1, 1});
    // Only the header is given. The reader must refuse on the announced length (0x01000001 =
    // 16,777,217) instead of waiting for the payload.
    std::vector<std::uint8_t> tooBig{0x82, 127, 0, 0, 0, 0, 0x01, 0x00, 0x00, 0x01};  // 16 MiB + 1
    // Each wire breaks one rule. The lengths and codes are big-endian: 0x007E is 126, one more
    // than a control frame may carry, 0x03ED is 1005, 0x03E7 is 999 and 0x1388 is 5000. In the
    // UTF-8 case 0xC3 opens a two-byte sequence, which 0x28 cannot continue. Where a second frame
    // holds the error, a single next() call has to get past the first.
    const Case cases[] = {
        {"masked by the server", masked, kProtocolError},
        {"reserved bits", {0xC1, 0x00}, kProtocolError},
        {"unknown opcode", {0x83, 0x00}, kProtocolError},
        {"fragmented control frame", {0x09, 0x00}, kProtocolError},
        {"long control frame", {0x89, 126, 0x00, 0x7E}, kProtocolError},
        {"continuation without message", {0x80, 0x00}, kProtocolError},
        {"new message inside a fragmented one", {0x01, 0x01, 'a', 0x81, 0x01, 'b'}, kProtocolError},
        {"non-minimal length", {0x82, 126, 0x00, 0x05, 1, 2, 3, 4, 5}, kProtocolError},
        {"64-bit length with top bit", {0x82, 127, 0x80, 0, 0, 0, 0, 0, 0, 0}, kProtocolError},
        {"oversized message", tooBig, kMessageTooBig},
        {"invalid UTF-8 text", {0x81, 0x02, 0xC3, 0x28}, kInvalidPayload},
        {"one-byte close payload", {0x88, 0x01, 0x03}, kProtocolError},
        {"reserved close code 1005", {0x88, 0x02, 0x03, 0xED}, kProtocolError},
        {"close code 999", {0x88, 0x02, 0x03, 0xE7}, kProtocolError},
        {"close code 5000", {0x88, 0x02, 0x13, 0x88}, kProtocolError},
        {"invalid UTF-8 close reason", {0x88, 0x03, 0x03, 0xE8, 0xFF}, kInvalidPayload},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FrameReader reader(FrameReader::Role::client);
        reader.append(c.wire);
        auto result = reader.next();
        ASSERT_TRUE(std::holds_alternative<ProtocolViolation>(result));
        EXPECT_EQ(std::get<ProtocolViolation>(result).closeCode, c.closeCode);
        // A violation is final. Even a valid frame appended later must not be read, because after
        // a framing error the start of the next frame is no longer known.
        reader.append(encodeFrame(Opcode::text, bytes("later")));
        EXPECT_TRUE(std::holds_alternative<ProtocolViolation>(reader.next()));
    }
}

TEST(WebSocketFraming, TheMessageCapHoldsAcrossFragments) {
    struct Case {
        const char* name;
        std::size_t first;
        std::size_t last;
        bool fits;
    };
    // The cap of 64 is inclusive and applies to the sum: 30 + 34 = 64 passes, while 32 + 33 = 65
    // fails although each fragment is well below it.
    const Case cases[] = {
        {"two fragments within the cap", 30, 34, true},
        {"two fragments each within the cap, too big together", 60, 60, false},
        {"one byte over", 32, 33, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        FrameReader reader(FrameReader::Role::client, 64);
        reader.append(encodeFrame(Opcode::binary, std::vector<std::uint8_t>(c.first, 1), false));
        reader.append(encodeFrame(Opcode::continuation, std::vector<std::uint8_t>(c.last, 2), true));
        auto result = reader.next();
        if (c.fits) {
            ASSERT_TRUE(std::holds_alternative<Message>(result));
            EXPECT_EQ(std::get<Message>(result).payload.size(), c.first + c.last);
        } else {
            ASSERT_TRUE(std::holds_alternative<ProtocolViolation>(result));
            EXPECT_EQ(std::get<ProtocolViolation>(result).closeCode, kMessageTooBig);
        }
    }
}

TEST(WebSocketFraming, CloseFramesCarryTheirCodeAndAShortenedReason) {
    std::string longReason(200, 'r');
    // A control frame holds at most 125 bytes and the code takes two of them, so the 200-byte
    // reason is cut to 123.
    auto payload = closePayload(4000, bytes(longReason));
    EXPECT_EQ(payload.size(), 125u);
    FrameReader reader(FrameReader::Role::client);
    reader.append(encodeFrame(Opcode::close, payload));
    auto close = std::get<Close>(reader.next());
    EXPECT_EQ(close.code, 4000);
    EXPECT_EQ(close.reason.size(), 123u);
    // A close frame may have no payload. The code is then absent, which a caller must be able to
    // tell from any real code.
    reader.append(std::vector<std::uint8_t>{0x88, 0x00});
    EXPECT_FALSE(std::get<Close>(reader.next()).code.has_value());
}

TEST(WebSocketHandshake, ParsesHeadsStrictly) {
    auto head = websockethandshake::parseHead("HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Bearer\r\nConnection: keep-alive, Upgrade");
    ASSERT_TRUE(head);
    EXPECT_EQ(websockethandshake::statusCode(*head), 401);
    EXPECT_EQ(head->value("www-authenticate"), "Bearer");
    EXPECT_TRUE(head->hasToken("connection", "upgrade"));
    // A head may be turned down at either step: parseHead can return nothing, or statusCode can
    // find no number, as for "10x". The test accepts both.
    for (const char* bad : {"", "HTTP/1.1 101\r\nno colon here", "HTTP/1.1 101\r\nBad Name: x", "HTTP/1.1 10x OK"}) {
        auto parsed = websockethandshake::parseHead(bad);
        EXPECT_TRUE(!parsed || !websockethandshake::statusCode(*parsed)) << bad;
    }
}

TEST(WebSocketHandshake, OnlyAProperUpgradeAnswerOpens) {
    using Verdict = websockethandshake::ServerAnswer::Verdict;
    const std::string key = "dGhlIHNhbXBsZSBub25jZQ==";
    const std::string accept = "Sec-WebSocket-Accept: s3pPLMBiTxaQ9kYGzzhZRbK+xOo=";
    struct Case {
        const char* name;
        std::string head;
        Verdict verdict;
        int status;
    };
    // A 101 answer with a flaw is an invalid upgrade, any other status is a refusal, and text that
    // is not HTTP is malformed with status 0. The plain 200 answer carries all the upgrade
    // headers, so its status alone decides.
    const Case cases[] = {
        {"upgrade", "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n" + accept,
         Verdict::upgraded, 101},
        {"tokens in lists and any case",
         "HTTP/1.1 101 Switching Protocols\r\nUpgrade: WebSocket\r\nConnection: keep-alive, UPGRADE\r\n" + accept,
         Verdict::upgraded, 101},
        {"wrong accept value",
         "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n"
         "Sec-WebSocket-Accept: AAAAAAAAAAAAAAAAAAAAAAAAAAA=",
         Verdict::invalidUpgrade, 101},
        {"no accept value", "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: Upgrade",
         Verdict::invalidUpgrade, 101},
        {"no Upgrade", "HTTP/1.1 101 Switching Protocols\r\nConnection: Upgrade\r\n" + accept, Verdict::invalidUpgrade,
         101},
        {"another protocol", "HTTP/1.1 101 Switching Protocols\r\nUpgrade: h2c\r\nConnection: Upgrade\r\n" + accept,
         Verdict::invalidUpgrade, 101},
        {"no Connection", "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\n" + accept, Verdict::invalidUpgrade,
         101},
        {"Connection without upgrade",
         "HTTP/1.1 101 Switching Protocols\r\nUpgrade: websocket\r\nConnection: keep-alive\r\n" + accept,
         Verdict::invalidUpgrade, 101},
        {"a plain answer", "HTTP/1.1 200 OK\r\nUpgrade: websocket\r\nConnection: Upgrade\r\n" + accept,
         Verdict::refused, 200},
        {"a refusal", "HTTP/1.1 401 Unauthorized\r\nWWW-Authenticate: Bearer", Verdict::refused, 401},
        {"not HTTP", "SSH-2.0-OpenSSH_9.2", Verdict::malformed, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto answer = websockethandshake::checkServerAnswer(c.head, key);
        EXPECT_EQ(answer.verdict, c.verdict);
        EXPECT_EQ(answer.status, c.status);
        // The parsed head is kept for refusals and flawed upgrades too, so that a caller can read
        // headers such as WWW-Authenticate.
        EXPECT_EQ(answer.head.has_value(), c.verdict != Verdict::malformed);
    }
}

}  // namespace
}  // namespace lumora::platform
