// The composer panel's view on the private X server: empty, with text, with
// three dropped images under their divider, a drop refused while listening,
// and the attach button turning into a cross while its menu shows. The
// pictures are kept for a look ($COMPOSER_OUTPUT).
#include <QApplication>
#include <QDropEvent>
#include <QMimeData>
#include <QPalette>
#include <QUrl>
#include <QWindow>

#include <gtest/gtest.h>

#include "ComposerTestSupport.h"
#include "Composer/ComposerViewModel.h"
#include "Composer/DefaultAttachmentsCoordinator.h"
#include "Composer/widgets/AttachmentListView.h"
#include "Composer/widgets/AttachmentsViewModel.h"
#include "Composer/widgets/ComposerView.h"
#include "Composer/widgets/DefaultAttachmentsFactory.h"
#include "UI/Palette.h"
#include "UI/tests/UIWidgetsTestSupport.h"
#include "UI/widgets/Colors.h"
#include "UI/widgets/ComposerChip.h"
#include "UI/widgets/SideMenu.h"
#include "UIComponents/testing/UnhintedFont.h"
#include "tests/peers/xserver/TestDesktop.h"
#include "tests/peers/xserver/XvfbApplication.h"
#include "tests/peers/xserver/XvfbServer.h"
#include "tests/support/TemporaryFolder.h"

namespace lumora::composer {
namespace {

using concurrencykit::Task;
using namespace testsupport;
using ui::testsupport::grabWindow;

struct Router final : AttachmentsRouter {
    std::vector<std::string> requests;
    void requestShowArea(analytics::AnalyticsInteractionSource) override { requests.push_back("area"); }
    void requestSendFile() override { requests.push_back("file"); }
};

struct ComposerViewXvfbTest : ::testing::Test {
    peers::TestDesktop desktop{peers::XvfbServer::shared().display()};
    lumora::testsupport::TemporaryFolder folder{"lumora-composer-x"};
    std::shared_ptr<DefaultAttachmentsFactory> factory = std::make_shared<DefaultAttachmentsFactory>();
    std::shared_ptr<AttachmentStore> store = std::make_shared<AttachmentStore>();
    std::shared_ptr<DefaultAttachmentsCoordinator> coordinator = DefaultAttachmentsCoordinator::make(store, factory);
    std::shared_ptr<AttachmentsViewModel> attachments = AttachmentsViewModel::make(coordinator);
    std::shared_ptr<RecordingCall> call = std::make_shared<RecordingCall>();
    std::shared_ptr<Router> router = std::make_shared<Router>();
    std::shared_ptr<ComposerViewModel> model;
    QWidget window;
    ComposerView* view = nullptr;

