/*
 * Builds the onboarding widgets directly and checks their sizes, geometry, texts and clicks
 * against exact values. The layout tests show a widget at a fixed size, let Qt process its pending
 * events and then read positions back through the widget tree. One consent test goes a level
 * further: it registers the view makers, lets AIConsentStep build the view and follows a press of
 * the button through to the stored consent. Link opening ends in a recording opener, so that test
 * reads the addresses it was given.
 */
#include <QLabel>
#include <QScrollArea>
#include <QScrollBar>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "ConcurrencyKit/Task.h"
#include "Core/App/LinkOpener.h"
#include "Onboarding/AIConsentStep.h"
#include "Onboarding/OnboardingStrings.h"
#include "Onboarding/widgets/AIConsentView.h"
#include "Onboarding/widgets/OnboardingChrome.h"
#include "Onboarding/widgets/OnboardingViews.h"
#include "UI/Palette.h"
#include "UI/widgets/Colors.h"

using namespace lumora;
using namespace lumora::onboarding;

namespace {

// Takes the place of the system's link opener: the coroutine body only stores the address, so a
// test can compare what was asked for and in which order.
class RecordingOpener final : public core::LinkOpening {
public:
    concurrencykit::Task<void> open(std::string url) override {
        opened.push_back(std::move(url));
        co_return;
    }
    std::vector<std::string> opened;
};

// Uses isHidden() because a child of a window that was never shown is not hidden, while
// isVisible() would be false for it. Tests can therefore inspect a widget without showing it.
// Callers compare the labels in the order findChildren returns them.
std::vector<QLabel*> visibleLabels(const QWidget& widget) {
    std::vector<QLabel*> labels;
    for (auto* label : widget.findChildren<QLabel*>()) {
        if (!label->isHidden()) labels.push_back(label);
    }
    return labels;
}

}  // namespace

// The height is fixed at 36. The width is 96 unless the button may expand and its title needs
// more: "OK" stays at 96 even when expanding is allowed, and the long title stays at 96 when it is
// not.
TEST(OnboardingActionButtonTest, SizeFollowsTheExpandRuleAndLoadingKeepsIt) {
    struct Case {
        const char* title;
        bool expands;
        bool wide;
    };
    for (const auto& c : {Case{"OK", false, false}, Case{"Continue with a much longer title", false, false},
                          Case{"OK", true, false}, Case{"Continue with a much longer title", true, true}}) {
        SCOPED_TRACE(c.title);
        OnboardingActionButton button(core::LocalizedText{c.title}, c.expands, false, nullptr);
        const QSize size = button.sizeHint();
        EXPECT_EQ(size.height(), 36);
        if (c.wide) {
            // The text advance is fractional, so it is rounded up before the fixed 32 is added: an
            // advance of 210.3 would give 211 + 32 = 243.
            EXPECT_EQ(size.width(), static_cast<int>(std::ceil(QFontMetricsF(button.font()).horizontalAdvance(c.title))) + 32);
            EXPECT_GT(size.width(), 96);
        } else {
            EXPECT_EQ(size.width(), 96);
        }
        EXPECT_EQ(button.accessibleName(), QString(c.title));
        EXPECT_TRUE(button.accessibleValue().isEmpty());
        button.setLoading(true);
        // A size hint that changed with the loading state would make the surrounding layout jump
        // while the user waits.
        EXPECT_EQ(button.sizeHint(), size);
        EXPECT_EQ(button.accessibleValue(), QString::fromStdString(onboardingText("onboarding__loading").resolved()));
        EXPECT_EQ(button.accessibleDescription(), button.accessibleValue());
    }
}

// Loading is only a display state: the button keeps passing clicks on, so repeated presses have to
// be dropped where the action leads, as the coordinator does with a second advance.
TEST(OnboardingActionButtonTest, ClickingRunsTheActionEvenWhileLoading) {
    int runs = 0;
    OnboardingActionButton button(onboardingText("onboarding__continue"), false, true, [&] { ++runs; });
    // The click positions are in the button's own coordinates, so it needs its real size first: 96
    // by 36 puts the centre at (48, 18).
    button.resize(button.sizeHint());
    button.show();
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(48, 18));
    // The capsule is the hit area: its rounded corner is not.
    QTest::mouseClick(&button, Qt::LeftButton, {}, QPoint(1, 1));
    // With a height of 36 the capsule's corner arc has radius 18 around (18, 18). The point (1, 1)
    // is about 24 away from there, so it lies in the widget's rectangle but outside the capsule,
    // and only the centre click counts.
    EXPECT_EQ(runs, 1);
}

