/*
 * Tests the markup widget from the outside: when its draw-in is off, which text it shows, how tall
 * it wants to be and what a click on a link does. Each test puts a widget into a MarkupPage window
 * and reads the result from the widget's surface. The link tests also run a real shell script as
 * the desktop's opener, and its result comes back through a file in a temporary directory.
 */
#include "Markup/widgets/Markup.h"

#include <sys/stat.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <memory>
#include <optional>
#include <string>

#include <gtest/gtest.h>

#include <QApplication>
#include <QMouseEvent>

#include "Core/App/LinkOpener.h"
#include "FernhollowLogger/testing/CapturingLog.h"
#include "Markup/widgets/MarkupSurface.h"
#include "Markup/widgets/tests/LayoutTesting.h"
#include "MarkupParser/Parser.h"
#include "UIComponents/widgets/Environment.h"
#include "Workspace/Workspace.h"

namespace lumora::markup {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using markupparser::Parser;

// A markup view in a window whose environment the test sets.
struct MarkupPage {
    // Must stay declared before markup: members are initialised in this order, and the constructor
    // passes &window to the widget as its parent.
    QWidget window;
    // Owned by window through Qt's parent and child rule, so it goes with the window and must not
    // be deleted here.
    Markup* markup;

    explicit MarkupPage(const char* text, Animation animation = testing::kDiary)
        : markup(new Markup(Parser().parse(text), animation, markupstyles::Theme::builtInDefault(), &window)) {
        markup->setBaseFont(testing::baseFont());
        window.resize(360, 200);
        markup->setGeometry(0, 0, 360, 200);
    }
    void setReduceMotion(bool on) {
        uicomponents::setEnvironmentValue<uicomponents::ReduceMotionKey>(&window, on);
        window.grab();  // the desktop's change repaints the window
    }
};

TEST(MarkupViewTest, TheDrawInIsOffForTheSettingReducedMotionOrADisabledView) {
    struct Case {
        bool drawsIn;
        bool reduceMotion;
        bool enabled;
        bool expected;
    };
    // The first row alone expects a draw-in: it has an animation, motion is not reduced and the
    // view is enabled. The other rows each break one of these conditions, the last row two.
    const Case cases[] = {
        {true, false, true, true},  {false, false, true, false}, {true, true, true, false},
        {true, false, false, false}, {true, true, false, false},
    };
    for (const Case& c : cases) {
        MarkupPage page("a <span class=\"mark-marker\">b</span>", c.drawsIn ? testing::kDiary : Animation::disabled());
        page.window.setEnabled(c.enabled);
        page.setReduceMotion(c.reduceMotion);
        page.window.show();
        EXPECT_EQ(!page.markup->surface()->animation().isDisabled(), c.expected)
            << c.drawsIn << c.reduceMotion << c.enabled;
        EXPECT_EQ(page.markup->effectiveAnimation(), page.markup->surface()->animation());
    }

    // Changes while shown reach the surface.
    MarkupPage page("a <span class=\"mark-marker\">b</span>");
    page.window.show();
    ASSERT_FALSE(page.markup->surface()->animation().isDisabled());
    page.window.setEnabled(false);
    EXPECT_TRUE(page.markup->surface()->animation().isDisabled());
    page.window.setEnabled(true);
    // Enabling the view again must bring back the animation given at construction, so the widget
    // has to keep it while the surface holds a disabled one.
    EXPECT_EQ(page.markup->surface()->animation(), testing::kDiary);
    page.setReduceMotion(true);
    EXPECT_TRUE(page.markup->surface()->animation().isDisabled());
    page.setReduceMotion(false);
    EXPECT_EQ(page.markup->surface()->animation(), testing::kDiary);
}

// Outside text is laid out as the characters the parser gave, never read as
// rich text or HTML.
TEST(MarkupViewTest, TextIsShownLiterally) {
    for (const char* text : {"<b>x</b><img src=\"https://example.com/a.png\">", "&lt; &amp; &#60;",
                             "<script>alert(1)</script> <i>not italic</i>", "a <span class=\"nope\">b</span> c",
                             "plain words only", ""}) {
        MarkupPage page(text);
        // The expected text comes from the parser, so the test does not fix which tags the parser
        // removes, just that the widget shows and announces the parser's characters unchanged.
        const std::string characters = Parser().parse(text).characters();
        EXPECT_EQ(page.markup->surface()->shownText().toStdString(), characters) << text;
        EXPECT_EQ(page.markup->accessibleName().toStdString(), characters) << text;
    }
    // Without markup attributes there is nothing to seed.
    MarkupPage plain("just words");
    EXPECT_TRUE(plain.markup->styling().variations.empty());
    MarkupPage marked("a <span class=\"mark-marker\">b</span>");
    EXPECT_EQ(marked.markup->styling().variations.size(), 1U);
}

TEST(MarkupViewTest, HeightFollowsTheLayoutInsideTheDisplayPadding) {
    const char* text = "A long day by the river with friends, bread, cheese and a thermos of tea, until the "
                       "light went amber and cold over the water.";
    MarkupPage page(text);
    MarkupSurface* surface = page.markup->surface();
    page.window.show();
    EXPECT_EQ(surface->geometry(), page.markup->rect());
    EXPECT_EQ(surface->contentsMargins(), QMargins(8, 8, 8, 14));
    EXPECT_TRUE(page.markup->hasHeightForWidth());

    const int wide = page.markup->heightForWidth(600);
    const int narrow = page.markup->heightForWidth(200);
    EXPECT_GT(narrow, wide);
    const StyledText styled = rules::styledText(page.markup->styling().text, testing::baseFont());
    // Of the 200 pixels, 8 on each side are padding, which leaves 184 for the text; the 22 added
    // are 8 above and 14 below. Rounding up keeps a fraction of a pixel from cutting the last
    // line.
    EXPECT_EQ(narrow, static_cast<int>(std::ceil(layOutText(styled, testing::baseFont(), 184, 0).height)) + 22);

    // Limited to one line: one line high, the rest elided.
    page.markup->setLineLimit(1);
    const int oneLine = page.markup->heightForWidth(200);
    EXPECT_LT(oneLine, narrow);
    EXPECT_EQ(oneLine, static_cast<int>(std::ceil(layOutText(styled, testing::baseFont(), 184, 1).height)) + 22);
    page.markup->resize(200, oneLine);
    EXPECT_TRUE(surface->shownText().endsWith(QStringLiteral("…")));
    // Zero lifts the limit. The widget is not made taller here, so the full text coming back shows
    // that the limit elides the text, not the height.
    page.markup->setLineLimit(0);
    EXPECT_EQ(surface->shownText().toStdString(), std::string(Parser().parse(text).characters()));
}

// The desktop's opener is a small script that records what it was given.
class MarkupLinkTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The process id keeps test programs that run at the same time apart. Tests in one process
        // reuse the name, as TearDown removes the directory after each of them.
        dir_ = fs::temp_directory_path() / ("lumora-markup-links-" + std::to_string(::getpid()));
        fs::create_directories(dir_);
        const fs::path script = dir_ / "open";
        // The temporary stream closes the file at the end of this statement; a script still open
        // for writing could not be executed. The script appends, so several openings would leave
        // several lines.
        std::ofstream(script) << "#!/bin/sh\nprintf '%s\\n' \"$1\" >> '" << (dir_ / "opened").string() << "'\n";
        ::chmod(script.c_str(), 0755);
        opener_ = std::make_shared<core::LinkOpener>(platform::makeDesktopWorkspace({script.string()}));
    }
    void TearDown() override { fs::remove_all(dir_); }

    // Until the script has run there is no file: the stream fails to open and the result is empty,
    // so a caller can poll this.
    std::string opened() const {
        std::ifstream in(dir_ / "opened");
        return std::string(std::istreambuf_iterator<char>(in), {});
    }

    // A point over the link to `url`, found as a pointer would.
    static std::optional<QPoint> over(const MarkupSurface& surface, const std::string& url) {
        // Scans from the top left for the first pixel that reports the link. The point returned
        // lies 2 pixels further right, off the link's edge: a first hit at x 40 gives 42.
        for (int y = 0; y < surface.height(); y += 2) {
            for (int x = 0; x < surface.width(); ++x) {
                if (surface.linkAt(QPointF(x, y)) == url) return QPoint(x + 2, y);
            }
        }
        return std::nullopt;
    }
    static void send(QWidget* widget, QEvent::Type type, QPoint at) {
        // Qt wants the button that caused the event and then the buttons held after it: a move has
        // neither, a press has the left one in both, a release has it as the cause alone.
        QMouseEvent event(type, QPointF(at), widget->mapToGlobal(QPointF(at)),
                          type == QEvent::MouseMove ? Qt::NoButton : Qt::LeftButton,
                          type == QEvent::MouseButtonPress ? Qt::LeftButton : Qt::NoButton, Qt::NoModifier);
        QApplication::sendEvent(widget, &event);
    }
    static void click(QWidget* widget, QPoint at) {
        send(widget, QEvent::MouseButtonPress, at);
        send(widget, QEvent::MouseButtonRelease, at);
    }

    fs::path dir_;
    std::shared_ptr<core::LinkOpener> opener_;
};

