// The file picker on a desktop: the desktop portal's chooser (a stand-in
// portal on a private session bus) is asked first; without one, Qt's dialog
// shows, the platform theme's where it has one, else Qt's own with columns
// wide enough for their texts.

#include <QApplication>
#include <QFileDialog>
#include <QHeaderView>
#include <QScreen>
#include <QTreeView>
#include <QUrl>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "ComposerTestSupport.h"
#include "ComposerWidgetsTestSupport.h"
#include "Composer/AttachmentStore.h"
#include "Composer/widgets/FilePicker.h"
#include "ConcurrencyKit/Executor.h"
#include "FileChooser/PortalFileChooser.h"
#include "tests/peers/dbus/FileChooserPortal.h"
#include "tests/peers/dbus/SessionBusTest.h"
#include "tests/support/ScopedEnvironment.h"
#include "tests/support/TemporaryFolder.h"

namespace lumora::composer {
namespace {

using concurrencykit::Task;
using namespace testsupport;

// Runs each pick on a private session bus with a temporary home. A test that creates a
// FileChooserPortal gets the portal's answer; one that creates none gets the dialog.
class FilePickerDesktopTest : public peers::SessionBusTest {
protected:
    FilePickerDesktopTest() : SessionBusTest(QStringLiteral("filepicker")) {}

    void SetUp() override {
        SessionBusTest::SetUp();
        // A skip in the base SetUp returns from that function alone, so it has to be checked here
        // before the connection is dereferenced.
        if (IsSkipped()) return;
        // Home and the pictures folder are the same temporary folder, so the start folder in the
        // portal's request is known and the dialog lists nothing but the test's own files.
        environment.set("HOME", home.path().string());
        environment.set("XDG_PICTURES_DIR", home.path().string());
        chooser = std::make_shared<platform::PortalFileChooser>(*connection);
    }

    // Starts a pick of at most `maxFiles` images through the desktop's chooser.
    void pick(std::size_t maxFiles) {
        // Clears the previous answer, or the next wait would end at once on the old result. An
        // empty optional means still pending; a cancelled pick ends as an engaged optional holding
        // an empty list.
        picked.reset();
        concurrencykit::spawn(concurrencykit::mainExecutor(), [this, maxFiles]() -> Task<void> {
            picked = co_await FilePicker(chooser).pickFiles(AttachmentLimits::allowedTypes(), maxFiles);
        });
    }

    // Looks for a visible QFileDialog among the top-level widgets, so a dialog that exists but is
    // hidden does not count.
    static bool dialogShows() {
        for (auto* widget : QApplication::topLevelWidgets()) {
            if (qobject_cast<QFileDialog*>(widget) && widget->isVisible()) return true;
        }
        return false;
    }

    // Fully encoded, as a URI on the bus has to be: a space in the path becomes %20.
    QString uri(const std::filesystem::path& path) {
        return QUrl::fromLocalFile(QString::fromStdString(path.string())).toString(QUrl::FullyEncoded);
    }

