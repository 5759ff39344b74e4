/*
 * Builds support mailto URLs from version strings, an optional user and a device, then parses them
 * back and compares the decoded subject and body. The assertions therefore concern the text a
 * reader would see, not its percent-encoding. The tests share one baseline device and change
 * single fields of it to see which body lines change. A table at the end checks the byte count
 * text in its two unit styles.
 */
#include "Core/Settings/ContactSupportEmailFormatter.h"

#include <gtest/gtest.h>

#include "CoreBase/ByteCountFormatter.h"
#include "Foundation/URLComponents.h"

namespace lumora::core {
using platform::URLComponents;
using platform::URLQueryItem;
namespace {

// The two sizes tell the unit bases apart in the body: 17179869184 is 16 times 2^30 and prints as
// 16 GB, while 500107862016 divided by 10^9 is 500.108 and prints as 500.11 GB.
DeviceInfo sampleDevice() {
    return DeviceInfo{
        .platform = "macOS",
        .model = "ThinkPad X1",
        .processor = "Test CPU @ 3.00GHz",
        .physicalMemory = 17179869184ull,    // 16 GiB
        .availableStorage = 500107862016ull,  // about 500 GB
    };
}

struct Mail {
    std::string address;
    std::string subject;
    std::string body;
};

// Reads the URL back the way a mail application would.
Mail openMail(const std::optional<std::string>& url) {
    // GoogleTest's ASSERT macros need a void function, so this one records failures with EXPECT
    // and returns an empty Mail where it can't go on. A missing URL continues as an empty string.
    EXPECT_TRUE(url);
    const auto components = URLComponents::parse(url.value_or(""));
    EXPECT_TRUE(components);
    if (!components) return {};
    EXPECT_EQ(components->scheme(), "mailto");
    const auto items = components->queryItems().value_or(std::vector<URLQueryItem>{});
    EXPECT_EQ(items.size(), 2u);
    // Indexing the two items below needs this guard, because the failed EXPECT above doesn't leave
    // the function.
    if (items.size() != 2) return {};
    EXPECT_EQ(items[0].name, "subject");
    EXPECT_EQ(items[1].name, "body");
    return Mail{components->path(), items[0].value.value_or(""), items[1].value.value_or("")};
}

TEST(ContactSupportEmailFormatterTest, SignedInUserWithEverything) {
    const CurrentUser user{"user-7", "ada@example.test", "ada"};
    const Mail mail = openMail(ContactSupportEmailFormatter::mailtoURL("2.3.0", "412", user, sampleDevice()));
    EXPECT_EQ(mail.address, ContactSupportEmailFormatter::supportEmailAddress);
    EXPECT_EQ(mail.subject, "Lumora Feedback 2.3.0");
    // Comparing the whole body also fixes the order of the lines, the blank space left on top for
    // the user's message, and the absence of a newline at the end.
    EXPECT_EQ(mail.body,
              "\n\n\n------------------------\n"
              "Platform: macOS\n"
              "Version: 2.3.0\n"
              "Build: 412\n"
              "User: user-7\n"
              "E-mail: ada@example.test\n"
              "Device: ThinkPad X1\n"
              "Processor: Test CPU @ 3.00GHz\n"
              "Memory: 16 GB\n"
              "Storage: 500.11 GB");
}

TEST(ContactSupportEmailFormatterTest, MissingUserAndEmailAreUnspecified) {
    const Mail noUser = openMail(ContactSupportEmailFormatter::mailtoURL("1", "2", std::nullopt, sampleDevice()));
    // The newlines around the searched text make it match two complete, adjacent lines.
    EXPECT_NE(noUser.body.find("\nUser: unspecified\nE-mail: unspecified\n"), std::string::npos) << noUser.body;

    const CurrentUser withoutEmail{"user-8", std::nullopt, std::nullopt};
    const Mail noEmail = openMail(ContactSupportEmailFormatter::mailtoURL("1", "2", withoutEmail, sampleDevice()));
    EXPECT_NE(noEmail.body.find("\nUser: user-8\nE-mail: unspecified\n"), std::string::npos) << noEmail.body;
}

TEST(ContactSupportEmailFormatterTest, AbsentValuesLeaveTheirLinesOut) {
    DeviceInfo device = sampleDevice();
    device.availableStorage.reset();
    // A processor named "Unknown" is ordinary text and keeps its line; a missing value is what
    // removes one.
    device.processor = "Unknown";
    const Mail unknownProcessor = openMail(ContactSupportEmailFormatter::mailtoURL("1", "2", std::nullopt, device));
    EXPECT_EQ(unknownProcessor.body.find("Storage: "), std::string::npos);
    EXPECT_NE(unknownProcessor.body.find("\nProcessor: Unknown\n"), std::string::npos);
    // Without storage, memory becomes the last line, and it still ends without a newline.
    EXPECT_TRUE(unknownProcessor.body.ends_with("\nMemory: 16 GB")) << unknownProcessor.body;

    device.processor.reset();
    const Mail noProcessor = openMail(ContactSupportEmailFormatter::mailtoURL("1", "2", std::nullopt, device));
    EXPECT_EQ(noProcessor.body.find("Processor: "), std::string::npos);
}

TEST(ContactSupportEmailFormatterTest, TextThatLooksLikeURLSyntaxSurvives) {
    // Characters such as &, =, #, ? and % structure a URL, and form decoding would turn + into a
    // space, so each must come back unchanged.
    const CurrentUser user{"a&b=c", "x+y@example.test", std::nullopt};
    DeviceInfo device = sampleDevice();
    device.model = "Model #5 ?100%";
    const Mail mail = openMail(ContactSupportEmailFormatter::mailtoURL("1.0 beta&x", "7", user, device));
    EXPECT_EQ(mail.subject, "Lumora Feedback 1.0 beta&x");
    EXPECT_NE(mail.body.find("\nUser: a&b=c\nE-mail: x+y@example.test\n"), std::string::npos);
    EXPECT_NE(mail.body.find("\nDevice: Model #5 ?100%\n"), std::string::npos);
}

TEST(ByteCountFormatterTest, MemoryUsesPowersOf1024AndFilesPowersOf1000) {
    struct Case {
        std::uint64_t bytes;
        ByteCountStyle style;
        const char* expected;
    };
    // Megabytes show up to one decimal and gigabytes two: 1536000 bytes are 1.536 MB and print as
    // 1.5 MB, while 8 times 2^30 is 8589934592 and prints as 8.59 GB in the file style. Whole
    // results carry no decimals.
    const Case cases[] = {
        {0, ByteCountStyle::memory, "0 bytes"},
        {1, ByteCountStyle::file, "1 byte"},
        {999, ByteCountStyle::file, "999 bytes"},
        {1000, ByteCountStyle::file, "1 KB"},
        {1023, ByteCountStyle::memory, "1023 bytes"},
        {1024, ByteCountStyle::memory, "1 KB"},
        {1536000, ByteCountStyle::file, "1.5 MB"},
        {999999, ByteCountStyle::file, "1 MB"},  // rounds up into the next unit
        {8ull << 30, ByteCountStyle::memory, "8 GB"},
        {8ull << 30, ByteCountStyle::file, "8.59 GB"},
        {1234567890123ull, ByteCountStyle::file, "1.23 TB"},
        {UINT64_MAX, ByteCountStyle::file, "18.45 EB"},
    };
    // The byte count is streamed so that a failure names its row.
    for (const Case& c : cases) EXPECT_EQ(formatByteCount(c.bytes, c.style), c.expected) << c.bytes;
}

}  // namespace
}  // namespace lumora::core
