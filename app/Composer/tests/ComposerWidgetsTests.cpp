// The attachment view models and tiles off screen, and the real file dialog
// driven once (select, accept, cancel) over files in a temporary folder.
#include <QApplication>
#include <QDir>
#include <QEnterEvent>
#include <QFileDialog>
#include <QListView>
#include <QMimeData>
#include <QUrl>
#include <QTest>

#include <gtest/gtest.h>

#include "ComposerTestSupport.h"
#include "ComposerWidgetsTestSupport.h"
#include "Composer/DefaultAttachmentsCoordinator.h"
#include "Composer/widgets/AttachButtonViewModel.h"
#include "Composer/widgets/AttachmentListView.h"
#include "Composer/widgets/AttachmentsViewModel.h"
#include "Composer/widgets/DefaultAttachmentsFactory.h"
#include "Composer/widgets/FilePicker.h"
#include "Composer/widgets/MimeDropItems.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TemporaryFolder.h"
#include "UI/tests/UIWidgetsTestSupport.h"
#include "UI/widgets/StatusViews.h"
#include "UIComponents/widgets/TooltipKit.h"

namespace lumora::composer {
namespace {

using concurrencykit::Task;
using namespace testsupport;
using Item = AttachmentsViewModel::Item;

// The bytes are lossy JPEG, so tests can rely on a picture's size but not on its exact pixels. The
// size stored beside the bytes is that of the image passed in.
core::Attachment imageAttachment(std::string id, std::string title, QImage image) {
    const auto bytes = encoded(image, "JPEG");
    return core::Attachment{std::move(id), {}, std::move(title),
                            images::CompressedImage{platform::SharedBytes(bytes), "image/jpeg",
                                                    {double(image.width()), double(image.height())}}};
}

// Members are built in the order they are declared and destroyed in reverse, so the factory and
// store must stand before the coordinator, and the coordinator before the model. The folder comes
// first and therefore outlives everything that reads its files.
struct AttachmentTilesTest : ::testing::Test {
    lumora::testsupport::TemporaryFolder folder{"lumora-tiles"};
    // Wraps the real factory: conversions do the real work but are held until a test lets them
    // through, so a tile can be kept in its converting state for as long as a test needs it.
    std::shared_ptr<GatedFactory> factory = std::make_shared<GatedFactory>(std::make_shared<DefaultAttachmentsFactory>());
    std::shared_ptr<AttachmentStore> store = std::make_shared<AttachmentStore>();
    std::shared_ptr<DefaultAttachmentsCoordinator> coordinator = DefaultAttachmentsCoordinator::make(store, factory);
    std::shared_ptr<AttachmentsViewModel> model = AttachmentsViewModel::make(coordinator);

