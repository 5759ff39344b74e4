/*
 * Runs PortalFileChooser against a scripted portal peer on a test session bus. The first two tests
 * start the peer before the request goes out, then read back both sides: the outcome and files the
 * chooser hands to its callback, and the request text the peer recorded. The last test starts no
 * peer and looks at the answer alone. Each request goes through a chooser made for that one call.
 */
#include <QCoreApplication>
#include <QDBusConnection>
#include <QUrl>

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "FileChooser/PortalFileChooser.h"
#include "tests/peers/dbus/FileChooserPortal.h"
#include "tests/peers/dbus/SessionBusTest.h"
#include "tests/support/TemporaryFolder.h"

namespace lumora::platform {
namespace {

using Outcome = FileChooserAnswer::Outcome;

class PortalFileChooserTest : public peers::SessionBusTest {
protected:
    PortalFileChooserTest() : SessionBusTest(QStringLiteral("filechooser")) {}

    // The chooser's answer to `request`, once it came (the event loop runs, bounded).
    std::optional<FileChooserAnswer> choose(const FileChooserRequest& request) {
        PortalFileChooser chooser(*connection);
        // Stays empty until the callback runs, so a chooser that never answers shows up as nullopt
        // and not as some default outcome.
        std::optional<FileChooserAnswer> answer;
        chooser.chooseFiles(request, [&](FileChooserAnswer given) { answer = std::move(given); });
        spinUntil([&] { return answer.has_value(); });
        return answer;
    }

    // As a portal writes it: percent-encoded.
    QString uri(const std::filesystem::path& path) {
        // "with space.png" becomes "with%20space.png"; the table below also feeds the same path
        // unencoded.
        return QUrl::fromLocalFile(QString::fromStdString(path.string())).toString(QUrl::FullyEncoded);
    }

    lumora::testsupport::TemporaryFolder folder{"lumora-chooser"};
    FileChooserRequest request{"Send file", true, "Images", {"image/png", "image/jpeg"}, std::nullopt};
};

TEST_F(PortalFileChooserTest, TheDesktopsAnswerIsTakenAndOnlyItsExistingFilesAreKept) {
    const auto a = folder / "a.png";
    const auto spaced = folder / "with space.png";
    for (const auto& file : {a, spaced}) std::ofstream(file) << "x";
    std::filesystem::create_directories(folder / "pictures");
    const struct {
        const char* what;
        peers::FileChooserPortal::Answer portal;
        Outcome outcome;
        std::vector<std::filesystem::path> files;
    } cases[] = {
        {"two files, in the dialog's order", {0, {uri(spaced), uri(a)}}, Outcome::chosen, {spaced, a}},
        {"only file URIs of existing regular files",
         {0,
          {QStringLiteral("https://example.com/a.png"), uri(folder / "gone.png"), uri(folder / "pictures"),
           QStringLiteral("file://elsewhere") + QString::fromStdString(a.string()), QStringLiteral("a.png"),
           uri(a) + QStringLiteral("?x=1"), QStringLiteral("file:///") + QString::fromStdString(spaced.string()), uri(a)}},
         Outcome::chosen,
         {a}},
        {"a confirmed empty choice", {0, {}}, Outcome::chosen, {}},
        {"cancelled", {1, {uri(a)}}, Outcome::cancelled, {}},
        {"ended otherwise", {2, {uri(a)}}, Outcome::cancelled, {}},
    };
    for (const auto& each : cases) {
        SCOPED_TRACE(each.what);
        peers::FileChooserPortal portal(each.portal);
        const auto answer = choose(request);
        // Ends the whole test when no answer came, since the next lines dereference the optional.
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->outcome, each.outcome);
        EXPECT_EQ(answer->files, each.files);
        // The filter's types arrive in the order the request gave them, and an unset folder leaves
        // its field empty.
        EXPECT_EQ(portal.nextRequest(), std::optional<std::string>("title=Send file multiple=1 folder= types=image/png;image/jpeg"));
    }
}

TEST_F(PortalFileChooserTest, TheRequestCarriesTheFolderAndTheSelectionMode) {
    // The peer cancels both requests; just what they carried matters here.
    peers::FileChooserPortal portal({1, {}});
    FileChooserRequest one{"Send file", false, "Images", {"image/png"}, folder.path()};
    ASSERT_TRUE(choose(one));
    EXPECT_EQ(portal.nextRequest(), "title=Send file multiple=0 folder=" + folder.path().string() + " types=image/png");
    // Without types the request still goes out, with an empty type list.
    FileChooserRequest any{"Open", true, {}, {}, std::nullopt};
    ASSERT_TRUE(choose(any));
    EXPECT_EQ(portal.nextRequest(), std::optional<std::string>("title=Open multiple=1 folder= types="));
}

// No portal peer is made, so the callback must still be called, with an outcome distinct from a
// cancelled dialog.
TEST_F(PortalFileChooserTest, WithoutAPortalTheDesktopHasNoChooser) {
    const auto answer = choose(request);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->outcome, Outcome::unavailable);
    EXPECT_TRUE(answer->files.empty());
}

}  // namespace
}  // namespace lumora::platform

int main(int argc, char** argv) {
    // Must exist before the tests run, as the event loop they spin needs an application object.
    QCoreApplication application(argc, argv);
    ::testing::InitGoogleTest(&argc, argv);
    return RUN_ALL_TESTS();
}
