/*
 * Checks the topology and the composed grabs against a real Xvfb server of 640 x 480. Windows of
 * this process come from TestDesktop and foreign ones from a spawned client, because the capture
 * filter tells them apart by process id. Most checks grab one frame and compare single pixels,
 * while the last runs a live stream and waits for its callbacks. The server is shared, so what a
 * test leaves on the root or among the windows would show in later grabs.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <thread>

#include <xcb/xcb.h>

#include "ConcurrencyKit/TaskHandle.h"
#include "DisplayCapture/X11DisplayCapture.h"
#include "EventMonitor/XcbEventMonitor.h"
#include "tests/peers/xserver/TestDesktop.h"
#include "tests/peers/xserver/XvfbServer.h"

extern char** environ;

namespace lumora::displaycapture {
namespace {

using peers::TestDesktop;
using peers::XvfbServer;

// A window of another process, for what must show through ours.
class OtherClientWindow {
public:
    // Blocks until the client prints its window id, so a grab made after construction finds the
    // window mapped.
    OtherClientWindow(const std::string& display, int x, int y, int width, int height, const char* rgb, bool dock = false) {
        int pipe[2];
        if (::pipe(pipe) != 0) throw std::runtime_error("pipe");
        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, pipe[1], 1);
        posix_spawn_file_actions_addclose(&actions, pipe[0]);
        std::vector<std::string> arguments = {DISPLAY_CAPTURE_WINDOW, std::to_string(x), std::to_string(y),
                                              std::to_string(width), std::to_string(height), rgb};
        if (dock) arguments.push_back("dock");
        std::vector<char*> argv;
        for (auto& a : arguments) argv.push_back(a.data());
        argv.push_back(nullptr);
        std::vector<std::string> environment = {"DISPLAY=" + display};
        std::vector<char*> envp{environment[0].data(), nullptr};
        if (::posix_spawn(&pid_, DISPLAY_CAPTURE_WINDOW, &actions, nullptr, argv.data(), envp.data()) != 0) {
            throw std::runtime_error("cannot start the window client");
        }
        // The parent's write end has to be closed before reading: otherwise a client that exits
        // without a word would leave fgets waiting instead of giving it end-of-file.
        posix_spawn_file_actions_destroy(&actions);
        ::close(pipe[1]);
        char line[32] = {};
        FILE* out = ::fdopen(pipe[0], "r");
        if (!std::fgets(line, sizeof line, out)) throw std::runtime_error("the window client said nothing");
        std::fclose(out);
    }
    ~OtherClientWindow() {
        ::kill(pid_, SIGTERM);
        ::waitpid(pid_, nullptr, 0);
    }

private:
    pid_t pid_ = -1;
};

struct X11CaptureFixture : ::testing::Test {
    XvfbServer& server = XvfbServer::shared(640, 480);
    TestDesktop desktop{server.display()};

    Display screen() {
        auto topology = makeX11DisplayTopology(server.display());
        EXPECT_TRUE(topology);
        auto displays = topology->displays();
        EXPECT_FALSE(displays.empty());
        // EXPECT does not end the test, so an empty list has to be caught before front() is
        // reached.
        return displays.empty() ? Display{} : displays.front();
    }
    // Builds a new grabber for each frame and drops it at the end of the statement, so one grab's
    // redirection does not carry over to the next.
    CaptureStreamFrame grab(CaptureFilter filter, bool cursor = false) {
        CaptureStreamConfiguration configuration;
        configuration.showsCursor = cursor;
        auto frame = makeX11FrameGrabber(server.display(), filter, configuration)();
        EXPECT_TRUE(frame);
        return frame.value_or(CaptureStreamFrame{});
    }
    // 0xRRGGBB at (x, y) of the frame, top-left.
    static std::uint32_t pixel(const CaptureStreamFrame& frame, int x, int y) {
        // The marker has its top byte set, so it can equal no 0xRRGGBB colour and a missing pixel
        // fails the comparison.
        if (x >= frame.width || y >= frame.height || frame.pixels.empty()) return 0xdeadbeef;
        // Rows are bytesPerRow apart, which may exceed width * 4. Bytes lie in blue, green, red
        // order: 0x3c7a96 is stored as 96 7a 3c.
        const std::uint8_t* p = frame.pixels.data() + std::size_t(y) * std::size_t(frame.bytesPerRow) + std::size_t(x) * 4;
        return (std::uint32_t(p[2]) << 16) | (std::uint32_t(p[1]) << 8) | p[0];
    }
};

TEST_F(X11CaptureFixture, TheMonitorsAreTheScreenInBottomLeftCoordinates) {
    const auto display = screen();
    EXPECT_NE(display.id, 0u);
    EXPECT_EQ(display.frame, (windowsystem::Rect{0, 0, 640, 480}));
    EXPECT_EQ(display.scale, 1.0);
}

TEST_F(X11CaptureFixture, PointerMovesReachTheWatchersOnlyWhileWatched) {
    auto main = std::make_shared<concurrencykit::ManualExecutor>("main");
    // Installed before the topology is used, because watching queues its work on the main
    // executor; the tasks then run only when the test pumps them.
    concurrencykit::setMainExecutor(main);
    auto input = eventmonitor::openXcbEventMonitor(server.display());
    ASSERT_TRUE(input);
    auto topology = makeX11DisplayTopology(server.display(), input);
    // Atomic because a watcher can also be called from the topology's reader thread.
    std::atomic<int> heard{0};
    {
        auto token = topology->watch([&] { ++heard; });
        main->runUntilIdle();  // the motion watch is taken on the main thread
        desktop.sync();
        for (int i = 0; i < 200 && heard == 0; ++i) {
            // The x runs from 10 to 59 so that successive moves differ; a pointer put where it
            // already is yields no motion event. The loop ends at the first notice or after 200
            // tries.
            desktop.movePointer(10 + i % 50, 20);
            main->runOneWaiting(std::chrono::milliseconds(20));
        }
        EXPECT_GT(heard.load(), 0);
        const auto location = topology->pointerLocation();
        ASSERT_TRUE(location);
        EXPECT_EQ(location->y, 480.0 - 21.0);  // bottom-left: the row below the pointer's
    }
    // Leaving the scope released the token, which only queued the end of the motion watch. It has
    // to run before the counter is reset, or the move below could still be heard.
    main->runUntilIdle();
    heard = 0;
    desktop.movePointer(300, 300);
    // Keeps running tasks until 100 ms pass without one, which gives a late motion event time to
    // show up.
    while (main->runOneWaiting(std::chrono::milliseconds(100))) {
    }
    EXPECT_EQ(heard.load(), 0);
    // Both objects go while the manual executor is still installed, so that work queued by their
    // teardown is run here and not left for a later test.
    topology.reset();
    input.reset();
    main->runUntilIdle();
    concurrencykit::setMainExecutor(nullptr);
}

TEST_F(X11CaptureFixture, AWindowOfThisProcessIsLeftOutAndWhatLiesUnderItShows) {
    OtherClientWindow under(server.display(), 100, 100, 200, 200, "ff0000");
    // Created second and so stacked on top: it covers 150 to 249 on both axes, inside the red
    // window's 100 to 299. The point (200, 200) lies in both, (110, 110) in the red one only.
    const auto ours = desktop.createWindow(150, 150, 100, 100);
    desktop.fillWindow(ours, 0x0000ff);
    const auto display = screen();
    const auto without = grab(CaptureFilter{display, {std::int32_t(::getpid())}, false});
    ASSERT_EQ(without.width, 640);
    ASSERT_EQ(without.height, 480);
    EXPECT_EQ(pixel(without, 200, 200), 0xff0000u);  // under our window
    EXPECT_EQ(pixel(without, 110, 110), 0xff0000u);
    EXPECT_EQ(pixel(without, 20, 20), 0x000000u);    // no background pixmap: black
    const auto with = grab(CaptureFilter{display, {}, false});
    EXPECT_EQ(pixel(with, 200, 200), 0x0000ffu);
    EXPECT_EQ(pixel(with, 110, 110), 0xff0000u);
    desktop.destroyWindow(ours);
}

// A tiled wallpaper: the root's background is a small pixmap the root
// repeats, and so does the grab, far past the pixmap's own size.
TEST_F(X11CaptureFixture, ATiledWallpaperPixmapIsTiledUnderTheWindows) {
    constexpr std::uint32_t colour = 0x3c7a96;
    xcb_connection_t* connection = xcb_connect(server.display().c_str(), nullptr);
    ASSERT_EQ(xcb_connection_has_error(connection), 0);
    auto* root = xcb_setup_roots_iterator(xcb_get_setup(connection)).data;
    const xcb_pixmap_t tile = xcb_generate_id(connection);
    xcb_create_pixmap(connection, root->root_depth, tile, root->root, 64, 64);
    const xcb_gcontext_t gc = xcb_generate_id(connection);
    xcb_create_gc(connection, gc, tile, XCB_GC_FOREGROUND, &colour);
    const xcb_rectangle_t all{0, 0, 64, 64};
    xcb_poly_fill_rectangle(connection, tile, gc, 1, &all);
    xcb_free_gc(connection, gc);
    // The 13 is the length of the atom's name, which the protocol sends without a terminator.
    auto* atom = xcb_intern_atom_reply(connection, xcb_intern_atom(connection, 0, 13, "_XROOTPMAP_ID"), nullptr);
    ASSERT_NE(atom, nullptr);
    const xcb_atom_t wallpaper = atom->atom;
    std::free(atom);
    xcb_change_property(connection, XCB_PROP_MODE_REPLACE, root->root, wallpaper, XCB_ATOM_PIXMAP, 32, 1, &tile);
    // The round trip makes sure that the server has handled the fill and the property before the
    // grab asks on another connection.
    std::free(xcb_get_input_focus_reply(connection, xcb_get_input_focus(connection), nullptr));

    const auto frame = grab(CaptureFilter{screen(), {}, false});
    EXPECT_EQ(pixel(frame, 20, 20), colour);
    EXPECT_EQ(pixel(frame, 300, 200), colour) << "past the pixmap's 64 pixels";
    // The last pixel lies in the tenth tile across and the eighth down: 639 = 9 * 64 + 63 and 479
    // = 7 * 64 + 31.
    EXPECT_EQ(pixel(frame, 639, 479), colour);

    // The property goes first, so that it never names a freed pixmap, and the root is plain again
    // for the other tests. The connection stays open until here because closing it would free the
    // pixmap.
    xcb_delete_property(connection, root->root, wallpaper);
    xcb_free_pixmap(connection, tile);
    xcb_disconnect(connection);
}

TEST_F(X11CaptureFixture, DocksAreDroppedUnlessAsked) {
    OtherClientWindow dock(server.display(), 0, 0, 640, 30, "00ff00", true);
    const auto display = screen();
    // The dock covers the top 30 rows, so (300, 10) shows the black root when it is dropped and
    // green when the filter's last flag keeps it.
    EXPECT_EQ(pixel(grab(CaptureFilter{display, {}, false}), 300, 10), 0x000000u);
    EXPECT_EQ(pixel(grab(CaptureFilter{display, {}, true}), 300, 10), 0x00ff00u);
}

TEST_F(X11CaptureFixture, TheCursorIsDrawnWhenAsked) {
    desktop.movePointer(320, 240);
    const auto display = screen();
    const auto plain = grab(CaptureFilter{display, {}, false}, false);
    const auto cursor = grab(CaptureFilter{display, {}, false}, true);
    int differing = 0;
    // The cursor's image is not known in advance, so the test counts pixels that differ between
    // the two grabs in an 80 x 80 square around the pointer.
    for (int y = 200; y < 280; ++y) {
        for (int x = 280; x < 360; ++x) differing += pixel(plain, x, y) != pixel(cursor, x, y);
    }
    EXPECT_GT(differing, 0);
}

TEST_F(X11CaptureFixture, AGrabFollowsItsMonitorAndEndsWhenItIsGone) {
    const auto id = desktop.setMonitor("LUMORA-CAPTURE", 0, 0, 320, 240);
    auto topology = makeX11DisplayTopology(server.display());
    std::optional<Display> monitor;
    for (const auto& d : topology->displays()) {
        if (d.id == id) monitor = d;
    }
    ASSERT_TRUE(monitor) << "the server lists no monitor of ours";
    // Shared with the stream's callbacks, which run on other threads; the mutex guards sizes and
    // inactive. They are declared before the stream so that they outlive it.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<std::pair<int, int>> sizes;
    bool inactive = false;
    auto queue = concurrencykit::SerialExecutor::makeWithThread("capture-test");
    CaptureStreamConfiguration configuration;
    configuration.minimumFrameInterval = std::chrono::milliseconds(20);
    auto stream = makeX11CaptureStreamFactory(server.display())(
        CaptureFilter{*monitor, {}, false}, configuration,
        {[](const CaptureStreamError&) {},
         [&] {
             std::lock_guard lock(mutex);
             inactive = true;
             changed.notify_all();
         }});
    stream->addOutput(
        [&](const CaptureStreamFrame& frame) {
            std::lock_guard lock(mutex);
            sizes.emplace_back(frame.width, frame.height);
            changed.notify_all();
        },
        queue);
    concurrencykit::runBlocking(stream->startCapture());
    // The predicate runs with the mutex held, so it may read sizes and inactive directly; the
    // result is false if it does not hold within ten seconds.
    auto waitFor = [&](auto predicate) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(10), predicate);
    };
    EXPECT_TRUE(waitFor([&] { return !sizes.empty() && sizes.back() == std::pair{320, 240}; }));
    // Setting the same name again keeps the monitor's id, since the id is the name's atom, and so
    // the running stream can follow the new size.
    desktop.setMonitor("LUMORA-CAPTURE", 0, 0, 400, 300);
    EXPECT_TRUE(waitFor([&] { return sizes.back() == std::pair{400, 300}; })) << sizes.back().first << "x" << sizes.back().second;
    desktop.deleteMonitor("LUMORA-CAPTURE");
    EXPECT_TRUE(waitFor([&] { return inactive; }));
    // Stopped before the locals that the callbacks refer to go out of scope.
    concurrencykit::runBlocking(stream->stopCapture());
}

}  // namespace
}  // namespace lumora::displaycapture