    // One landscape and one portrait picture, so that either side can be the shorter one. Without
    // startObserving the model's items would not follow the coordinator.
    void SetUp() override {
        write(folder / "wide.png", encoded(gradient(1920, 1080), "PNG"));
        write(folder / "tall.png", encoded(gradient(960, 1280), "PNG"));
        model->startObserving();
    }
    // Conversions that a test left held are released and waited for first, so none is still
    // running when the members and the folder go. Observation stops only after that, and a last
    // turn of the event loop handles what is still queued.
    void TearDown() override {
        factory->openAll();
        EXPECT_TRUE(spinUntil([&] { return factory->running() == 0; }));
        model->stopObserving();
        QApplication::processEvents();
    }
    // With a count of zero the state is ignored, because all_of holds for an empty range.
    bool itemsAre(std::size_t count, Item::State state) {
        const auto& items = model->items();
        return items.size() == count && std::all_of(items.begin(), items.end(), [&](auto& i) { return i.state == state; });
    }
};

TEST_F(AttachmentTilesTest, ThumbnailsAreDecodedOnceWithTheirShorterSideAt56) {
    // The shorter side becomes 56 and the other keeps the ratio: 1920 * 56 / 1080 is 99.56 and
    // gives 100. Below, 1280 * 56 / 960 is 74.67 and gives 75.
    EXPECT_EQ(AttachmentsViewModel::thumbnailSize({1920, 1080}), QSize(100, 56));
    EXPECT_EQ(AttachmentsViewModel::thumbnailSize({960, 1280}), QSize(56, 75));
    EXPECT_EQ(AttachmentsViewModel::thumbnailSize({1, 1}), QSize(1, 1));  // never enlarged
    // Has to be set before the file is added, or the conversion would wait at its gate and the
    // item would stay loading.
    factory->passThrough = true;
    coordinator->addFile(folder / "tall.png");
    ASSERT_TRUE(spinUntil([&] { return itemsAre(1, Item::State::loaded); }));
    // A copy, not a reference: the model's items change with later snapshots, while this id and
    // thumbnail are still needed further down.
    const Item first = model->items()[0];
    ASSERT_TRUE(first.thumbnail);
    EXPECT_EQ(first.thumbnail->size(), QSize(56, 75));
    EXPECT_EQ(first.title, "tall.png");
    // A second snapshot takes it from the cache.
    coordinator->addFile(folder / "wide.png");
    ASSERT_TRUE(spinUntil([&] { return itemsAre(2, Item::State::loaded); }));
    // Qt gives copies that share their pixels the same cache key and a separately decoded picture
    // a new one, so equal keys show that nothing was decoded again.
    EXPECT_EQ(model->items()[0].thumbnail->cacheKey(), first.thumbnail->cacheKey());
    EXPECT_EQ(model->items()[1].thumbnail->size(), QSize(100, 56));
    // The same picture again is a new entry and is decoded anew.
    coordinator->remove(first.id);
    coordinator->addFile(folder / "tall.png");
    // Count and state alone would already hold for the old items, tall and wide, before the model
    // has caught up. Only the title in second place tells the new list from the old one.
    ASSERT_TRUE(spinUntil([&] { return itemsAre(2, Item::State::loaded) && model->items()[1].title == "tall.png"; }));
    EXPECT_NE(model->items()[1].thumbnail->cacheKey(), first.thumbnail->cacheKey());
    // An empty snapshot empties the items and the cache.
    coordinator->removeAll();
    ASSERT_TRUE(spinUntil([&] { return model->items().empty(); }));
    model->startObserving();  // already observing: nothing new starts
    EXPECT_TRUE(model->isObserving());
}

// Calls makeItems directly with an empty cache, so neither the coordinator nor the event loop
// takes part, and each entry's result can be read by its position.
TEST_F(AttachmentTilesTest, ItemsFollowEntryStates) {
    AttachmentEntries entries;
    entries.upsert({"c", AttachmentEntry::Converting{}});
    // A file attachment gets no thumbnail even when its type is an image, yet it counts as loaded.
    entries.upsert({"f", core::Attachment{"x", {}, "notes.png", core::Attachment::File{"file:///n.png", "image/png"}}});
    entries.upsert({"i", imageAttachment("y", "photo.jpg", gradient(112, 112))});
    // Two bytes that are no JPEG, although the type and the 5 by 5 size claim a picture. The
    // failure has to show when decoding, not in the declared values.
    entries.upsert({"bad", core::Attachment{"z", {}, "broken.jpg", images::CompressedImage{platform::SharedBytes(std::vector<std::uint8_t>{1, 2}), "image/jpeg", {5, 5}}}});
    const auto [items, cache] = AttachmentsViewModel::makeItems(entries, {});
    ASSERT_EQ(items.size(), 4U);
    EXPECT_EQ(items[0], (Item{"c", "", std::nullopt, Item::State::loading}));
    EXPECT_EQ(items[1], (Item{"f", "notes.png", std::nullopt, Item::State::loaded}));
    EXPECT_EQ(items[2].thumbnail->size(), QSize(56, 56));
    EXPECT_FALSE(items[3].thumbnail);  // undecodable: no thumbnail, nothing reported
    // Only the photo was decoded. The converting, file and broken entries leave nothing in the
    // cache.
    EXPECT_EQ(cache.size(), 1U);
}

TEST_F(AttachmentTilesTest, TenTilesSpan346Points) {
    factory->passThrough = true;
    // Wide and tall pictures alternate, which shows that a tile's square does not depend on the
    // picture's shape.
    for (int i = 0; i < 10; ++i) coordinator->addFile(folder / (i % 2 ? "wide.png" : "tall.png"));
    // The row is made while its items may still be loading, so it has to pick up later changes
    // from the model.
    AttachmentListView row(model);
    ASSERT_TRUE(spinUntil([&] { return itemsAre(10, Item::State::loaded); }));
    // Tiles are 28 wide with 6 between them and at both ends: 6 + 10 * 28 + 9 * 6 + 6 is 346. The
    // height is 28 with 4 above and below, which makes 36.
    EXPECT_EQ(row.sizeHint(), QSize(346, 36));
    const auto tiles = row.tiles();
    ASSERT_EQ(tiles.size(), 10U);
    QTRY_COMPARE(tiles.front()->geometry(), QRect(6, 4, 28, 28));
    // The tenth tile starts after nine steps of 34: 6 + 9 * 34 is 312. For a single tile the width
    // is 6 + 28 + 6, or 40.
    QTRY_COMPARE(tiles.back()->geometry(), QRect(312, 4, 28, 28));
    EXPECT_EQ(AttachmentListView::widthFor(1), 40);
}

TEST_F(AttachmentTilesTest, TheCancelButtonStaysWhileThePointerMovesOntoIt) {
    coordinator->addFile(folder / "wide.png");  // stays converting: its gate is shut
    AttachmentListView row(model);
    row.show();
    ASSERT_TRUE(spinUntil([&] { return row.tiles().size() == 1; }));
    AttachmentItemView* tile = row.tiles()[0];
    EXPECT_TRUE(tile->spinner()->isVisibleTo(tile));
    EXPECT_FALSE(tile->hasTooltip());  // no tooltip while converting
    CancelButton* cancel = tile->cancelButton();
    // The button belongs to the row because it reaches past the tile, which would clip a child of
    // its own. The pointer therefore leaves the tile when it moves onto the button.
    EXPECT_EQ(cancel->parentWidget(), &row);
    // The tile covers x 6 to 34 and y 4 to 32, so the button, ending at x 38 and starting at y 0,
    // stands out by 4 on the right and at the top.
    EXPECT_EQ(cancel->geometry(), QRect(24, 0, 14, 14));  // across the tile's top-trailing corner

    QEnterEvent enter(QPointF(10, 10), QPointF(10, 10), QPointF(10, 10));
    QApplication::sendEvent(tile, &enter);
    EXPECT_TRUE(cancel->isPresented());
    // Leave reaches the tile before enter reaches the button, and no events are processed between
    // them. A button hidden for good on the first leave would be gone before it could be clicked.
    QEvent leave(QEvent::Leave);
    QApplication::sendEvent(tile, &leave);
    QEnterEvent onButton(QPointF(5, 5), QPointF(5, 5), QPointF(5, 5));
    QApplication::sendEvent(cancel, &onButton);
    EXPECT_TRUE(cancel->isPresented());
    EXPECT_TRUE(tile->cancelHovered());
    QApplication::sendEvent(cancel, &leave);
    // Presented turns false at once, while the widget stays visible until its fade ends. That is
    // why visibility is polled on the next line.
    EXPECT_FALSE(cancel->isPresented());
    QTRY_VERIFY(!cancel->isVisible());  // after the fade

    // Cancelling a converting entry removes the tile at once.
    QApplication::sendEvent(tile, &enter);
    cancel->click();
    // The store is already empty when click returns. The row drops its tile only once the event
    // loop has run.
    EXPECT_TRUE(store->entries().empty());
    ASSERT_TRUE(spinUntil([&] { return row.tiles().empty(); }));
}

TEST_F(AttachmentTilesTest, ASecondRemovalOfTheSameEntryChangesNothing) {
    coordinator->addFile(folder / "wide.png");
    coordinator->addFile(folder / "tall.png");
    ASSERT_TRUE(spinUntil([&] { return model->items().size() == 2; }));
    // Copied because the removals below can change the list this string is read from.
    const std::string id = model->items()[0].id;
    coordinator->remove(id);
    model->remove(id);  // notFound is ignored
    EXPECT_EQ(store->entries().size(), 1U);
}

TEST_F(AttachmentTilesTest, LoadingAndLoadedTilesDrawTheirStates) {
    AttachmentEntries entries;
    entries.upsert({"c", AttachmentEntry::Converting{}});
    entries.upsert({"f", core::Attachment{"x", {}, "notes.png", core::Attachment::File{"file:///n.png", "image/png"}}});
    const auto [items, cache] = AttachmentsViewModel::makeItems(entries, {});
    QWidget host;
    AttachmentItemView loading(items[0], {}, &host, &host);
    AttachmentItemView file(items[1], {}, &host, &host);
    EXPECT_FALSE(loading.hasTooltip());
    EXPECT_TRUE(file.hasTooltip());
    // The modifier names itself; it declares no meta-object of its own to find it by type.
    auto* tooltip = static_cast<uicomponents::TooltipModifier*>(file.findChild<QObject*>(QStringLiteral("lumora-tooltip")));
    ASSERT_NE(tooltip, nullptr);
    EXPECT_EQ(tooltip->text(), QStringLiteral("notes.png"));
    EXPECT_FALSE(file.spinner()->isVisibleTo(&file));
    loading.spinner()->hide();  // compare the glyphs alone
    const QImage dim = ui::testsupport::grab(&loading), full = ui::testsupport::grab(&file);
    // A 10 by 10 square in the middle of the 28 wide tile, with 9 left on each side.
    const QRect glyph(9, 9, 10, 10);
    // Opacity is compared, not colour: if the loading glyph averages 0.2, the loaded one must come
    // out above 0.3.
    EXPECT_GT(ui::testsupport::meanColor(full, glyph).alphaF(), ui::testsupport::meanColor(dim, glyph).alphaF() * 1.5);
    // A loading tile turns loaded in place.
    loading.setItem(items[1]);
    EXPECT_TRUE(loading.hasTooltip());
}

// MARK: - Drops

TEST(MimeDropItems, ADropBecomesFilesOrImageDataAndNothingElse) {
    // Each address yields one item in its own place, so a web address becomes Unsupported without
    // spoiling the file beside it. The space in the file name must arrive unescaped.
    QMimeData files;
    files.setUrls({QUrl::fromLocalFile(QStringLiteral("/tmp/a b.png")), QUrl(QStringLiteral("https://example.com/x.png"))});
    EXPECT_EQ(dropItems(files), (std::vector<DropItem>{DropItem{DropItem::File{"/tmp/a b.png"}}, DropItem{DropItem::Unsupported{}}}));

    QMimeData image;
    image.setImageData(gradient(4, 4));
    const auto items = dropItems(image);
    ASSERT_EQ(items.size(), 1U);
    const auto* data = std::get_if<DropItem::ImageData>(&items[0].value);
    ASSERT_NE(data, nullptr);
    // No format is passed, so Qt has to recognise it from the bytes: the item carries an encoded
    // picture, not raw pixels.
    EXPECT_EQ(QImage::fromData(data->bytes.data(), int(data->bytes.size())).size(), QSize(4, 4));

    QMimeData text;
    text.setText(QStringLiteral("hello"));
    // Content that cannot be used gives one Unsupported item, not an empty list.
    EXPECT_EQ(dropItems(text), std::vector<DropItem>{DropItem{DropItem::Unsupported{}}});
}

// MARK: - Attach button rows

struct RecordingRouter final : AttachmentsRouter {
    std::vector<std::string> requests;
    void requestShowArea(analytics::AnalyticsInteractionSource source) override {
        // The source goes into the record, so a row that reports the wrong one fails the
        // comparison of requests.
        requests.push_back(source == analytics::AnalyticsInteractionSource::composer ? "area composer" : "area other");
    }
    void requestSendFile() override { requests.push_back("file"); }
};

TEST(AttachButtonViewModel, TwoRowsThatReachTheRouterWhileItLives) {
    auto router = std::make_shared<RecordingRouter>();
    AttachButtonViewModel model(router, uicomponents::KeyBinding{{"⌘", "⇧", "2"}});
    const auto& items = model.items();
    ASSERT_EQ(items.size(), 2U);
    EXPECT_EQ(items[0].id, "screenshot");
    EXPECT_EQ(std::get<uicomponents::SystemSymbol>(items[0].icon).name, "rectangle.dashed");
    EXPECT_EQ(items[0].title, "Show area");
    EXPECT_EQ(items[0].keyBinding, (uicomponents::KeyBinding{{"⌘", "⇧", "2"}}));
    EXPECT_EQ(items[1].id, "attachFile");
    EXPECT_EQ(std::get<uicomponents::SystemSymbol>(items[1].icon).name, "paperclip");
    EXPECT_EQ(items[1].title, "Send file");
    // The key binding handed to the model belongs to the screenshot row alone.
    EXPECT_FALSE(items[1].keyBinding);
    items[0].action();
    items[1].action();
    EXPECT_EQ(router->requests, (std::vector<std::string>{"area composer", "file"}));
    router.reset();
    items[0].action();  // torn down: nothing happens
    items[1].action();
}

// MARK: - File picker

TEST(FilePicker, OffersOnlyImagesAndReturnsAtMostTheFirstTen) {
    lumora::testsupport::TemporaryFolder folder("lumora-picker");
    for (int i = 0; i < 12; ++i) {
        // Two digits padded with zero, shot00 to shot11, so that order by name is also order by
        // number.
        const QString name = QStringLiteral("shot%1.png").arg(i, 2, 10, QLatin1Char('0'));
        write(folder / name.toStdString(), encoded(gradient(8, 8), "PNG"));
    }
    write(folder / "doc.pdf", {'%', 'P', 'D', 'F'});
    write(folder / "notes.txt", {'h', 'i'});
    const QString filter = filePickerNameFilter(AttachmentLimits::allowedTypes());
    EXPECT_TRUE(filter.contains(QLatin1String("*.png")));
    EXPECT_TRUE(filter.contains(QLatin1String("*.jpg")));
    EXPECT_FALSE(filter.contains(QLatin1String("*.pdf")));
    EXPECT_TRUE(filePickerNameFilter({}).isEmpty());

    // Unset while a dialog is open. A cancelled dialog sets it to an empty list, which keeps
    // "cancelled" apart from "not finished yet".
    std::optional<std::vector<std::filesystem::path>> picked;
    // Starts the picker on the main executor, then runs the event loop until its dialog shows, and
    // returns null if none appears in time. The limit is captured by value because the coroutine
    // goes on after this lambda has returned.
    auto pick = [&](std::size_t maxFiles) {
        picked.reset();
        concurrencykit::spawn(concurrencykit::mainExecutor(), [&, maxFiles]() -> Task<void> {
            picked = co_await FilePicker().pickFiles(AttachmentLimits::allowedTypes(), maxFiles);
        });
        return openDialog();
    };

    // A person's pictures folder, where the first dialog of the run opens.
    lumora::testsupport::TemporaryFolder home("lumora-picker-home");
    std::filesystem::create_directories(home / "Bilder");
    lumora::testsupport::ScopedEnvironment environment;
    environment.set("HOME", home.path().string());
    environment.set("XDG_PICTURES_DIR", (home / "Bilder").string());
    const auto shown = [](const QFileDialog* dialog) { return std::filesystem::path(dialog->directory().absolutePath().toStdString()); };

    QFileDialog* dialog = pick(10);
    ASSERT_NE(dialog, nullptr);
    // Holds only if no file dialog was accepted earlier in this process, since a remembered folder
    // would win over the pictures folder.
    EXPECT_EQ(shown(dialog), home / "Bilder");
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFiles);
    EXPECT_TRUE(dialog->windowFlags() & Qt::WindowStaysOnTopHint);
    dialog->setDirectory(QString::fromStdString(folder.path().string()));
    // Only the twelve images are listed.
    auto* list = dialog->findChild<QListView*>(QStringLiteral("listView"));
    ASSERT_NE(list, nullptr);
    // Qt's dialog reads a folder in the background, so the rows arrive late and have to be polled.
    // The folder holds 14 files; the PDF and the text file must stay out.
    QTRY_COMPARE(list->model()->rowCount(list->rootIndex()), 12);
    list->selectAll();  // the user selects all twelve
    QTRY_COMPARE(dialog->selectedFiles().size(), 12);
    // Taken before accepting, while the dialog is sure to exist.
    const QStringList chosen = dialog->selectedFiles();
    // accept is protected in QFileDialog but public in QDialog. The call is virtual, so the file
    // dialog's own version still runs.
    static_cast<QDialog*>(dialog)->accept();  // the dialog checks the chosen files as its Open button does
    ASSERT_TRUE(spinUntil([&] { return picked.has_value(); }));
    // The first ten in the dialog's order.
    std::vector<std::filesystem::path> firstTen;
    for (int i = 0; i < 10; ++i) firstTen.emplace_back(chosen[i].toStdString());
    EXPECT_EQ(*picked, firstTen);
    for (const auto& file : *picked) EXPECT_EQ(file.extension(), ".png");