TEST_F(MarkupLinkTest, AnAllowedLinkOpensAndThePointerIsAHandOverIt) {
    MarkupPage page("See [the site](https://example.com/page) or not.");
    page.markup->setLinkOpener(opener_);
    page.window.show();
    MarkupSurface* surface = page.markup->surface();
    const std::optional<QPoint> at = over(*surface, "https://example.com/page");
    ASSERT_TRUE(at);

    send(surface, QEvent::MouseMove, *at);
    EXPECT_EQ(surface->cursor().shape(), Qt::PointingHandCursor);
    send(surface, QEvent::MouseMove, QPoint(10, 10));
    EXPECT_EQ(surface->cursor().shape(), Qt::ArrowCursor);

    click(surface, *at);
    // The script runs as its own process, so the test polls its file while events are handled. The
    // loop ends at the first output; the 10 seconds just bound a failure.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (opened().empty() && std::chrono::steady_clock::now() < deadline) {
        QApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    EXPECT_EQ(opened(), "https://example.com/page\n");
}

TEST_F(MarkupLinkTest, OtherLinksAreDrawnButRefusedAndOnlyTheirSchemeIsLogged) {
    struct Case {
        const char* url;
        const char* scheme;
    };
    const Case cases[] = {
        {"file:///home/someone/secret-token", "file"},
        {"javascript:alert(1)", "javascript"},
        {"gopher://host/secret-token", "gopher"},
        {"http://example.com/secret-token", "http"},
    };
    for (const Case& c : cases) {
        fernhollowlogger::testing::ScopedCapturingLog log(fernhollowlogger::LogLevel::warning);
        const std::string text = std::string("A [link](") + c.url + ") here.";
        MarkupPage page(text.c_str());
        page.markup->setLinkOpener(opener_);
        page.window.show();
        MarkupSurface* surface = page.markup->surface();
        const std::optional<QPoint> at = over(*surface, c.url);
        // The link must be found under its full URL: it is refused at the click, not dropped from
        // the text.
        ASSERT_TRUE(at) << c.url;
        click(surface, *at);
        for (int i = 0; i < 20; ++i) QApplication::processEvents(QEventLoop::AllEvents, 10);

        const auto lines = log->take("Markup", fernhollowlogger::LogLevel::warning);
        ASSERT_EQ(lines.size(), 1U) << c.url;
        EXPECT_EQ(lines[0], std::string("Refused a link of scheme \"") + c.scheme + "\"");
        EXPECT_EQ(lines[0].find("secret"), std::string::npos);
    }
    // The file gathers what all four cases open, so one check after the loop covers them.
    EXPECT_EQ(opened(), "");
}

}  // namespace
}  // namespace lumora::markup