TEST(OnboardingStepHeaderTest, ShowsOnlyTheTextsItHas) {
    struct Case {
        std::optional<core::LocalizedText> stepLabel, title;
        std::vector<QString> texts;
    };
    for (const auto& c : {Case{std::nullopt, std::nullopt, {}},
                          Case{std::nullopt, core::LocalizedText{"Title"}, {"Title"}},
                          Case{core::LocalizedText{"STEP 1"}, core::LocalizedText{"Title"}, {"STEP 1", "Title"}}}) {
        OnboardingStepHeader header(c.stepLabel, c.title);
        std::vector<QString> texts;
        for (auto* label : visibleLabels(header)) texts.push_back(label->text());
        EXPECT_EQ(texts, c.texts);
        // The title is the last label in both cases that have text, so back() is the title. The
        // empty case must be skipped, because back() on an empty vector is undefined.
        if (!texts.empty()) EXPECT_EQ(visibleLabels(header).back()->font().pixelSize(), 40);
    }
}

TEST(OnboardingStepLayoutTest, EmptySlotsAddNoInsetAndACaptionlessFooterTakesNoRoom) {
    for (bool withFooter : {false, true}) {
        auto* content = new QWidget;
        QWidget* footer = withFooter ? new OnboardingFooterBar(new OnboardingFooterCaption(std::nullopt),
                                                               new OnboardingActionButton({"Go"}, false, false, nullptr))
                                     : nullptr;
        OnboardingStepLayout layout(nullptr, content, footer);
        layout.resize(720, 600);
        layout.show();
        // Layout work arrives as queued events, so positions read before they run could still be
        // the old ones.
        QCoreApplication::processEvents();
        EXPECT_EQ(content->geometry().top(), 0);
        if (!withFooter) {
            // QRect::bottom() is the last row inside the rectangle, so content that fills a height
            // of 600 from the top ends at 599.
            EXPECT_EQ(content->geometry().bottom(), 599);
            continue;
        }
        // The button sits 40 from the trailing and bottom edges; the empty caption is hidden.
        auto* button = footer->findChild<OnboardingActionButton*>();
        // mapTo needs the layout to be an ancestor of the button. It adds up the offsets of the
        // widgets in between, so the result does not depend on how the footer nests its children.
        const QRect inLayout(button->mapTo(&layout, QPoint(0, 0)), button->size());
        EXPECT_EQ(inLayout.right(), 720 - 40 - 1);
        EXPECT_EQ(inLayout.bottom(), 600 - 40 - 1);
        EXPECT_TRUE(footer->findChild<OnboardingFooterCaption*>()->isHidden());
    }
}

TEST(OnboardingPressEnterHintTest, OnlyTheStrongRunIsSemiboldPrimary) {
    OnboardingPressEnterHint hint;
    const auto labels = visibleLabels(hint);
    std::vector<std::pair<QString, bool>> runs;
    for (auto* label : labels) {
        if (label->text().isEmpty()) continue;  // the symbol
        // The font weight decides which run is the strong one, and the colour is then checked
        // against that choice, so a run with only one of the two styles fails.
        const bool strong = label->font().weight() == QFont::DemiBold;
        EXPECT_EQ(label->palette().color(QPalette::WindowText),
                  ui::qColor(strong ? ui::Color::Label::primary : ui::Color::Label::secondary));
        runs.emplace_back(label->text(), strong);
    }
    const std::vector<std::pair<QString, bool>> expected{{"Press ", false}, {"Enter", true}, {" to continue", false}};
    EXPECT_EQ(runs, expected);
}

