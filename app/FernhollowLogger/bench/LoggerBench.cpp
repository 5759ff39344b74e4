#include <benchmark/benchmark.h>

#include <string>

#include "FernhollowLogger/Logger.h"
#include "FernhollowLogger/LoggerSystem.h"

using namespace lumora::fernhollowlogger;

namespace {

class DiscardingProvider final : public LogProvider {
public:
    void log(LogLevel, const std::string&, const std::string& message) override { benchmark::DoNotOptimize(message); }
};

// A message below the level: one atomic load, the text is never built.
void BM_DroppedMessage(benchmark::State& state) {
    Logger log("bench");
    for (auto _ : state) {
        log.debug([] { return std::string(200, 'x'); });
    }
}
BENCHMARK(BM_DroppedMessage)->Threads(1)->Threads(4);

// A message that passes: built on the caller's thread and queued for delivery.
void BM_DeliveredMessage(benchmark::State& state) {
    LoggerSystem::bootstrap({std::make_shared<DiscardingProvider>()});
    Logger log("bench");
    for (auto _ : state) {
        log.warning([] { return std::string("connection dropped, retrying"); });
    }
    LoggerSystem::flush();
}
BENCHMARK(BM_DeliveredMessage);

}  // namespace
