/*
 * Checks reading pixmaps through a memory segment shared with the X server, against a real Xvfb.
 * The fixture paints pixmaps with a known red rectangle and reads them back by the ordinary
 * GetImage request, which serves as the reference. The tests send a request for an area, collect
 * it with take, and compare bytes with that reference. They cover reuse of one segment, two areas
 * in flight at once, and requests that must come back as none without ending the connection.
 */
#include <gtest/gtest.h>

#include <xcb/xcb.h>

#include <cstdlib>
#include <cstring>
#include <vector>

#include "WindowSystem/SharedImage.h"
#include "WindowSystem/X11Display.h"
#include "tests/peers/xserver/XvfbServer.h"

namespace lumora::windowsystem {
namespace {

class SharedImageTest : public ::testing::Test {
protected:
    // Declaration order matters here: the display is opened with the server's name, and the raw
    // connection is then taken from the display.
    peers::XvfbServer& server = peers::XvfbServer::shared();
    std::unique_ptr<X11Display> display = X11Display::open(server.display());
    xcb_connection_t* c = display->connection();

    // A pixmap of the root's depth, black but for one red rectangle.
    xcb_pixmap_t paintedPixmap(int width, int height, xcb_rectangle_t red) {
        // The pixmap takes the root's depth from the first screen of the connection's setup data.
        // The caller frees the returned pixmap.
        const xcb_screen_t* screen = xcb_setup_roots_iterator(xcb_get_setup(c)).data;
        const xcb_pixmap_t pixmap = xcb_generate_id(c);
        xcb_create_pixmap(c, screen->root_depth, pixmap, display->root(), static_cast<std::uint16_t>(width),
                          static_cast<std::uint16_t>(height));
        const xcb_gcontext_t gc = xcb_generate_id(c);
        // The contents of a new pixmap are undefined in X, so the whole area is filled with black
        // before the red rectangle goes on top.
        const std::uint32_t black = 0;
        xcb_create_gc(c, gc, pixmap, XCB_GC_FOREGROUND, &black);
        const xcb_rectangle_t all{0, 0, static_cast<std::uint16_t>(width), static_cast<std::uint16_t>(height)};
        xcb_poly_fill_rectangle(c, pixmap, gc, 1, &all);
        const std::uint32_t redPixel = 0xff0000;
        xcb_change_gc(c, gc, XCB_GC_FOREGROUND, &redPixel);
        xcb_poly_fill_rectangle(c, pixmap, gc, 1, &red);
        // The server handles one connection's requests in order, so both fills are done before the
        // context goes away.
        xcb_free_gc(c, gc);
        return pixmap;
    }