    // The next one opens where the files were chosen from.
    dialog = pick(10);
    ASSERT_NE(dialog, nullptr);
    // Each pick makes a new FilePicker, so the last folder is remembered outside the object.
    EXPECT_EQ(shown(dialog), folder.path());
    dialog->reject();
    ASSERT_TRUE(spinUntil([&] { return picked.has_value(); }));
    EXPECT_TRUE(picked->empty());

    dialog = pick(1);
    ASSERT_NE(dialog, nullptr);
    // A limit of one changes the dialog itself to single selection; nothing has to be cut off
    // afterwards.
    EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
    dialog->reject();
    ASSERT_TRUE(spinUntil([&] { return picked.has_value(); }));
}

// The last folder is passed in as an argument, so no dialog opens and the cases do not depend on
// what earlier picks remembered.
TEST(FilePicker, StartsInTheLastFolderElseThePicturesFolderElseHome) {
    lumora::testsupport::TemporaryFolder home("lumora-picker-start");
    std::filesystem::create_directories(home / ".config");
    std::filesystem::create_directories(home / "Photos");
    std::filesystem::create_directories(home / "Recent");
    // An empty name gives the home folder with a trailing slash, which is why both sides are
    // normalised through QDir before they are compared.
    const auto dir = [&](const char* name) { return QString::fromStdString((home / name).string()); };
    lumora::testsupport::ScopedEnvironment environment;
    environment.set("HOME", home.path().string());
    // Points the lookup of user-dirs.dirs at the temporary folder, so the settings of whoever runs
    // the tests cannot change the result.
    environment.set("XDG_CONFIG_HOME", (home / ".config").string());
    const struct {
        const char* what;
        std::optional<std::string> environmentValue;  // XDG_PICTURES_DIR
        std::optional<std::string> userDirs;          // a line of user-dirs.dirs
        QString lastUsed;
        QString expected;
    } cases[] = {
        {"nothing configured, no ~/Pictures: home", std::nullopt, std::nullopt, {}, dir("")},
        {"the environment's folder", (home / "Photos").string(), std::nullopt, {}, dir("Photos")},
        {"an environment folder that is gone", (home / "Gone").string(), std::nullopt, {}, dir("")},
        {"user-dirs.dirs", std::nullopt, "XDG_PICTURES_DIR=\"$HOME/Photos\"", {}, dir("Photos")},
        {"the last folder wins", (home / "Photos").string(), std::nullopt, dir("Recent"), dir("Recent")},
        {"a last folder that is gone", (home / "Photos").string(), std::nullopt, dir("Gone"), dir("Photos")},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.what);
        if (each.environmentValue) {
            environment.set("XDG_PICTURES_DIR", *each.environmentValue);
        } else {
            // Clears what an earlier case set. Otherwise its folder would still be found when this
            // case expects another source or home.
            environment.unset("XDG_PICTURES_DIR");
        }
        // Runs for each case, so a line written for one cannot reach the next. Removing a file
        // that does not exist is no error here.
        std::filesystem::remove(home / ".config" / "user-dirs.dirs");
        if (each.userDirs) write(home / ".config" / "user-dirs.dirs", std::vector<std::uint8_t>(each.userDirs->begin(), each.userDirs->end()));
        EXPECT_EQ(QDir(filePickerStartFolder(each.lastUsed)).absolutePath(), QDir(each.expected).absolutePath());
    }
}

}  // namespace
}  // namespace lumora::composer