    void SetUp() override {
        write(folder / "red.png", encoded(gradient(400, 300), "PNG"));
        write(folder / "wide.png", encoded(gradient(1200, 500), "PNG"));
        write(folder / "tall.png", encoded(gradient(300, 900), "PNG"));
        model = ComposerViewModel::make(coordinator, call, std::nullopt, nullptr, "Mira", core::CharacterArt{"mira", {}},
                                        [this](core::OutboundMessage message) -> Task<void> { co_await call->send(std::move(message)); },
                                        {});
        attachments->startObserving();
        QPalette palette = window.palette();
        palette.setColor(QPalette::Window, QColor(70, 80, 100));
        window.setPalette(palette);
        window.setAutoFillBackground(true);
        window.setGeometry(60, 60, 560, 260);
        view = new ComposerView(model, attachments, AttachButtonViewModel(router, std::nullopt), &window);
        view->move(20, 20);
        view->resize(view->sizeHint());
        window.show();
        ASSERT_TRUE(peers::runEventsUntil([&] { return window.isVisible() && window.windowHandle()->isExposed(); }));
    }
    void TearDown() override {
        EXPECT_TRUE(peers::runEventsUntil([&] {
            const auto& entries = coordinator->entries();
            return std::none_of(entries.begin(), entries.end(), [](auto& e) { return e.isConverting(); });
        }));
        attachments->stopObserving();
    }
    void relayout() {
        view->resize(view->sizeHint());
        peers::runEventsUntil([] { return true; });
    }
    void shoot(const QString& name) {
        relayout();
        QApplication::processEvents();
        ui::testsupport::saveShotIn("COMPOSER_OUTPUT", grabWindow(window), name);
    }
    // A drop of `files` at the view's centre; whether the view took it.
    bool drop(const std::vector<std::string>& files) {
        auto* mime = new QMimeData;
        QList<QUrl> urls;
        for (const auto& name : files) urls.push_back(QUrl::fromLocalFile(QString::fromStdString((folder / name).string())));
        mime->setUrls(urls);
        const QPointF at = QRectF(view->rect()).center();
        QDragEnterEvent enter(at.toPoint(), Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view, &enter);
        QDropEvent event(at, Qt::CopyAction, mime, Qt::LeftButton, Qt::NoModifier);
        QApplication::sendEvent(view, &event);
        delete mime;
        return event.isAccepted();
    }
};

TEST_F(ComposerViewXvfbTest, EmptyWithTextAndWithThreeDroppedImages) {
    // Empty: no header, the placeholder names the character, nothing to send.
    EXPECT_FALSE(view->attachmentsHeader()->isVisible());
    EXPECT_EQ(view->chip()->field()->placeholderText(), QStringLiteral("Ask Mira anything"));
    EXPECT_FALSE(view->chip()->sendButton() && view->chip()->sendButton()->isVisible() && view->chip()->sendButton()->isEnabled());
    EXPECT_TRUE(view->tracking().isVisible());  // the screen "composer" is on screen
    shoot("composer-empty.png");

    // Spaces and line breaks alone cannot be sent; text can.
    model->setText("  \n ");
    EXPECT_FALSE(model->canSubmit());
    model->setText("Hello Lumora");
    QApplication::processEvents();
    EXPECT_EQ(view->chip()->field()->toPlainText(), QStringLiteral("Hello Lumora"));
    EXPECT_TRUE(model->canSubmit());
    shoot("composer-text.png");

    // Three images dropped in input mode: three converting tiles under the header.
    model->setText("  \n ");
    EXPECT_TRUE(drop({"red.png", "wide.png", "tall.png"}));
    EXPECT_EQ(coordinator->entries().size(), 3u);
    EXPECT_TRUE(model->canSubmit());  // blank text with attachments, even converting ones
    ASSERT_TRUE(peers::runEventsUntil([&] { return attachments->items().size() == 3 && view->attachmentsHeader()->isVisible(); }));
    ASSERT_TRUE(peers::runEventsUntil([&] {
        const auto& entries = coordinator->entries();
        return std::none_of(entries.begin(), entries.end(), [](auto& e) { return e.isConverting(); });
    }));
    // The tiles sit above the divider with 8 of space under it.
    auto* divider = view->attachmentsHeader()->findChild<QWidget*>(QStringLiteral("composerDivider"));
    ASSERT_NE(divider, nullptr);
    EXPECT_EQ(view->attachmentsHeader()->height() - (divider->y() + divider->height()), 8);
    peers::runEventsUntil([&] {
        auto tiles = view->attachmentList()->tiles();
        return std::none_of(tiles.begin(), tiles.end(), [](auto* t) { return t->isChangingState(); });
    });
    shoot("composer-attachments.png");

    // While listening a drop is refused and adds nothing.
    model->setMode(ComposerMode::listening);
    EXPECT_FALSE(drop({"red.png"}));
    EXPECT_EQ(coordinator->entries().size(), 3u);
    model->setMode(ComposerMode::input);
    // Without the router (the feature torn down) it is refused too.
    router.reset();
    EXPECT_FALSE(drop({"red.png"}));
    EXPECT_EQ(coordinator->entries().size(), 3u);
}

TEST_F(ComposerViewXvfbTest, TheAttachButtonTurnsIntoACrossAndIgnoresClicksWhileItsMenuShows) {
    auto* button = view->attachButton();
    EXPECT_EQ(button->size(), QSize(32, 32));
    EXPECT_EQ(button->cursor().shape(), Qt::PointingHandCursor);
    button->click();
    EXPECT_TRUE(view->showAttachMenu());
    EXPECT_TRUE(button->isMenuOpen());
    ASSERT_TRUE(peers::runEventsUntil([&] { return button->rotation() == 135.0; }));
    EXPECT_TRUE(button->testAttribute(Qt::WA_TransparentForMouseEvents));  // clicks pass through to nothing
    ASSERT_TRUE(peers::runEventsUntil([&] { return view->attachMenu()->panel() != nullptr; }));
    shoot("composer-attach-menu.png");
    // Choosing a row runs it; the menu closes and the cross turns back.
    auto rows = view->attachMenu()->panel()->findChildren<ui::SideMenuItemRow*>();
    ASSERT_EQ(rows.size(), 2);
    rows[1]->click();
    ASSERT_TRUE(peers::runEventsUntil([&] { return !view->showAttachMenu(); }));
    EXPECT_EQ(router->requests, std::vector<std::string>{"file"});
    ASSERT_TRUE(peers::runEventsUntil([&] { return button->rotation() == 0.0; }));
    EXPECT_FALSE(button->testAttribute(Qt::WA_TransparentForMouseEvents));
}

// Each row of the attach menu shows its whole title beside its key chips at
// the width the row asks for, its text measured unhinted.
TEST_F(ComposerViewXvfbTest, TheAttachMenuRowsShowTheirWholeTitles) {
    const AttachButtonViewModel menu(router, uicomponents::KeyBinding{{"Alt", "Q"}});
    for (const auto& item : menu.items()) {
        ui::SideMenuItemRow row(item);
        uicomponents::testing::measureUnhinted(row);
        row.show();
        ASSERT_TRUE(peers::runEventsUntil([&] { return row.windowHandle() && row.windowHandle()->isExposed(); }));
        EXPECT_EQ(row.shownTitle().toStdString(), item.title) << item.id;
        const auto* chips = row.findChild<QWidget*>(QStringLiteral("sidemenu.chips"));
        EXPECT_EQ(chips != nullptr, item.keyBinding.has_value()) << item.id;
        // The title's advance fits between the icon and the chips (or the far margin).
        const qreal chipsWidth = chips ? chips->sizeHint().width() + 8 : 0;
        EXPECT_LE(QFontMetricsF(row.font()).horizontalAdvance(QString::fromStdString(item.title)),
                  row.width() - 6 - 24 - 8 - chipsWidth - 6)
            << item.id;
    }
}

}  // namespace
}  // namespace lumora::composer
