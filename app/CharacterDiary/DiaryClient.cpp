/*
 * Builds the diary's record of operations, either from functions supplied by the caller or from
 * placeholders that report an issue when used. Placeholders for the request operations then throw,
 * while the one for updates hands back an ended stream and those for clearing the cache and
 * tracking simply return.
 */
#include "CharacterDiary/DiaryClient.h"

#include "Core/FeatureStore/IssueReporting.h"

namespace lumora::characterdiary {

using concurrencykit::Task;

namespace diary_client {

// Reports before throwing, so the misuse is recorded even if a caller swallows the exception.
[[noreturn]] void unimplemented(const char* operation) {
    core::reportIssue(std::string("Unimplemented: 'DiaryClient.") + operation + "'");
    throw core::UnimplementedError(operation);
}

}  // namespace diary_client

using diary_client::unimplemented;

DiaryClient::DiaryClient()
    : load([](std::string) -> Task<DiarySnapshot> {
          unimplemented("load");
          // Not reached, but its co_return makes the lambda a coroutine, so the throw happens in
          // the coroutine body. Without it this would be an ordinary function throwing straight
          // from the call.
          co_return DiarySnapshot();
      }),
      loadOlder([](std::string, DiaryTime) -> Task<void> {
          unimplemented("loadOlder");
          co_return;
      }),
      markRead([](std::string, std::string) -> Task<void> {
          unimplemented("markRead");
          co_return;
      }),
      refreshSummary([](std::string) -> Task<void> {
          unimplemented("refreshSummary");
          co_return;
      }),
      resetMemory([](std::string) -> Task<void> {
          unimplemented("resetMemory");
          co_return;
      }),
      updates([](std::string) -> Task<Snapshots> {
          core::reportIssue("Unimplemented: 'DiaryClient.updates'");
          auto [stream, continuation] = concurrencykit::makeStream<DiarySnapshot>();
          // Finishing before the stream is returned lets a reader's loop end instead of waiting
          // for snapshots that will not come.
          continuation.finish();
          co_return std::move(stream);
      }),
      clearCache([]() -> Task<void> {
          core::reportIssue("Unimplemented: 'DiaryClient.clearCache'");
          co_return;
      }),
      track([](const DiaryAnalytics&) { core::reportIssue("Unimplemented: 'DiaryClient.track'"); }) {}

// In each parameter's decltype the name still means the member, while inside std::move it means
// the parameter. An empty function is stored as it is, and calling it throws
// std::bad_function_call.
DiaryClient::DiaryClient(decltype(load) load, decltype(loadOlder) loadOlder, decltype(markRead) markRead,
                         decltype(refreshSummary) refreshSummary, decltype(resetMemory) resetMemory,
                         decltype(updates) updates, decltype(clearCache) clearCache, decltype(track) track)
    : load(std::move(load)),
      loadOlder(std::move(loadOlder)),
      markRead(std::move(markRead)),
      refreshSummary(std::move(refreshSummary)),
      resetMemory(std::move(resetMemory)),
      updates(std::move(updates)),
      clearCache(std::move(clearCache)),
      track(std::move(track)) {}

}  // namespace lumora::characterdiary
