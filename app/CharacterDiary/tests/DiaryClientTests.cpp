/*
 * Calls a default-constructed DiaryClient and checks how its operations react: each reports an
 * issue that names it, five of them also fail with UnimplementedError, and the others finish
 * normally. The analytics test sends events through a DiaryAnalyticsProvider into a recorder and
 * compares the resulting calls in order. The last test looks texts up in the module's string
 * table.
 */
#include <gtest/gtest.h>

#include <memory>

#include "Analytics/testing/Recorders.h"
#include "CharacterDiary/DiaryAnalytics.h"
#include "CharacterDiary/DiaryClient.h"
#include "CharacterDiary/DiaryStrings.h"
#include "ConcurrencyKit/TaskHandle.h"
#include "Core/FeatureStore/testing/IssueTesting.h"
#include "DiaryTestSupport.h"

namespace lumora::characterdiary {
namespace {

using analytics::AnalyticsProperties;
using analytics::testing::ProviderCall;
using analytics::testing::RecordingProvider;
using concurrencykit::runBlocking;
using core::testing::ExpectIssue;

template <class T>
void expectUnimplemented(concurrencykit::Task<T> task, const std::string& operation) {
    // The caller has already created the task, so the issue has to be reported while the task
    // runs. A report made when the operation is called would come before this expectation exists.
    ExpectIssue issue("Unimplemented: 'DiaryClient." + operation + "'");
    try {
        runBlocking(std::move(task));
        ADD_FAILURE() << operation << " did not fail";
    } catch (const core::UnimplementedError& error) {
        EXPECT_EQ(error.operation(), operation);
    }
}

TEST(DiaryClientTests, TheUnimplementedClientReportsAndFailsEachOperation) {
    const DiaryClient client;
    expectUnimplemented(client.load("c"), "load");
    expectUnimplemented(client.loadOlder("c", testing::at("2024-03-01T00:00:00Z")), "loadOlder");
    expectUnimplemented(client.markRead("c", "e"), "markRead");
    expectUnimplemented(client.refreshSummary("c"), "refreshSummary");
    expectUnimplemented(client.resetMemory("c"), "resetMemory");
    {
        ExpectIssue issue("Unimplemented: 'DiaryClient.updates'");
        // The lambda captures the client by reference, which holds because runBlocking delivers
        // the result before the statement ends. An absent first element means the stream ended
        // without a snapshot.
        const bool ended = runBlocking([&]() -> concurrencykit::Task<bool> {
            auto stream = co_await client.updates("c");
            co_return !(co_await stream.next()).has_value();
        });
        EXPECT_TRUE(ended);
    }
    {
        ExpectIssue issue("Unimplemented: 'DiaryClient.clearCache'");
        runBlocking(client.clearCache());
    }
    {
        ExpectIssue issue("Unimplemented: 'DiaryClient.track'");
        client.track(DiaryUpdated{});
    }
}

TEST(DiaryClientTests, AnalyticsEventsCarryTheirParameters) {
    auto recorder = std::make_shared<RecordingProvider>();
    DiaryAnalyticsProvider provider{analytics::Analytics(recorder)};
    // Without an emotion the expected properties leave out the mood key altogether instead of
    // sending an empty value.
    provider.track(DiaryEntryOpened{"e1", std::nullopt, false});
    provider.track(DiaryEntryOpened{"e2", DiaryEmotion::shy, true});
    // The numbers land in order as days_together 12, streak_days 3, unread_count 2 and entry_count
    // 40, under the event name diary_opened.
    provider.track(DiaryUpdated{12, 3, 2, 40});
    EXPECT_EQ(recorder->calls(),
              (std::vector<ProviderCall>{
                  {"track", "diary_entry_opened", AnalyticsProperties{{"entry_id", "e1"}, {"is_revealed", false}}},
                  {"track", "diary_entry_opened",
                   AnalyticsProperties{{"entry_id", "e2"}, {"is_revealed", true}, {"mood", "shy"}}},
                  {"track", "diary_opened",
                   AnalyticsProperties{{"days_together", 12}, {"streak_days", 3}, {"unread_count", 2}, {"entry_count", 40}}},
              }));
    EXPECT_EQ(&DiaryAnalyticsProvider::shared(), &DiaryAnalyticsProvider::shared());
}

TEST(DiaryClientTests, ResetAlertTextsComeFromTheModulesTable) {
    const core::LocalizedArgument name = std::string("Mira");
    EXPECT_EQ(core::localized(stringTable(), "character_diary__reset_memory_dialog_title", {&name, 1}),
              "Reset Mira's memory?");
    // Only presence is checked here: rewording a text keeps this passing, renaming a key does not.
    for (const char* key : {"character_diary__reset_memory_dialog_message", "character_diary__reset_memory_dialog_confirm",
                            "character_diary__reset_memory_dialog_cancel", "character_diary__reset_memory_error_title",
                            "character_diary__reset_memory_error_message", "character_diary__dialog_ok"}) {
        EXPECT_NE(stringTable().find(key), nullptr) << key;
    }
}

}  // namespace
}  // namespace lumora::characterdiary
