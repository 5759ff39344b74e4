#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QWindow>

#include <gtest/gtest.h>

#include <cstdlib>

#include "Foundation/ISO8601.h"
#include "Markup/widgets/Markup.h"
#include "MarkupParser/Parser.h"
#include "DiaryViews/widgets/DiaryCardView.h"
#include "DiaryViews/widgets/DiaryEntryViews.h"
#include "DiaryViews/widgets/DiaryRevealButton.h"
#include "UI/Palette.h"
#include "UI/widgets/Colors.h"
#include "UI/widgets/Typography.h"
#include "UI/tests/UIWidgetsTestSupport.h"
#include "tests/peers/xserver/XvfbApplication.h"
#include "tests/peers/xserver/XvfbServer.h"

namespace lumora::ui {
namespace {

using characterdiary::DiaryEntry;

DiaryEntry entry(DiaryEntry::Access access) {
    markupparser::Parser parser;
    return DiaryEntry{access == DiaryEntry::Access::locked ? "locked" : "open",
                      *platform::parseISO8601DateTime("2025-03-04T18:00:00Z"),
                      parser.parse("A walk by the <span class=\"mark-marker\">river</span>"),
                      parser.parse("We walked until the light went amber. The water was cold and loud, and the "
                                   "bread was gone before the bridge."),
                      std::nullopt,
                      std::nullopt,
                      access};
}

// How much the picture changes from pixel to pixel in a region: sharp text
// changes a lot, blurred text little.
double edgeEnergy(const QImage& image, const QRect& region) {
    double sum = 0;
    int count = 0;
    for (int y = region.top(); y <= region.bottom(); ++y) {
        for (int x = region.left(); x < region.right(); ++x) {
            sum += std::abs(qGray(image.pixel(x + 1, y)) - qGray(image.pixel(x, y)));
            ++count;
        }
    }
    return count > 0 ? sum / count : 0;
}

// A locked and an open card side by side on the X server: the locked one's
// title is blurred and its reveal pill drawn in the middle; the open one's
// title is sharp and it has no pill.
TEST(DiaryCardXvfbTest, ALockedCardBlursItsContentAndShowsTheRevealButton) {
    QWidget window;
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, qColor(Color::Background::base));
    window.setPalette(palette);
    window.setAutoFillBackground(true);
    auto* locked = new DiaryCardView(entry(DiaryEntry::Access::locked), "Ivy", false, DiaryCardView::Style::regular, {},
                                     {}, &window);
    auto* open = new DiaryCardView(entry(DiaryEntry::Access::revealed), "Ivy", false, DiaryCardView::Style::regular,
                                   {}, {}, &window);
    const int height = std::max(locked->heightForWidth(360), open->heightForWidth(360));
    locked->setGeometry(20, 0, 360, locked->heightForWidth(360));
    open->setGeometry(400, 0, 360, open->heightForWidth(360));
    window.setGeometry(60, 60, 780, height);
    window.show();
    ASSERT_TRUE(peers::runEventsUntil([&] { return window.windowHandle()->isExposed(); }));
    peers::runEventsUntil([] { return false; }, std::chrono::milliseconds(400));

    const QImage shot = testsupport::grabWindow(window);
    ASSERT_EQ(shot.size(), window.size());
    testsupport::saveDiaryShot(shot, QStringLiteral("locked-and-open-cards.png"));

    // The title's band, where the open card draws it.
    QWidget* title = nullptr;
    for (QWidget* child : open->findChildren<QWidget*>()) {
        if (dynamic_cast<markup::Markup*>(child) != nullptr) title = child;
        if (title != nullptr) break;
    }
    ASSERT_NE(title, nullptr);
    const QRect openTitle = title->rect().translated(title->mapTo(&window, QPoint())).adjusted(8, 8, -8, -14);
    const QRect lockedTitle = openTitle.translated(-380, 0);
    const double blurred = edgeEnergy(shot, lockedTitle);
    const double sharp = edgeEnergy(shot, openTitle);
    EXPECT_GT(sharp, 4 * blurred) << sharp << " vs " << blurred;

