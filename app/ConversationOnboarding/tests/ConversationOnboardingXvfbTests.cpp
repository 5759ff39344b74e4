// The head pill and the memory card on the private X server under openbox,
// over a real character window: the pill sits above the head, is clamped
// under the screen's top, updates in place and lets XTest clicks through to
// the character; the card goes left of the body near the right edge, stays
// when the character moves, grows downwards from where it was dragged, is
// engaged by clicks on it, and shows its facts lime, violet, lime; new
// contents in both fade in over 0.18 s.

#include <QApplication>
#include <QDir>
#include <QPlainTextEdit>
#include <QScreen>
#include <QTest>
#include <QWindow>

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <vector>

#include "ConversationOnboarding/tests/OnboardingDesktop.h"
#include "ConversationOnboarding/widgets/ConversationOnboardingWidgets.h"
#include "MainSession/InteractiveOnboardingModel.h"
#include "UI/Palette.h"
#include "UI/widgets/Colors.h"
#include "UIComponents/FrameTicker.h"
#include "UIComponents/widgets/ScreenCoordinates.h"
#include "WindowManagement/widgets/Panels.h"
#include "WindowSystem/WindowLevels.h"
#include "UIComponents/widgets/QtManagedWindow.h"
#include "tests/peers/xserver/TestDesktop.h"
#include "tests/peers/xserver/WindowManagerPeer.h"
#include "tests/peers/xserver/XvfbApplication.h"
#include "tests/peers/xserver/XvfbServer.h"

namespace lumora::conversationonboarding {
namespace {

using namespace std::chrono_literals;
namespace ck = concurrencykit;
namespace ws = windowsystem;
using testing::CharacterWidget;
using testing::exposed;

void saveShot(const QImage& shot, const QString& name) {
    if (const QByteArray dir = qgetenv("CONVERSATION_ONBOARDING_OUTPUT"); !dir.isEmpty()) {
        QDir().mkpath(QString::fromLocal8Bit(dir));
        shot.save(QString::fromLocal8Bit(dir) + "/" + name);
    }
}

QImage grabScreen(QRect area) {
    peers::runEventsUntil([] { return false; }, 200ms);  // let the server draw
    return QGuiApplication::primaryScreen()->grabWindow(0, area.x(), area.y(), area.width(), area.height()).toImage();
}

class OnboardingPanelsOnTheDesktop : public ::testing::Test {
protected:
    void SetUp() override {
        character = std::make_unique<CharacterWidget>();
        window = ws::QtManagedWindow::make(character.get());
        window->setLevel(ws::windowlevel::floating);
        window->setFrame({200, 200, 400, 600});
        window->orderInBelowOthers();
        ASSERT_TRUE(peers::runEventsUntil([&] { return exposed(character.get()); }));
    }
    // Where the window system has the panel now, bottom-left.
    static ws::Rect frameOf(QWidget* widget) { return ws::QtManagedWindow::forWidget(widget)->frame(); }