    // Reads the same pixels through the socket instead of shared memory. The mask of all ones asks
    // for every plane. A failed request gives an empty vector, which then fails the callers' size
    // comparison.
    std::vector<std::uint8_t> readByGetImage(xcb_pixmap_t pixmap, int width, int height) {
        auto* reply =
            xcb_get_image_reply(c,
                                xcb_get_image(c, XCB_IMAGE_FORMAT_Z_PIXMAP, pixmap, 0, 0, static_cast<std::uint16_t>(width),
                                              static_cast<std::uint16_t>(height), ~0u),
                                nullptr);
        if (!reply) return {};
        const auto* data = xcb_get_image_data(reply);
        std::vector<std::uint8_t> bytes(data, data + xcb_get_image_data_length(reply));
        // The reply is allocated by xcb and belongs to the caller; the bytes were copied out
        // above, so it can go.
        std::free(reply);
        return bytes;
    }
};

TEST_F(SharedImageTest, ReadsWhatTheServerDrewFrameAfterFrame) {
    ASSERT_TRUE(display);
    constexpr int width = 64, height = 48;
    // Four bytes a pixel: 64 * 48 * 4 = 12288 bytes, exactly one full picture.
    auto shared = SharedImage::attach(c, std::size_t{width} * height * 4);
    ASSERT_TRUE(shared) << "Xvfb on this host shares memory";
    EXPECT_EQ(shared->size(), std::size_t{width} * height * 4);
    // The same segment, read again after the pixels changed: the second read is the second picture.
    for (const xcb_rectangle_t red : {xcb_rectangle_t{4, 4, 10, 10}, xcb_rectangle_t{30, 20, 20, 8}}) {
        const xcb_pixmap_t pixmap = paintedPixmap(width, height, red);
        const auto pixels = shared->take(shared->request(pixmap, 0, 0, width, height));
        ASSERT_TRUE(pixels);
        const auto expected = readByGetImage(pixmap, width, height);
        ASSERT_EQ(pixels->bytes, expected.size());
        EXPECT_EQ(std::memcmp(pixels->data, expected.data(), expected.size()), 0);
        // The pixels are addressed as 32-bit words. One pixel inside the red corner is tested: for
        // the first rectangle that is word 5 * 64 + 5 = 325. The mask drops the top byte, which
        // holds no colour.
        const auto* words = reinterpret_cast<const std::uint32_t*>(pixels->data);
        EXPECT_EQ(words[(red.y + 1) * width + red.x + 1] & 0xffffff, 0xff0000u);
        // Word 0 is the top left pixel, outside both rectangles, so it must stay black.
        EXPECT_EQ(words[0] & 0xffffff, 0u);
        xcb_free_pixmap(c, pixmap);
    }
}

// Two areas asked together at offsets apart: each lands at its own offset,
// neither over the other.
TEST_F(SharedImageTest, AreasAskedTogetherLandAtTheirOffsets) {
    ASSERT_TRUE(display);
    constexpr int width = 64, height = 48;
    auto shared = SharedImage::attach(c, std::size_t{width} * height * 4);
    ASSERT_TRUE(shared);
    const xcb_pixmap_t pixmap = paintedPixmap(width, height, {10, 6, 8, 4});
    // The first area contains the whole red rectangle, the second only black, so a swap or an
    // overlap of the two would show.
    const xcb_rectangle_t areas[] = {{8, 4, 12, 8}, {40, 30, 6, 5}};
    // The first area takes 12 * 8 * 4 = 384 bytes, and the second is placed right behind it.
    const std::size_t second = std::size_t{areas[0].width} * areas[0].height * 4;
    const auto first = shared->request(pixmap, areas[0].x, areas[0].y, areas[0].width, areas[0].height);
    const auto other = shared->request(pixmap, areas[1].x, areas[1].y, areas[1].width, areas[1].height, second);
    // Both requests are out before either is collected, so the second must not disturb the first.
    const auto one = shared->take(first);
    const auto two = shared->take(other);
    ASSERT_TRUE(one && two);
    EXPECT_EQ(one->bytes, second);
    EXPECT_EQ(two->data, one->data + second);
    const auto whole = readByGetImage(pixmap, width, height);
    const auto* all = reinterpret_cast<const std::uint32_t*>(whole.data());
    for (int index = 0; index < 2; ++index) {
        const auto& area = areas[index];
        const auto* words = reinterpret_cast<const std::uint32_t*>((index == 0 ? one : two)->data);
        // Rows in the segment are packed to the area's own width, while the reference has 64 words
        // a row. The second area's first word is therefore compared with word 30 * 64 + 40 = 1960.
        for (int y = 0; y < area.height; ++y)
            for (int x = 0; x < area.width; ++x)
                ASSERT_EQ(words[y * area.width + x], all[(area.y + y) * width + area.x + x]) << index << " at " << x << "," << y;
    }
    // Two rows need 512 bytes, but the offset 12288 - 256 = 12032 leaves room for one row of 256.
    EXPECT_FALSE(shared->take(shared->request(pixmap, 0, 0, width, 2, shared->size() - std::size_t{width} * 4)))
        << "past the segment's end from its offset";
    xcb_free_pixmap(c, pixmap);
}

TEST_F(SharedImageTest, RefusedReadsAndSegmentsAreNone) {
    ASSERT_TRUE(display);
    EXPECT_FALSE(SharedImage::attach(c, 0));
    EXPECT_FALSE(SharedImage::attach(nullptr, 1024));
    // The segment holds 1024 bytes, while the 32 by 32 read below would need 4096.
    auto shared = SharedImage::attach(c, 16 * 16 * 4);
    ASSERT_TRUE(shared);
    const xcb_pixmap_t pixmap = paintedPixmap(32, 32, {0, 0, 4, 4});
    EXPECT_FALSE(shared->take(shared->request(pixmap, 0, 0, 32, 32))) << "larger than the segment";
    // This size fits the segment exactly, so only the position can refuse it: 24 + 16 = 40 is past
    // the pixmap's 32 pixels.
    EXPECT_FALSE(shared->take(shared->request(pixmap, 24, 24, 16, 16))) << "outside the pixmap";
    xcb_free_pixmap(c, pixmap);
    EXPECT_FALSE(shared->take(shared->request(pixmap, 0, 0, 16, 16))) << "the pixmap is gone";
    EXPECT_TRUE(display->isConnected());
}

}  // namespace
}  // namespace lumora::windowsystem