// The result is shown as rich text, so the plain runs and the address are both escaped: the
// ampersand in the query becomes an entity and the bold tags stay readable text. The second
// "Policy" stays unlinked. The colour is written alpha first, so an opaque (1, 2, 3) gives
// ff010203.
TEST(LinkedTextTest, EscapesEveryRunAndLinksOnlyTheFirstOccurrence) {
    EXPECT_EQ(linkedTextMarkup("Read our Policy <b>now</b>. Policy.", "Policy", "https://example.com/p?a=1&b=2", QColor(1, 2, 3)),
              "Read our <a href=\"https://example.com/p?a=1&amp;b=2\" style=\"color: #ff010203; text-decoration: underline;\">"
              "Policy</a> &lt;b&gt;now&lt;/b&gt;. Policy.");
    EXPECT_EQ(linkedTextMarkup("No link <i>here</i>", "Policy", "https://example.com", Qt::white), "No link &lt;i&gt;here&lt;/i&gt;");
}

TEST(AIConsentViewTest, ContinueStoresTheConsentThenAdvancesAndTheLinkOpensThePrivacyPage) {
    auto opener = std::make_shared<RecordingOpener>();
    registerOnboardingViews(opener);
    auto defaults = platform::makeInMemoryUserDefaults();
    AIConsentStep step(defaults, [] { return core::MacOSDistributionChannel::appStore; });
    int advances = 0;
    bool storedFirst = false;
    auto view = step.makeView({.advance =
                                   [&] {
                                       ++advances;
                                       // Read inside the callback, since a check after the click
                                       // could not tell whether the consent was stored before or
                                       // after the advance.
                                       storedFirst = defaults->boolValue(aiProcessingConsentKey);
                                   },
                               .isAdvancing = false});
    ASSERT_TRUE(view.has_value());
    // The std::any holds exactly a QWidget pointer, and any_cast throws for another type, so the
    // concrete view is reached by a dynamic_cast. The unique_ptr takes over deleting the widget.
    std::unique_ptr<QWidget> widget(std::any_cast<QWidget*>(view));
    auto* consent = dynamic_cast<AIConsentView*>(widget.get());
    ASSERT_NE(consent, nullptr);
    widget->resize(720, 600);
    widget->show();
    EXPECT_EQ(consent->tracking().screen().rawValue, "onboarding_ai_consent");
    EXPECT_TRUE(consent->tracking().isVisible());

    const auto privacy = QString::fromStdString(onboardingText("onboarding__sign_in__privacy_policy").resolved());
    EXPECT_EQ(consent->consentText()->textFormat(), Qt::RichText);
    EXPECT_TRUE(consent->consentText()->text().contains(">" + privacy + "</a>"));
    // Emitting the label's signal takes the place of a click on the link, whose position depends
    // on the font. Opening is a coroutine, so events are processed before its record is read.
    Q_EMIT consent->consentText()->linkActivated("https://example.com/privacy");
    QCoreApplication::processEvents();
    EXPECT_EQ(opener->opened, std::vector<std::string>{"https://example.com/privacy"});

    QTest::mouseClick(consent->continueButton(), Qt::LeftButton, {}, QPoint(48, 18));
    EXPECT_EQ(advances, 1);
    EXPECT_TRUE(storedFirst);
    EXPECT_FALSE(step.isNeeded());
    // Takes the consent maker out of the shared registry, so a later test in this process does not
    // get a view tied to this test's opener.
    registerOnboardingViewMaker(OnboardingStepID::aiConsent, nullptr);
}

TEST(AIConsentViewTest, ALongTextScrollsBetweenAFixedHeaderAndFooter) {
    AIConsentView view(nullptr, nullptr, "https://example.com/privacy");
    view.resize(720, 360);
    view.show();
    QCoreApplication::processEvents();
    // Maps the point just below the button's last row, so no minus one is needed: the lower edge
    // is at 360 - 40 = 320.
    const int buttonBottom = view.continueButton()->mapTo(&view, QPoint(0, view.continueButton()->height())).y();
    EXPECT_EQ(buttonBottom, 360 - 40);
    // A maximum above 0 means the text is taller than its viewport at this height, so the middle
    // part scrolls while the button keeps its place.
    EXPECT_GT(view.scrollArea()->verticalScrollBar()->maximum(), 0);
}
