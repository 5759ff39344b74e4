/*
 * Pins down the diary feature's state as an observer sees it: what a new state holds, which writes
 * notify, which values compare equal, and what the reset alerts and a reveal tap carry. The first
 * two tests build a State, read its fields through * and ->, and count notifications with plain
 * ints captured by the observers. The others call DiaryFeature's static builders or compare values
 * directly, so they need no state at all.
 */
#include <gtest/gtest.h>

#include "CharacterDiary/DiaryFeature.h"
#include "DiaryTestSupport.h"

namespace lumora::characterdiary {
namespace {

using testing::at;
using State = DiaryFeature::State;
using HistoryLoadPhase = DiaryFeature::HistoryLoadPhase;

// Shared by the tests below; the expected alert titles spell out this name, so changing it breaks
// them.
const CharacterIdentity ivy{"char-ivy", "Ivy"};

TEST(DiaryFeatureStateTests, AFreshStateWaitsForItsFirstLoad) {
    const State state(ivy);
    EXPECT_EQ(state.identity, ivy);
    // A new state already reads as loading, before anything has asked for a load, while the
    // history phase starts idle.
    EXPECT_EQ(*state.loadPhase, DiaryFeature::LoadPhase::loading);
    EXPECT_EQ(*state.historyLoadPhase, HistoryLoadPhase::idle());
    EXPECT_FALSE(*state.isResetting);
    EXPECT_FALSE(state.selectedDate->has_value() || state.presentedEntry->has_value() ||
                 state.revealOnAppear->has_value() || state.alert->has_value());
    EXPECT_EQ(*state.content, DiaryContent::empty());
    // Equal whatever observes them; the name counts.
    EXPECT_EQ(State(ivy), State(ivy));
    EXPECT_NE(State(ivy), State(CharacterIdentity{"char-ivy", "Ivy II"}));
}

TEST(DiaryFeatureStateTests, FieldsNotifyOnlyOfARealChangeButTheAlertOnEveryWrite) {
    State state(ivy);
    int phase = 0, date = 0, alert = 0;
    // Registering does not call the observer: if it did, phase would already be 2 at the first
    // check.
    state.loadPhase.observe([&] { ++phase; });
    state.selectedDate.observe([&] { ++date; });
    state.alert.observe([&] { ++alert; });

    state.loadPhase = DiaryFeature::LoadPhase::loaded;
    state.loadPhase = DiaryFeature::LoadPhase::loaded;
    EXPECT_EQ(phase, 1);
    state.loadPhase = DiaryFeature::LoadPhase::failed;
    EXPECT_EQ(phase, 2);

    // The date starts empty, so this write changes nothing. The count then goes to 1 for the first
    // March date, stays there for the equal one, and reaches 2 when the date is cleared.
    state.selectedDate = std::nullopt;
    EXPECT_EQ(date, 0);
    state.selectedDate = at("2024-03-01T00:00:00Z");
    state.selectedDate = at("2024-03-01T00:00:00Z");
    EXPECT_EQ(date, 1);
    state.selectedDate = std::nullopt;
    EXPECT_EQ(date, 2);

    // Two equal alerts still count twice, so a second failed reset reaches the observer even if
    // the first alert was never cleared.
    state.alert = DiaryFeature::resetError();
    state.alert = DiaryFeature::resetError();
    EXPECT_EQ(alert, 2);
    // Writes to the date and the alert left the phase observer alone: notifications are per field.
    EXPECT_EQ(phase, 2);
}

TEST(DiaryFeatureStateTests, PhasesAndRevealsCompareByTheirValues) {
    const auto week1 = at("2024-03-04T00:00:00Z");
    const auto week2 = at("2024-03-11T00:00:00Z");
    EXPECT_NE(HistoryLoadPhase::loading(week1), HistoryLoadPhase::loading(week2));
    EXPECT_NE(HistoryLoadPhase::loading(week1), HistoryLoadPhase::failed(week1));
    EXPECT_EQ(HistoryLoadPhase::idle(), HistoryLoadPhase::idle());
    using Reveal = DiaryFeature::RevealOnAppear;
    // The extra parentheses keep the commas inside the braces from splitting the macro's
    // arguments.
    EXPECT_NE((Reveal{"a", std::chrono::milliseconds(300)}), (Reveal{"a", std::chrono::milliseconds(600)}));
}

TEST(DiaryFeatureStateTests, TheResetAlertsNameTheCharacterAndTheConfirmAction) {
    const auto confirmation = DiaryFeature::resetConfirmation(ivy);
    EXPECT_EQ(confirmation.title.resolved(), "Reset Ivy's memory?");
    // ASSERT rather than EXPECT, because the lines below index the buttons and must not run on a
    // shorter list.
    ASSERT_EQ(confirmation.buttons.size(), 2u);
    EXPECT_EQ(confirmation.buttons[0].role, core::ButtonRole::destructive);
    EXPECT_EQ(confirmation.buttons[0].action, DiaryFeature::AlertAction::confirmReset);
    EXPECT_EQ(confirmation.buttons[1].role, core::ButtonRole::cancel);
    EXPECT_FALSE(confirmation.buttons[1].action);
    // Without a table the title is the name alone.
    auto bare = confirmation.title;
    bare.table = nullptr;
    EXPECT_EQ(bare.resolved(), "Ivy");

    const auto error = DiaryFeature::resetError();
    EXPECT_EQ(error.title.resolved(), "Could not reset memory");
    ASSERT_EQ(error.buttons.size(), 1u);
    EXPECT_EQ(error.buttons[0].label.resolved(), "OK");

    const auto tapped = DiaryFeature::view(DiaryFeature::View::RevealButtonTapped{"e1", DiaryLayout::regular});
    // get_if yields null when the variant holds another alternative, so each step is asserted
    // before its pointer is followed.
    const auto* sent = std::get_if<DiaryFeature::ViewSent>(&tapped);
    ASSERT_TRUE(sent);
    const auto* reveal = std::get_if<DiaryFeature::View::RevealButtonTapped>(&sent->action);
    ASSERT_TRUE(reveal);
    EXPECT_EQ(reveal->entryID, "e1");
    EXPECT_EQ(reveal->layout, DiaryLayout::regular);
}

}  // namespace
}  // namespace lumora::characterdiary