    peers::WindowManagerPeer manager{peers::XvfbServer::shared().display()};
    peers::TestDesktop desktop{peers::XvfbServer::shared().display()};
    std::unique_ptr<CharacterWidget> character;
    std::shared_ptr<ws::QtManagedWindow> window;
};

TEST_F(OnboardingPanelsOnTheDesktop, ThePillSitsAboveTheHeadLetsClicksThroughAndUpdatesInPlace) {
    OnboardingHeadPillPanel pill;
    pill.show(HeadPillContent::holdToTalk("Ctrl"), window);
    ASSERT_TRUE(peers::runEventsUntil([&] { return exposed(pill.panel()); }));
    const auto expectPinned = [&] {
        return peers::runEventsUntil([&] {
            // Windows sit on whole pixels.
            const auto own = frameOf(pill.panel());
            const auto want = headPillOrigin(window->frame(), {own.width, own.height}, currentScreens().layout());
            return std::abs(own.x - want.x) <= 1 && std::abs(own.y - want.y) <= 1;
        }, 5s);
    };
    const auto report = [&] {
        const auto own = frameOf(pill.panel());
        const auto want = headPillOrigin(window->frame(), {own.width, own.height}, currentScreens().layout());
        return "at " + std::to_string(own.x) + "," + std::to_string(own.y) + " " + std::to_string(own.width) + "x" +
               std::to_string(own.height) + ", pinned " + std::to_string(want.x) + "," + std::to_string(want.y);
    };
    ASSERT_TRUE(expectPinned()) << report();
    const auto first = frameOf(pill.panel());
    EXPECT_NEAR(first.y, window->frame().y + 600 - 90 + 12, 1) << "12 above the head line";
    EXPECT_NEAR(first.x + first.width / 2, 400, 1) << "centred on the character";
    EXPECT_EQ(pill.panel()->windowHandle()->flags() & Qt::WindowTransparentForInput, Qt::WindowTransparentForInput);
    saveShot(grabScreen(QRect(pill.panel()->geometry().adjusted(-40, -20, 40, 60))), "head-pill-hold.png");
    // Its corners show the character, not the clear parts of its square.
    {
        const QRect at = pill.panel()->geometry();
        const QImage corners = grabScreen(at);
        const QColor character(40, 90, 140);
        for (const QPoint corner : {QPoint(1, 1), QPoint(at.width() - 2, 1), QPoint(1, at.height() - 2),
                                    QPoint(at.width() - 2, at.height() - 2)}) {
            EXPECT_EQ(corners.pixelColor(corner), character) << corner.x() << "," << corner.y();
        }
    }

    // A click on the pill reaches the character below it: once the window
    // manager has framed the pill, its frame takes no input either.
    int pressesSeen = 0;
    const auto clickThrough = [&](const char* when) {
        SCOPED_TRACE(when);
        const QPoint centre = pill.panel()->geometry().center();
        desktop.movePointer(centre.x(), centre.y());
        const auto below = desktop.topLevelOf(window->nativeId());
        const auto pillTop = desktop.topLevelOf(static_cast<std::uint32_t>(pill.panel()->windowHandle()->winId()));
        ASSERT_NE(below, 0u);
        ASSERT_TRUE(peers::runEventsUntil([&] { return desktop.topLevelUnderPointer() == below; }, 5s))
            << "the pointer is over " << desktop.topLevelUnderPointer() << ", the pill's frame is " << pillTop;
        desktop.pressButton(1);
        desktop.releaseButton(1);
        ASSERT_TRUE(peers::runEventsUntil([&] { return character->presses == pressesSeen + 1; }, 5s));
        pressesSeen = character->presses;
    };
    clickThrough("first shown");
    EXPECT_TRUE(ws::QtManagedWindow::forWidget(pill.panel())->ignoresMouseEvents());

    // The same content again does nothing; another one updates the same panel.
    pill.show(HeadPillContent::holdToTalk("Ctrl"), window);
    pill.show(HeadPillContent::openMenu(), window);
    EXPECT_EQ(pill.panelsMade(), 1);
    ASSERT_TRUE(expectPinned());
    EXPECT_NE(frameOf(pill.panel()).width, first.width);
    clickThrough("updated in place");
    saveShot(grabScreen(QRect(pill.panel()->geometry().adjusted(-40, -20, 40, 60))), "head-pill-menu.png");

    // Near the top of the screen the pill stays under it.
    const double top = uicomponents::desktopHeight();
    window->setFrame({200, top - 560, 400, 600});
    ASSERT_TRUE(expectPinned());
    const auto clamped = frameOf(pill.panel());
    const auto visible = currentScreens().screens.front().visibleFrame;
    EXPECT_LE(clamped.y + clamped.height, visible.y + visible.height + 0.5);

    // Hidden and shown again at once: a second panel while the first fades.
    pill.hide();
    pill.show(HeadPillContent::openMenu(), window);
    EXPECT_EQ(pill.panelsMade(), 2);
    ASSERT_TRUE(peers::runEventsUntil([&] { return exposed(pill.panel()); }));
    ASSERT_TRUE(expectPinned());
    clickThrough("a second panel");
    pill.hide();
    EXPECT_EQ(pill.panel(), nullptr);
    peers::runEventsUntil([] { return false; }, 400ms);  // the fades end
}

// A model whose confirmations the test reads.
struct CardModel {
    CardModel() {
        ui::InteractiveOnboardingModel::Dependencies dependencies;
        dependencies.perform = [this](core::CallAction action) -> ck::Task<void> {
            performed.push_back(std::move(action));
            co_return;
        };
        core::AnimationCharacter ivy;
        ivy.id = "ivy";
        ivy.title = "Ivy";
        model = std::make_shared<ui::InteractiveOnboardingModel>(ivy, std::move(dependencies),
                                                                 ui::InteractiveOnboardingModel::MicrophoneHintStyle::pushToTalk,
                                                                 std::chrono::seconds(15));
        socket::OnboardingCard card;
        card.stepId = "s-1";
        card.summary = "I know <fact1>you like tea</fact1>, <fact2>you live by the sea</fact2> and <fact7>you sing</fact7>.";
        model->handle({card});
    }
    std::shared_ptr<ui::InteractiveOnboardingModel> model;
    std::vector<core::CallAction> performed;
};

// The share of the region's pixels within a small distance of `colour`.
double shareNear(const QImage& image, const QRect& region, const QColor& colour) {
    int near = 0;
    int all = 0;
    for (int y = region.top(); y <= region.bottom(); ++y) {
        for (int x = region.left(); x <= region.right(); ++x) {
            const QColor pixel = image.pixelColor(x, y);
            ++all;
            near += std::abs(pixel.red() - colour.red()) + std::abs(pixel.green() - colour.green()) +
                            std::abs(pixel.blue() - colour.blue()) < 40;
        }
    }
    return all ? static_cast<double>(near) / all : 0;
}

TEST_F(OnboardingPanelsOnTheDesktop, TheCardGoesLeftNearTheRightEdgeStaysAndGrowsDownwards) {
    CardModel card;
    const auto visible = currentScreens().screens.front().visibleFrame;
    window->setFrame({visible.x + visible.width - 420, 200, 400, 600});
    OnboardingMemoryCardPanel panel(std::make_shared<ui::OnboardingSpotlightAnalyticsProvider>());
    panel.show(card.model, window);
    ASSERT_TRUE(peers::runEventsUntil([&] { return exposed(panel.panel()); }));
    const auto placed = frameOf(panel.panel());
    EXPECT_LT(placed.x + placed.width, window->frame().x + window->frame().width) << "left of the body";
    EXPECT_NEAR(placed.y + placed.height, window->frame().y + 600 - 90, 1) << "top on the head line";

    // The facts by place: lime, violet, lime, whatever their numbers.
    const QImage render = panel.view()->grab().toImage();
    saveShot(render, "memory-card.png");
    auto* text = panel.view()->textView();
    ASSERT_NE(text, nullptr);
    ASSERT_EQ(text->factRanges().size(), 3u);
    const QColor expected[] = {ui::qColor(ui::Color::Accent::lime), ui::qColor(ui::Color::Accent::violet),
                               ui::qColor(ui::Color::Accent::lime)};
    const qreal scale = render.devicePixelRatio();
    for (std::size_t place = 0; place < 3; ++place) {
        const QRectF fact = text->factRect(place).translated(text->mapTo(panel.view(), QPoint(0, 0)));
        const QRect pixels(QPoint(static_cast<int>(fact.left() * scale), static_cast<int>(fact.top() * scale)),
                           QPoint(static_cast<int>(fact.right() * scale) - 1, static_cast<int>(fact.bottom() * scale) - 1));
        EXPECT_GT(shareNear(render, pixels, expected[place]), 0.4) << "fact at place " << place;
    }

    // The character moves; the card does not.
    window->setFrame({visible.x + 100, 150, 400, 600});
    peers::runEventsUntil([] { return false; }, 300ms);
    EXPECT_EQ(frameOf(panel.panel()), placed);

    // Dragged elsewhere, then the editor opens: it grows downwards from there.
    panel.panel()->move(300, 120);
    ASSERT_TRUE(peers::runEventsUntil([&] { return panel.panel()->pos() == QPoint(300, 120); }, 5s));
    ASSERT_TRUE(peers::runEventsUntil([&] { return panel.topLeft().x == 300; }, 5s));
    const int heightBefore = panel.panel()->height();
    card.model->presentEditor();
    ASSERT_TRUE(peers::runEventsUntil([&] { return panel.view()->editView() && panel.panel()->height() > heightBefore; }, 5s));
    peers::runEventsUntil([] { return false; }, 200ms);
    EXPECT_EQ(panel.panel()->pos(), QPoint(300, 120)) << "the top-left corner stays";
    saveShot(grabScreen(panel.panel()->geometry().adjusted(-10, -10, 10, 10)), "memory-card-editor.png");

    // The draft: spaces only disable saving; what is typed goes as typed.
    auto* editor = panel.view()->editView()->editor();
    editor->setPlainText("  \n ");
    EXPECT_FALSE(panel.view()->editView()->saveButton()->isEnabled());
    editor->setPlainText(" You like green tea ");
    EXPECT_TRUE(panel.view()->editView()->saveButton()->isEnabled());
    EXPECT_FALSE(card.model->isCardEngaged());

    // A click on the card engages it (and presses the save button here).
    const QPoint save = panel.view()->editView()->saveButton()->mapToGlobal(
        panel.view()->editView()->saveButton()->rect().center());
    desktop.movePointer(save.x(), save.y());
    desktop.pressButton(1);
    desktop.releaseButton(1);
    ASSERT_TRUE(peers::runEventsUntil([&] { return !card.performed.empty(); }, 5s));
    EXPECT_TRUE(card.model->isCardEngaged());
    const auto* confirm = std::get_if<core::CallAction::ConfirmBio>(&card.performed.front().value);
    ASSERT_NE(confirm, nullptr);
    EXPECT_EQ(confirm->stepId, "s-1");
    EXPECT_EQ(confirm->editedText, std::optional<std::string>("You like green tea"));
    EXPECT_EQ(card.model->card(), std::nullopt);
    panel.hide();
    EXPECT_EQ(panel.panel(), nullptr);
    peers::runEventsUntil([] { return false; }, 400ms);  // the fade ends
}

TEST_F(OnboardingPanelsOnTheDesktop, ClicksElsewhereLeaveTheCardToItsTimer) {
    CardModel card;
    OnboardingMemoryCardPanel panel(std::make_shared<ui::OnboardingSpotlightAnalyticsProvider>());
    panel.show(card.model, window);
    ASSERT_TRUE(peers::runEventsUntil([&] { return exposed(panel.panel()); }));
    const QPoint outside = character->geometry().center();
    desktop.movePointer(outside.x(), outside.y());
    desktop.pressButton(1);
    desktop.releaseButton(1);
    ASSERT_TRUE(peers::runEventsUntil([&] { return character->presses == 1; }, 5s));
    EXPECT_FALSE(card.model->isCardEngaged());
    // The close button takes the card away through the model (the click on
    // the character raised it over the card's edge: the card comes to the front again).
    panel.show(card.model, window);
    const QPoint close = panel.view()->closeButton()->mapToGlobal(panel.view()->closeButton()->rect().center());
    desktop.movePointer(close.x(), close.y());
    const auto cardTop = desktop.topLevelOf(static_cast<std::uint32_t>(panel.panel()->windowHandle()->winId()));
    // The window manager raises the clicked character in its own time: the
    // card must stay on top under the pointer for a moment before the press.
    std::optional<std::chrono::steady_clock::time_point> onTopSince;
    ASSERT_TRUE(peers::runEventsUntil([&] {
        if (desktop.topLevelUnderPointer() != cardTop) {
            onTopSince.reset();
            return false;
        }
        if (!onTopSince) onTopSince = std::chrono::steady_clock::now();
        return std::chrono::steady_clock::now() - *onTopSince >= 300ms;
    }, 5s));
    desktop.pressButton(1);
    desktop.releaseButton(1);
    ASSERT_TRUE(peers::runEventsUntil([&] { return !card.model->card(); }, 5s))
        << "presses on the character " << character->presses << ", engaged " << card.model->isCardEngaged()
        << ", under the pointer " << desktop.topLevelUnderPointer() << " card " << cardTop << ", close at " << close.x() << ","
        << close.y() << ", card at " << panel.panel()->geometry().x() << "," << panel.panel()->geometry().y();
}

// New contents on screen come in over 0.18 s, eased at both ends, and the
// animations end: the frame ticker stops. On a test clock moved by hand.
TEST_F(OnboardingPanelsOnTheDesktop, NewContentsOnScreenFadeInAndSettle) {
    auto& ticker = uicomponents::FrameTicker::shared();
    ASSERT_FALSE(ticker.isRunning());
    const auto clock = std::make_shared<ck::TestClock>();
    const auto previous = ticker.clock();
    ticker.setClock(clock);
    struct Restore {
        uicomponents::FrameTicker& ticker;
        std::shared_ptr<ck::Clock> clock;
        ~Restore() { ticker.setClock(clock); }
    } restore{ticker, previous};
    const auto settled = [&] { return peers::runEventsUntil([&] { return !ticker.isRunning(); }, 5s); };

    // The pill: the first content comes with the window's fade; another cross-fades.
    OnboardingHeadPillPanel pill;
    pill.show(HeadPillContent::holdToTalk("Ctrl"), window);
    ASSERT_TRUE(peers::runEventsUntil([&] { return exposed(pill.panel()); }));
    EXPECT_EQ(pill.view()->crossFade(), 1);
    pill.show(HeadPillContent::openMenu(), window);
    EXPECT_EQ(pill.view()->crossFade(), 0);
    clock->advance(90ms);
    EXPECT_NEAR(pill.view()->crossFade(), 0.5, 0.01) << "half way, eased symmetrically";
    saveShot(pill.view()->grab().toImage(), "head-pill-cross-fade.png");
    clock->advance(60ms);
    EXPECT_GT(pill.view()->crossFade(), 0.9) << "eased out towards the end";
    clock->advance(30ms);
    EXPECT_TRUE(settled());
    EXPECT_EQ(pill.view()->crossFade(), 1);
    pill.hide();

    // The card: opening the editor fades the editor in.
    CardModel card;
    OnboardingMemoryCardPanel panel(std::make_shared<ui::OnboardingSpotlightAnalyticsProvider>());
    panel.show(card.model, window);
    ASSERT_TRUE(peers::runEventsUntil([&] { return exposed(panel.panel()); }));
    EXPECT_EQ(panel.view()->contentOpacity(), 1);
    EXPECT_EQ(panel.view()->leavingOpacity(), 0);
    card.model->presentEditor();
    ASSERT_NE(panel.view()->editView(), nullptr);
    EXPECT_EQ(panel.view()->contentOpacity(), 0);
    EXPECT_EQ(panel.view()->leavingOpacity(), 1) << "the card's text fades out under the editor";
    clock->advance(90ms);
    ASSERT_TRUE(peers::runEventsUntil([&] { return std::abs(panel.view()->contentOpacity() - 0.5) < 0.01; }, 5s))
        << panel.view()->contentOpacity();
    EXPECT_NEAR(panel.view()->leavingOpacity(), 0.5, 0.01);
    saveShot(panel.view()->grab().toImage(), "memory-card-editor-fading-in.png");
    clock->advance(90ms);
    EXPECT_TRUE(settled());
    EXPECT_EQ(panel.view()->contentOpacity(), 1);
    EXPECT_EQ(panel.view()->leavingOpacity(), 0);
    panel.hide();
    peers::runEventsUntil([] { return false; }, 400ms);  // the window fades end
}

}  // namespace
}  // namespace lumora::conversationonboarding
