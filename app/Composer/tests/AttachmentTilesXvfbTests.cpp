// The row of attachment tiles on the private X server: converting tiles with
// their spinners, ready thumbnails, a failed conversion leaving the row, ten
// tiles, and a tile under the real pointer with its cancel button. The
// pictures are kept for a look ($COMPOSER_OUTPUT).
#include <QApplication>
#include <QPalette>
#include <QWindow>

#include <gtest/gtest.h>

#include <cmath>

#include "ComposerTestSupport.h"
#include "Composer/DefaultAttachmentsCoordinator.h"
#include "Composer/widgets/AttachmentListView.h"
#include "Composer/widgets/DefaultAttachmentsFactory.h"
#include "UI/Palette.h"
#include "UI/tests/UIWidgetsTestSupport.h"
#include "UI/widgets/Colors.h"
#include "UIComponents/Animation.h"
#include "tests/peers/xserver/TestDesktop.h"
#include "tests/peers/xserver/XvfbApplication.h"
#include "tests/peers/xserver/XvfbServer.h"
#include "tests/support/TemporaryFolder.h"

namespace lumora::composer {
namespace {

using namespace testsupport;
using Item = AttachmentsViewModel::Item;
using ui::testsupport::grabWindow;
using ui::testsupport::meanColor;

void shoot(QWidget& window, const QString& name) { ui::testsupport::saveShotIn("COMPOSER_OUTPUT", grabWindow(window), name); }

// No tile is still cross-fading from loading to loaded.
bool settled(const AttachmentListView& row) {
    const auto tiles = row.tiles();
    return std::none_of(tiles.begin(), tiles.end(), [](auto* tile) { return tile->isChangingState(); });
}

TEST(AttachmentTile, LoadingToLoadedFollowsTheKitsCriticallyDampedSpring) {
    // The kit's spring is the reference: the tile's duration is the spring's in seconds, rounded
    // to whole milliseconds.
    const auto spring = uicomponents::Curve::spring(0.5, 1);
    EXPECT_EQ(AttachmentItemView::stateChangeMilliseconds(), static_cast<int>(std::lround(spring.duration() * 1000)));
    const QEasingCurve easing = AttachmentItemView::stateChangeEasing();
    for (const double progress : {0.0, 0.05, 0.1, 0.2, 0.4, 0.7, 1.0}) {
        SCOPED_TRACE(progress);
        // The easing takes progress from 0 to 1 and the spring takes seconds, so progress is
        // scaled by the duration: 0.5 means half of the spring's duration.
        EXPECT_NEAR(easing.valueForProgress(progress), spring.fraction(progress * spring.duration()), 1e-9);
        EXPECT_LE(easing.valueForProgress(progress), 1.0) << "a critically damped spring never overshoots";
    }
}

// Runs the real coordinator, store, model and row together, with only the factory gated, so a test
// can hold a tile in its loading state for as long as it needs. The window is declared after the
// model and so is destroyed first, taking the row, its child, along while the model still exists.
struct AttachmentTilesXvfbTest : ::testing::Test {
    peers::TestDesktop desktop{peers::XvfbServer::shared().display()};
    lumora::testsupport::TemporaryFolder folder{"lumora-tiles-x"};
    std::shared_ptr<GatedFactory> factory = std::make_shared<GatedFactory>(std::make_shared<DefaultAttachmentsFactory>());
    std::shared_ptr<AttachmentStore> store = std::make_shared<AttachmentStore>();
    std::shared_ptr<DefaultAttachmentsCoordinator> coordinator = DefaultAttachmentsCoordinator::make(store, factory);
    std::shared_ptr<AttachmentsViewModel> model = AttachmentsViewModel::make(coordinator);
    QWidget window;
    AttachmentListView* row = nullptr;

