// What a drop's URI list and data become; nothing but local files is ever opened.
#include "Composer/DropItem.h"

#include <gtest/gtest.h>

namespace lumora::composer {
namespace {

// Wraps a local path as the one kind of item that counts as a readable file, so the tables below
// can spell out what they expect.
DropItem file(const char* path) { return DropItem{DropItem::File{path}}; }
const DropItem unsupported{DropItem::Unsupported{}};

// The length comes from the view, so "\x89PNG" is four bytes: the hex escape ends at P, which is
// no hex digit.
platform::SharedBytes bytes(std::string_view text) {
    return platform::SharedBytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

TEST(DropItems, TheURIListGivesOneItemPerURL) {
    struct Case {
        std::string_view uriList;
        std::vector<DropItem> items;
    };
    // Both CRLF and LF end a line, blank and comment lines give nothing, and spaces around a URL
    // are dropped. The scheme matches in either case, %20 decodes to a space, and an encoded NUL
    // makes the URL unsupported.
    const std::vector<Case> cases = {
        {"file:///home/a/Photo.png\r\n", {file("/home/a/Photo.png")}},
        {"file:///tmp/a%20b.png\nfile://localhost/tmp/c.jpg", {file("/tmp/a b.png"), file("/tmp/c.jpg")}},
        {"# a comment\r\n\r\n  file:///x.png  \r\n", {file("/x.png")}},
        {"FILE:///upper.png", {file("/upper.png")}},
        // Anything that is not a local file is never fetched.
        {"https://example.com/a.png", {unsupported}},
        {"file://otherhost/x.png", {unsupported}},
        {"file:relative.png", {unsupported}},
        {"file:///bad%00name.png", {unsupported}},
        {"not a url", {unsupported}},
        {"file:///a.png\nhttp://b/c.png", {file("/a.png"), unsupported}},
    };
    for (const auto& c : cases) EXPECT_EQ(readDropItems(c.uriList, {}), c.items) << c.uriList;
}

TEST(DropItems, FilesWinOverDataAndDataNeedsAnImageType) {
    const std::vector<DroppedData> png{{"image/png", bytes("\x89PNG")}};
    // The URI list wins: the PNG data beside it leaves no second item.
    EXPECT_EQ(readDropItems("file:///a.png", png), std::vector<DropItem>{file("/a.png")});
    EXPECT_EQ(readDropItems("", png), (std::vector<DropItem>{DropItem{DropItem::ImageData{bytes("\x89PNG"), "image/png"}}}));
    // Text is passed over for its type and image/x-raw for having no bytes, so the third entry is
    // taken. Its type matches despite the capitals and is handed on as spelled.
    const std::vector<DroppedData> mixed{{"text/plain", bytes("hi")}, {"image/x-raw", {}}, {"IMAGE/TIFF", bytes("II*")}};
    EXPECT_EQ(readDropItems("", mixed), (std::vector<DropItem>{DropItem{DropItem::ImageData{bytes("II*"), "IMAGE/TIFF"}}}));
    EXPECT_EQ(readDropItems("", {{"text/plain", bytes("hi")}}), std::vector<DropItem>{unsupported});
    // A list holding just a comment still counts as a drop and gives one unsupported item, while
    // no list and no data give no item at all.
    EXPECT_EQ(readDropItems("# only a comment\r\n", {}), std::vector<DropItem>{unsupported});
    EXPECT_TRUE(readDropItems("", {}).empty());
}

}  // namespace
}  // namespace lumora::composer
