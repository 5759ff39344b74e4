// The spotlight tooltip on the private X server: its three second-line forms
// and its shadow, grabbed from a real window and saved for a look.

#include <QScreen>
#include <QWindow>

#include <gtest/gtest.h>

#include "UI/Onboarding/widgets/SpotlightTooltip.h"
#include "UI/tests/UIWidgetsTestSupport.h"
#include "tests/peers/xserver/TestDesktop.h"
#include "tests/peers/xserver/XvfbApplication.h"
#include "tests/peers/xserver/XvfbServer.h"

namespace lumora::ui {
namespace {

QImage shown(QWidget& window) {
    window.show();
    EXPECT_TRUE(peers::runEventsUntil([&] { return window.windowHandle() && window.windowHandle()->isExposed(); }));
    return testsupport::grabWindow(window);
}

TEST(SpotlightTooltipXvfbTest, DrawsTitleSubtitleAndShadow) {
    peers::TestDesktop desktop(peers::XvfbServer::shared().display());
    QWidget window;
    window.setGeometry(60, 60, 620, 320);
    window.setAutoFillBackground(true);
    QPalette palette = window.palette();
    palette.setColor(QPalette::Window, QColor(0x80, 0x80, 0x88));
    window.setPalette(palette);

    auto* full = new SpotlightTooltip({SpotlightTarget::camera, "Mira can't see you yet", "Turn on your camera", "video.slash"},
                                      229, false, &window);
    full->move(10, 10);
    auto* titleOnly = new SpotlightTooltip({SpotlightTarget::messenger, "Talk to Mira on Telegram", std::nullopt, "pencil"},
                                           std::nullopt, false, &window);
    titleOnly->move(260, 10);
    auto* shadowed = new SpotlightTooltip({SpotlightTarget::microphone, "Mira can't hear you", "Unmute", std::nullopt},
                                          229, true, &window);
    shadowed->move(260, 100);

    EXPECT_EQ(full->width(), 229);
    EXPECT_TRUE(full->showsSubtitleIcon());
    EXPECT_FALSE(titleOnly->showsSubtitle());
    EXPECT_FALSE(shadowed->showsSubtitleIcon());
    // Two lines of title wrap at 229 points; the title alone is one line.
    EXPECT_GT(full->height(), titleOnly->height());

    const QImage shot = shown(window);
    testsupport::saveShotIn("PANELS_OUTPUT", shot, "spotlight-tooltip.png");

    // The card is the palette's elevated dark; the shadow darkens the grey below the shadowed card.
    const QRect card = full->geometry();
    const QColor inside = shot.pixelColor(card.left() + 6, card.center().y());
    EXPECT_LT(inside.red(), 0x30);
    const QRectF shadowCard = shadowed->cardRect().translated(shadowed->pos());
    const QColor underShadow = shot.pixelColor(static_cast<int>(shadowCard.center().x()), static_cast<int>(shadowCard.bottom()) + 6);
    EXPECT_LT(underShadow.red(), 0x70);
    const QColor plainGrey = shot.pixelColor(600, 300);
    EXPECT_GE(plainGrey.red(), 0x78);
    // The accent icon is red on the first tooltip's second line.
    bool red = false;
    for (int y = card.top(); y < card.bottom(); ++y) {
        for (int x = card.left(); x < card.left() + 60; ++x) {
            const QColor c = shot.pixelColor(x, y);
            if (c.red() > 180 && c.green() < 90) red = true;
        }
    }
    EXPECT_TRUE(red);
}

}  // namespace
}  // namespace lumora::ui