    void SetUp() override {
        write(folder / "sunset.png", encoded(gradient(1600, 900), "PNG"));
        QImage portrait(480, 640, QImage::Format_RGB32);
        portrait.fill(QColor(40, 140, 220));
        // The yellow block is 200 by 240 pixels around the picture's middle (240, 320), so the
        // centre of the thumbnail is yellow on a blue surround. The test looks for that colour to
        // know that the picture itself is drawn.
        for (int y = 200; y < 440; ++y) {
            for (int x = 140; x < 340; ++x) portrait.setPixel(x, y, qRgb(250, 200, 60));
        }
        write(folder / "portrait.png", encoded(portrait, "PNG"));
        write(folder / "notes.txt", {'h', 'i'});
        model->startObserving();
        window.setAutoFillBackground(true);
        QPalette palette = window.palette();
        palette.setColor(QPalette::Window, ui::qColor(ui::Color::Background::base));
        window.setPalette(palette);
        window.setGeometry(100, 100, 380, 60);
        // The window is the row's parent and deletes it; the row pointer owns nothing.
        row = new AttachmentListView(model, &window);
        row->move(12, 12);
        window.show();
        // Grabs and pointer moves need a window that is really on the screen, and the X server
        // maps it some time after show().
        ASSERT_TRUE(peers::runEventsUntil([&] { return window.isVisible() && window.windowHandle()->isExposed(); }));
    }
    // Opens every gate and waits for the factory to run dry before observation stops, so that no
    // conversion is left running into the next test.
    void TearDown() override {
        factory->openAll();
        EXPECT_TRUE(peers::runEventsUntil([&] { return factory->running() == 0; }));
        model->stopObserving();
    }
    bool loaded(std::size_t count) {
        const auto& items = model->items();
        // The count is compared first because all_of is true for an empty list: without it,
        // loaded(2) would hold before any item had arrived.
        return items.size() == count &&
               std::all_of(items.begin(), items.end(), [](auto& i) { return i.state == Item::State::loaded; });
    }
    // A tile's rectangle in the window.
    QRect tileRect(std::size_t index) { return row->tiles().at(index)->geometry().translated(row->pos()); }
};

// Gates are numbered in the order the files were added: 0 is the sunset, 1 the portrait, 2 the
// text file.
TEST_F(AttachmentTilesXvfbTest, LoadingReadyFailedAndTen) {
    coordinator->addFile(folder / "sunset.png");
    coordinator->addFile(folder / "portrait.png");
    coordinator->addFile(folder / "notes.txt");
    // The tiles must exist before tileRect(0) is asked for, as at() throws when the index is out
    // of range.
    ASSERT_TRUE(peers::runEventsUntil([&] { return row->tiles().size() == 3; }));
    // The spinners turn; wait for them to draw.
    ASSERT_TRUE(peers::runEventsUntil([&] { return meanColor(grabWindow(window), tileRect(0)).lightnessF() > 0.08; }));
    shoot(window, "tiles-loading.png");
    const QImage loading = grabWindow(window);

    factory->open(0);
    factory->open(1);
    // The model turns to loaded before the picture is fully visible, so the waits go from model to
    // pixels to the end of the cross-fade, and only then is the picture saved.
    ASSERT_TRUE(peers::runEventsUntil([&] { return model->items()[0].state == Item::State::loaded && model->items()[1].state == Item::State::loaded; }));
    ASSERT_TRUE(peers::runEventsUntil([&] {
        // The portrait's yellow centre shows through its tile once the cross-fade is done.
        const QColor centre = meanColor(grabWindow(window), tileRect(1).adjusted(11, 11, -11, -11));
        return centre.redF() > 0.8 && centre.greenF() > 0.6;
    }));
    ASSERT_TRUE(peers::runEventsUntil([&] { return settled(*row); }));
    QApplication::processEvents();
    shoot(window, "tiles-ready-and-loading.png");

    factory->open(2);  // the text file fails: its tile leaves the row
    ASSERT_TRUE(peers::runEventsUntil([&] { return row->tiles().size() == 2 && loaded(2); }));
    // The tile count alone does not show that the place was repainted, so this 28 pixel patch,
    // beginning 74 pixels into the row, must also have gone dark.
    ASSERT_TRUE(peers::runEventsUntil([&] { return meanColor(grabWindow(window), QRect(row->pos() + QPoint(74, 4), QSize(28, 28))).lightnessF() < 0.07; }));
    ASSERT_TRUE(peers::runEventsUntil([&] { return settled(*row); }));
    QApplication::processEvents();
    shoot(window, "tiles-after-failure.png");

    factory->passThrough = true;
    // Two tiles are left, so eight more make ten, exactly AttachmentLimits::maxFiles. The passing
    // factory converts them without a gate to open.
    for (int i = 0; i < 8; ++i) coordinator->addFile(folder / (i % 2 ? "sunset.png" : "portrait.png"));
    ASSERT_TRUE(peers::runEventsUntil([&] { return loaded(10); }));
    // No layout manages the row here, so the test gives it the size it asks for. With ten tiles
    // the last begins at 312 and the row is 346 wide, which leaves 34 pixels for it.
    row->resize(row->sizeHint());
    ASSERT_TRUE(peers::runEventsUntil([&] { return row->tiles().back()->geometry().x() == 312 && settled(*row); }));
    QApplication::processEvents();
    shoot(window, "tiles-ten.png");
    EXPECT_EQ(row->width(), 346);
    // The last tile draws inside the row's end.
    const QImage ten = grabWindow(window);
    EXPECT_GT(meanColor(ten, tileRect(9).adjusted(8, 8, -8, -8)).lightnessF(), 0.15);
}

TEST_F(AttachmentTilesXvfbTest, TheRealPointerShowsTheCancelButton) {
    factory->passThrough = true;
    coordinator->addFile(folder / "portrait.png");
    coordinator->addFile(folder / "sunset.png");
    ASSERT_TRUE(peers::runEventsUntil([&] { return loaded(2) && row->tiles().size() == 2 && settled(*row); }));
    // The pointer moves in screen coordinates, so the tile's centre is mapped out of the window
    // first.
    const QPoint centre = window.mapToGlobal(tileRect(0).center());
    desktop.movePointer(centre.x(), centre.y());
    AttachmentItemView* tile = row->tiles()[0];
    // Hovering starts the button's appearance; a presence of 1 means it is complete, so the
    // brightness below is not measured halfway.
    ASSERT_TRUE(peers::runEventsUntil([&] { return tile->thumbnailHovered() && tile->cancelButton()->presence() >= 1; }));
    QApplication::processEvents();
    shoot(window, "tiles-hover-cancel.png");
    // The button sits across the corner, drawn over the tile and the row above it.
    const QRect button = tile->cancelButton()->geometry().translated(row->pos());
    EXPECT_GT(meanColor(grabWindow(window), button.adjusted(4, 4, -4, -4)).lightnessF(), 0.4);
    // Onto the button, then away from both.
    const QPoint onButton = window.mapToGlobal(button.center());
    desktop.movePointer(onButton.x(), onButton.y());
    // Moving from the thumbnail onto the button must not dismiss it, or it could never be clicked.
    ASSERT_TRUE(peers::runEventsUntil([&] { return tile->cancelHovered(); }));
    EXPECT_TRUE(tile->cancelButton()->isPresented());
    // The point (370, 55) is still inside the 380 by 60 window but away from the tile and its
    // button.
    desktop.movePointer(window.mapToGlobal(QPoint(370, 55)).x(), window.mapToGlobal(QPoint(370, 55)).y());
    ASSERT_TRUE(peers::runEventsUntil([&] { return !tile->cancelButton()->isVisible(); }));
    // A click on the cancel button removes the tile.
    desktop.movePointer(centre.x(), centre.y());
    ASSERT_TRUE(peers::runEventsUntil([&] { return tile->cancelButton()->presence() >= 1; }));
    desktop.movePointer(onButton.x(), onButton.y());
    // The press goes wherever the pointer is, so the button must have noticed it before the click.
    ASSERT_TRUE(peers::runEventsUntil([&] { return tile->cancelHovered(); }));
    desktop.pressButton();
    desktop.releaseButton();
    // The store changes first and the row follows through the model, so both are awaited.
    ASSERT_TRUE(peers::runEventsUntil([&] { return store->entries().size() == 1 && row->tiles().size() == 1; }));
}

}  // namespace
}  // namespace lumora::composer