    // The pill's white label in the locked card's middle; none in the open
    // card's (its text there is the body's dimmer colour).
    DiaryRevealButton* reveal = nullptr;
    for (QWidget* child : locked->findChildren<QWidget*>()) {
        if (reveal == nullptr) reveal = dynamic_cast<DiaryRevealButton*>(child);
    }
    ASSERT_NE(reveal, nullptr);
    const QRect pill = reveal->pillRect().translated(reveal->mapTo(&window, QPoint())).toAlignedRect();
    const auto bright = [&shot](const QRect& region) {
        int count = 0;
        for (int y = region.top(); y <= region.bottom(); ++y) {
            for (int x = region.left(); x <= region.right(); ++x) count += qGray(shot.pixel(x, y)) > 200 ? 1 : 0;
        }
        return count;
    };
    EXPECT_GT(bright(pill), 40);
    EXPECT_EQ(bright(pill.translated(380, 0)), 0);
}

// The other diary views together in one window, for looking at: a compact
// locked card nudging with its doodles, a compact open card, the reveal
// button, the new-entry label, a header, the artwork with a sticker (its
// placeholder: nothing loads here) and the birthday line.
TEST(DiaryCardXvfbTest, TheOtherDiaryViewsOnTheXServer) {
    QWidget window;
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, qColor(Color::Background::base));
    palette.setColor(QPalette::WindowText, qColor(Color::Label::primary));
    window.setPalette(palette);
    window.setAutoFillBackground(true);
    DiaryEntry locked = entry(DiaryEntry::Access::locked);
    locked.id = "abc";
    auto* compactLocked = new DiaryCardView(locked, "Ivy", true, DiaryCardView::Style::compact, {}, {}, &window);
    compactLocked->setGeometry(20, 10, 340, compactLocked->heightForWidth(340));
    DiaryEntry open = entry(DiaryEntry::Access::revealed);
    open.id = "a";
    auto* compactOpen = new DiaryCardView(open, "Ivy", false, DiaryCardView::Style::compact, {}, {}, &window);
    compactOpen->setGeometry(400, 10, 340, compactOpen->heightForWidth(340));
    const int row = 20 + std::max(compactLocked->height(), compactOpen->height());

    auto* reveal = new DiaryRevealButton({}, &window);
    reveal->setGeometry(QRect(QPoint(20, row), reveal->sizeHint()));
    auto* label = new DiaryNewEntryLabel(&window);
    QFont font = displayFont(18);
    label->setFont(font);
    label->setGeometry(QRect(QPoint(220, row), label->sizeHint()));
    auto* header = new DiaryEntryHeader(open.date, "Ivy", DiaryEntryHeader::standardDateFormat(), &window);
    header->setGeometry(20, row + 80, 300, header->sizeHint().height());
    auto* birthday = new DiaryBirthdayView({"2001-03-05", std::nullopt}, &window);
    birthday->setGeometry(QRect(QPoint(20, row + 120), birthday->sizeHint()));
    auto* image = new DiaryEntryImage("http://127.0.0.1:9/none.png", characterdiary::DiaryEmotion::love, &window);
    image->setGeometry(400, row, 306, image->heightForWidth(306));
    window.setGeometry(60, 60, 760, row + image->height() + 10);
    window.show();
    ASSERT_TRUE(peers::runEventsUntil([&] { return window.windowHandle()->isExposed(); }));
    peers::runEventsUntil([] { return false; }, std::chrono::milliseconds(700));
    EXPECT_TRUE(compactLocked->isNudging());

    const QImage shot = testsupport::grabWindow(window);
    testsupport::saveDiaryShot(shot, QStringLiteral("diary-views.png"));
    // The artwork's placeholder shows in the middle of its square.
    const QColor middle =
        shot.pixelColor(image->geometry().topLeft() + QPoint(153, DiaryEntryImage::kOverhang.top() + 143));
    EXPECT_NEAR(middle.red(), 0x2E, 3);
    EXPECT_FALSE(birthday->text().isEmpty());
}

}  // namespace
}  // namespace lumora::ui