    // Members are destroyed in reverse order, so the folder outlives the environment object whose
    // variables name it.
    lumora::testsupport::TemporaryFolder home{"lumora-picker-desktop"};
    lumora::testsupport::ScopedEnvironment environment;
    std::shared_ptr<platform::PortalFileChooser> chooser;
    std::optional<std::vector<std::filesystem::path>> picked;
};

TEST_F(FilePickerDesktopTest, TheDesktopsChooserAnswersAndNoDialogOfOursShows) {
    std::vector<std::filesystem::path> images;
    QStringList uris;
    // Twelve files are two more than the largest pick below asks for, so the cut to ten can be
    // seen.
    for (int i = 0; i < 12; ++i) {
        images.push_back(home / ("shot" + std::to_string(i) + ".png"));
        write(images.back(), encoded(gradient(8, 8), "PNG"));
        uris.push_back(uri(images.back()));
    }
    // The answer's number is the portal's response code: 0 brings the chosen URIs, 1 is a cancel.
    // In the second case mid(3, 1) leaves shot3.png alone, which is images[3].
    const struct {
        const char* what;
        peers::FileChooserPortal::Answer answer;
        std::size_t maxFiles;
        std::vector<std::filesystem::path> expected;
    } cases[] = {
        {"twelve chosen, the first ten taken", {0, uris}, 10, {images.begin(), images.begin() + 10}},
        {"one file asked for", {0, uris.mid(3, 1)}, 1, {images[3]}},
        {"cancelled", {1, {}}, 10, {}},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.what);
        // The portal has to exist before the pick starts, and it goes at the end of each round, so
        // every case meets a fresh one with its own answer.
        peers::FileChooserPortal portal(each.answer);
        pick(each.maxFiles);
        ASSERT_TRUE(spinUntil([&] { return picked.has_value(); }));
        EXPECT_EQ(*picked, each.expected);
        EXPECT_FALSE(dialogShows());
        const auto asked = portal.nextRequest();
        ASSERT_TRUE(asked);
        // A limit of 10 must ask for multiple=1 and a limit of 1 for multiple=0.
        EXPECT_NE(asked->find("title=Send file multiple=" + std::string(each.maxFiles > 1 ? "1" : "0") + " folder=" +
                              home.path().string() + " types="),
                  std::string::npos)
            << *asked;
        EXPECT_NE(asked->find("image/png"), std::string::npos) << *asked;
        EXPECT_EQ(asked->find("application/pdf"), std::string::npos) << *asked;
    }
}

// No portal is created here, so the pick falls through to the dialog. The long file name makes the
// default column width too small to pass by chance.
TEST_F(FilePickerDesktopTest, WithoutAPortalQtsDialogShowsWithColumnsWideEnoughForTheirTexts) {
    const std::string longName = "a picture from the long weekend by the lake, the second one of the evening.png";
    write(home / longName, encoded(gradient(8, 8), "PNG"));
    pick(10);
    QFileDialog* dialog = openDialog();
    ASSERT_NE(dialog, nullptr);
    // The platform theme may put its own dialog in place of Qt's.
    EXPECT_FALSE(dialog->testOption(QFileDialog::DontUseNativeDialog));
    auto* details = dialog->findChild<QTreeView*>(QStringLiteral("treeView"));
    ASSERT_NE(details, nullptr) << "this test's platform has no native dialog: Qt's own shows";
    // The dialog's file model fills in the background, so the columns can be judged only after the
    // one file is listed.
    ASSERT_TRUE(spinUntil([&] { return details->model()->rowCount(details->rootIndex()) == 1; }));
    // The measuring below goes through QAbstractItemView because sizeHintForColumn is public there
    // and protected in QTreeView.
    QHeaderView* header = details->header();
    // What the listed texts need, as the view measures them.
    const auto contents = [view = static_cast<QAbstractItemView*>(details)](int column) { return view->sizeHintForColumn(column); };
    // Waits for the widths to settle: each visible column has to fit both its texts and its own
    // header, whichever is wider.
    ASSERT_TRUE(spinUntil([&] {
        for (int column = 0; column < header->count(); ++column) {
            if (header->isSectionHidden(column)) continue;
            const int needed = std::max(contents(column), header->sectionSizeHint(column));
            if (header->sectionSize(column) < needed) return false;
        }
        return true;
    }, 5000)) << "the name column is " << header->sectionSize(0) << " px for names of " << contents(0) << " px";
    // The dialog grew to show them, within the screen.
    EXPECT_GE(details->viewport()->width(), std::min(header->length(), dialog->screen()->availableGeometry().width() - 400));
    // Closing the dialog lets the waiting coroutine finish. It writes into the fixture, so the
    // test waits for that before it ends.
    dialog->reject();
    ASSERT_TRUE(spinUntil([&] { return picked.has_value(); }));
    EXPECT_TRUE(picked->empty());
}

}  // namespace
}  // namespace lumora::composer
