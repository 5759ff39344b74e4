/*
 * Checks the marks in real screen pixels from an X server. The test stacks two copies of one
 * marked text in a window, waits until both surfaces have received a frame, grabs the window once
 * and compares each pixel of the upper copy with the one kRow below it. The mark regions come from
 * the lower copy's accepted frame and serve for both rows.
 */
#include <QApplication>
#include <QDir>
#include <QImage>
#include <QPixmap>
#include <QScreen>
#include <QWindow>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <vector>

#include "Markup/widgets/Markup.h"
#include "Markup/widgets/MarkupSurface.h"
#include "Markup/widgets/tests/LayoutTesting.h"
#include "MarkupParser/Parser.h"
#include "tests/peers/xserver/XvfbApplication.h"
#include "tests/peers/xserver/XvfbServer.h"

namespace lumora::markup {
namespace {

using namespace std::chrono_literals;

constexpr QColor kPaper(40, 36, 48);
constexpr int kRow = 130;

Markup* addMarkup(QWidget& window, int row, Animation animation) {
    // The window owns the widget. Size the window before this call, because its width is read
    // below, and show it afterwards, because Qt leaves children added to a visible window hidden.
    auto* markup = new Markup(markupparser::Parser().parse(testing::kFourMarks), animation,
                              testing::markedThemeSource(), &window);
    markup->setBaseFont(testing::baseFont());
    markup->setForeground(Qt::white);
    markup->setGeometry(0, row * kRow, window.width(), kRow);
    return markup;
}

// The same text twice in one window on the X server: above, waiting for a
// draw-in that has not begun (progress 0); below, complete (progress 1).
// Outside the marks' regions the two rows are the same pixels; inside each
// mark's region they differ.
TEST(MarkupXvfbTest, MarksAreAbsentBeforeTheDrawInAndCompleteWithoutIt) {
    QWidget window;
    window.setGeometry(80, 80, 380, 2 * kRow);
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, kPaper);
    window.setPalette(palette);
    window.setAutoFillBackground(true);
    Markup* waiting = addMarkup(window, 0, Animation::easeInOut(1h, 200ms));
    Markup* complete = addMarkup(window, 1, Animation::disabled());
    window.show();
    ASSERT_TRUE(peers::runEventsUntil([&] {
        return window.windowHandle()->isExposed() && waiting->surface()->receivedFrame() &&
               complete->surface()->receivedFrame();
    }));
    // The condition is never true, so this handles events for the full 300 ms; its result says
    // nothing and is ignored.
    peers::runEventsUntil([] { return false; }, 300ms);
    ASSERT_FALSE(waiting->surface()->player().hasStarted());

    const QImage shot = window.screen()->grabWindow(window.winId()).toImage().convertToFormat(QImage::Format_RGB32);
    // Pixel positions are used as window coordinates below, so a scaled screen grab would compare
    // the wrong places.
    ASSERT_EQ(shot.size(), window.size());
    if (const char* folder = std::getenv("MARKUP_OUTPUT")) {
        QDir().mkpath(QString::fromLocal8Bit(folder));
        shot.save(QString::fromLocal8Bit(folder) + QStringLiteral("/four-marks.png"));
    }

    const MarkupSurface& surface = *complete->surface();
    const QPoint origin = surface.contentsRect().topLeft();
    std::vector<QRect> regions;
    for (const DrawingFragment& fragment : surface.acceptedFrame().fragments()) {
        // Fragments are relative to the contents, hence the shift by the padding. The margin takes
        // in ink outside the text's box: a fragment at the left edge, with 8 of padding, starts at
        // 8 - 10 = -2, which is why x is clamped below.
        regions.push_back(fragment.rect.translated(origin).adjusted(-10, -10, 10, 14).toAlignedRect());
    }
    ASSERT_EQ(regions.size(), 4U);
    for (const QRect& region : regions) {
        int differing = 0;
        for (int y = region.top(); y <= region.bottom(); ++y) {
            for (int x = std::max(0, region.left()); x <= std::min(shot.width() - 1, region.right()); ++x) {
                differing += shot.pixel(x, y) != shot.pixel(x, y + kRow) ? 1 : 0;
            }
        }
        EXPECT_GT(differing, 20) << region.x() << "," << region.y();
    }
    int outside = 0;
    for (int y = 0; y < kRow; ++y) {
        for (int x = 0; x < shot.width(); ++x) {
            bool inMark = false;
            for (const QRect& region : regions) inMark = inMark || region.contains(x, y);
            if (!inMark && shot.pixel(x, y) != shot.pixel(x, y + kRow)) ++outside;
        }
    }
    // No tolerance here: a mark that moved the text by even a fraction of a pixel would change its
    // edges.
    EXPECT_EQ(outside, 0);
}

}  // namespace
}  // namespace lumora::markup
